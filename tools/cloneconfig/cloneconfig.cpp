// cloneconfig: packs this meter's configuration, channel plans, quality profiles, SCR files and the
// zone and language bytes of the factory data into a configuration clone package in /tmp.
//
// Every intermediate file lives in a private folder made with mkdtemp (mode 0700), so nothing in
// /tmp can be redirected through a planted link, and a failed run leaves nothing behind. The
// finished package is moved into place with rename, which replaces a link instead of following it.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/utils.h"
#include "platform/platform.h"

namespace {

constexpr const char* kVersionFile = "/var/lib/QV7.ver";
constexpr const char* kZoneFlash = "/dev/mtdblock3";
constexpr off_t kZoneOffset = 17;
constexpr off_t kLanguageOffset = 20;
constexpr unsigned char kPackageMagic = 0x30;
constexpr unsigned char kPackageTypeClone = 0x12;

// The private working folder; removed with everything in it when the run ends.
class work_folder {
  public:
    bool create() {
        std::string pattern = plat_path("/tmp") + "/cloneconfig.XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) return false;
        real_ = buffer.data();
        device_ = "/tmp/" + std::filesystem::path(real_).filename().string();
        return true;
    }
    ~work_folder() {
        std::error_code ec;
        if (!real_.empty()) std::filesystem::remove_all(real_, ec);
    }
    const std::string& real() const { return real_; }
    const std::string& device() const { return device_; }

  private:
    std::string real_;
    std::string device_;
};

// Writes a new file (never through an existing name or link), mode 0600; false on any failure.
bool write_new_file(const std::string& real_path, const std::string& head, const std::string& body) {
    int fd = open(real_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        perror("Error abriendo archivo ");
        return false;
    }
    bool ok = true;
    for (const std::string* part : {&head, &body}) {
        const char* data = part->data();
        size_t left = part->size();
        while (ok && left > 0) {
            ssize_t n = write(fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else {
                data += n;
                left -= static_cast<size_t>(n);
            }
        }
    }
    if (fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    return ok;
}

bool read_whole(const std::string& real_path, std::string& out) {
    std::ifstream in(real_path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The zone file: "zone language" as signed bytes (an erased byte reads -1).
std::string zone_line() {
    signed char zone = -1;
    signed char language = -1;
    if (file_read_at(kZoneFlash, &zone, 1, kZoneOffset) != 1) zone = -1;
    if (file_read_at(kZoneFlash, &language, 1, kLanguageOffset) != 1) language = -1;
    char line[16];
    snprintf(line, sizeof line, "%d %d\n", zone, language);
    return line;
}

// The program version: the second word of the first line of the version file. Only digits and
// dots are accepted, since the text becomes part of the package's file name.
bool program_version(std::string& version) {
    std::ifstream in(plat_path(kVersionFile));
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    size_t first = line.find(' ');
    if (first == std::string::npos) return false;
    size_t end = line.find(' ', first + 1);
    version = line.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
    if (!version.empty() && version.back() == '\r') version.pop_back();
    if (version.empty() || version.size() > 254) return false;
    for (char c : version)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.') return false;
    return true;
}

int fail(const char* message) {
    puts(message);
    return -1;
}

// What the package carries from the meter's file system, as the archive names it, and how a missing
// one comes to be.
struct packed_member {
    const char* path;
    const char* remedy;
};
constexpr packed_member kMembers[] = {
    {"etc/QV7/config",
     "the meter writes its configuration when it is switched off or ends (meterlink -q): switch it off "
     "and on again, then run cloneconfig once more"},
    {"usr/share/plans/", "the meter's channel plans are missing: reinstall them with a software update"},
    {"usr/share/profiles/",
     "the meter's quality profiles are missing: reinstall them with a software update"},
    {"usr/share/scr/", "the meter's SCR files are missing: reinstall them with a software update"},
};

// True when every member is there; otherwise each missing one is named with its remedy.
bool members_present() {
    bool all = true;
    for (const packed_member& member : kMembers) {
        const std::string device = std::string("/") + member.path;
        if (file_exist(device.c_str())) continue;
        printf("Error: %s does not exist: %s\n", device.c_str(), member.remedy);
        all = false;
    }
    return all;
}

int clone_configuration() {
    std::string version;
    if (!program_version(version)) return fail("Error: no valid program version in /var/lib/QV7.ver");

    work_folder work;
    if (!work.create()) return fail("Error: cannot create the working folder in /tmp");
    const std::string& dir = work.real();

    // The zone file travels as tmp/config_spi.txt, where the importer looks for it.
    std::error_code ec;
    std::filesystem::create_directory(dir + "/tmp", ec);
    if (ec || !write_new_file(dir + "/tmp/config_spi.txt", zone_line(), ""))
        return fail("Error: cannot write the zone file");

    if (!members_present()) return fail("Error: the archive could not be made");
    printf("Clonando configuración...");
    fflush(stdout);

    const std::string tar_path = dir + "/updater.tar";
    std::vector<std::string> tar{"tar", "cf", tar_path, "-C", plat_path("/")};
    for (const packed_member& member : kMembers) tar.emplace_back(member.path);
    for (const char* zone_file : {"-C", dir.c_str(), "tmp/config_spi.txt"}) tar.emplace_back(zone_file);
    int tar_status = plat_run(tar);
    std::string archive;
    if (tar_status != 0 || !read_whole(tar_path, archive) || archive.empty())
        return fail("Error: the archive could not be made");

    const std::string dat_path = dir + "/updater.dat";
    const std::string header{static_cast<char>(kPackageMagic), static_cast<char>(kPackageTypeClone), '\0',
                             '\0'};
    if (!write_new_file(dat_path, header, archive)) return fail("Error: cannot write updater.dat");
    archive.clear();

    char md5[33];
    if (md5_of_file((work.device() + "/updater.dat").c_str(), md5) != 0)
        return fail("Error: cannot digest updater.dat");
    char description[400];
    snprintf(description, sizeof description, "Config_%s updater.dat %s %zu\n", version.c_str(), md5,
             static_cast<size_t>(std::filesystem::file_size(dat_path, ec)));
    if (ec || !write_new_file(dir + "/version.txt", description, ""))
        return fail("Error: cannot write version.txt");

    // zip runs in the private folder so that the members carry their bare names.
    const std::string package_name = "QV7ARIA_config_v" + version + ".zip";
    if (chdir(dir.c_str()) != 0) return fail("Error");
    int zip_status = plat_run({"zip", "-q", dir + "/" + package_name, "version.txt", "updater.dat"});
    if (chdir(plat_path("/tmp").c_str()) != 0) return fail("Error");
    if (zip_status != 0) return fail("Error");

    const std::string package = "/tmp/" + package_name;
    if (chmod((dir + "/" + package_name).c_str(), 0600) != 0 ||
        rename((dir + "/" + package_name).c_str(), plat_path(package).c_str()) != 0)
        return fail("Error: cannot move the package into /tmp");

    printf("OK!\n%s\n", package.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return 255;
    if (argc != 1) {
        printf("Usage: %s\n", argv[0]);
        return 255;
    }
    return clone_configuration() == 0 ? 0 : 255;
}
