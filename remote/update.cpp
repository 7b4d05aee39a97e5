// update: package search, firmware marker, unpacking and the firmware installer.
//
// Every command runs through the platform seam with an argument vector, so no file name that
// comes from the data partition can change a command; the MD5 digest is computed in-process.
#include "remote/update.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/power.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "remote/package_sign.h"
#include "remote/zip_listing.h"

namespace {

constexpr int kMinimumInstallSeconds = 8;
constexpr int kBootLoaderAttempts = 5;
constexpr const char* kPowerflashBus = "/dev/i2c-2";
constexpr const char* kPowerflashAddress = "0x45";

// The folders made for the unpacked package and the marker check (device paths), removed by the
// clean-up.
std::vector<std::string> g_work_folders;

bool exists(const std::string& device_path) {
    struct stat st {};
    return plat_stat(device_path, &st) == 0;
}
bool is_dir(const std::string& device_path) {
    struct stat st {};
    return plat_stat(device_path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The device path of a real path under the bench root (identity on the device).
std::string device_path_of(const std::string& real) {
    const std::string& root = plat_root();
    if (!root.empty() && real.compare(0, root.size() + 1, root + "/") == 0) return real.substr(root.size());
    return real;
}

// A fresh private folder under /tmp (mode 0700): its device path, or "".
std::string make_work_folder(const char* stem) {
    std::string pattern = plat_path("/tmp") + "/" + stem + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) return "";
    std::string folder = device_path_of(name.data());
    g_work_folders.push_back(folder);
    return folder;
}

void remove_work_folder(const std::string& folder) {
    dir_remove(folder.c_str());
    std::erase(g_work_folders, folder);
}

// Runs a program with device-path arguments mapped: 1 when it exited with 0, else 0 with errno set.
int run(std::vector<std::string> argv, bool quiet = false) {
    std::string dropped;
    int status = plat_run(argv, quiet ? &dropped : nullptr, 0);
    if (status == 0) return 1;
    if (status > 0) errno = EIO;
    return 0;
}

// Matches of a pattern of device paths, as device paths in the pattern search's order. GLOB_*
// error codes come back through *error.
std::vector<std::string> glob_device(const std::string& device_pattern, int* error = nullptr) {
    glob_t found{};
    int rc = glob(plat_path(device_pattern).c_str(), 0, nullptr, &found);
    if (error) *error = rc;
    std::vector<std::string> out;
    if (rc == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i) out.push_back(device_path_of(found.gl_pathv[i]));
    globfree(&found);
    return out;
}

// A descriptor's file name: one path component of plain characters, never "." or "..".
bool safe_file_name(const char* name) {
    if (!*name || name[0] == '.') return false;
    for (const char* c = name; *c; ++c)
        if (!isalnum(static_cast<unsigned char>(*c)) && *c != '.' && *c != '_' && *c != '-') return false;
    return true;
}

bool is_md5_text(const char* text) {
    if (strlen(text) != 32) return false;
    for (const char* c = text; *c; ++c)
        if (!isxdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

// The kind of a verified package by its type byte.
int kind_of_verified(const char* package, char* path, size_t size) {
    int type = verify_package(package);
    if (type != kPackageFirmware && type != kPackageClone) return UPDATE_NONE;
    snprintf(path, size, "%s", kUpdatePayloadPath);
    return type == kPackageFirmware ? UPDATE_FIRMWARE : UPDATE_CLONE;
}

// A package described by a version.txt in folder. The file it names must match the size and the
// digest, and must itself be a signed container: a firmware package is never installed on the
// strength of a digest alone. The kind, or UPDATE_NONE.
int descriptor_update(const std::string& folder, bool print_sizes, char* path, size_t size) {
    const std::string descriptor = folder + "/version.txt";
    printf("Buscando actualización en %s...\n", descriptor.c_str());
    FILE* file = plat_fopen(descriptor, "r");
    if (!file) return UPDATE_NONE;
    printf("Fichero de actualización encontrado %s\n", descriptor.c_str());
    char version[64] = {}, name[64] = {}, digest[33] = {};
    int64_t declared = 0;
    int fields = fscanf(file, "%63s %63s %32s %" SCNd64, version, name, digest, &declared);
    fclose(file);
    if (fields != 4) return UPDATE_NONE;
    printf("Ver %s File %s md5sum %s Size %" PRId64 "\n", version, name, digest, declared);
    if (!safe_file_name(name) || !is_md5_text(digest)) {
        printf("Bad name of update %s\n", name);
        return UPDATE_NONE;
    }
    const std::string package = folder + "/" + name;
    const int64_t actual = file_size(package.c_str());
    if (actual != declared) {
        if (print_sizes)
            printf("Bad size of update %s %" PRId64 " %" PRId64 "\n", package.c_str(), actual, declared);
        else
            puts("Bad size of update");
        return UPDATE_NONE;
    }
    char computed[33];
    if (md5_of_file(package.c_str(), computed) != 0 || strcasecmp(computed, digest) != 0) {
        puts("Bad md5sum of update");
        return UPDATE_NONE;
    }
    plat_unlink(descriptor);
    return kind_of_verified(package.c_str(), path, size);
}

// The package of a zip. Its listing is checked before anything is unpacked (only plain files and
// folders that stay inside), it is unpacked into a private new folder, and that folder is removed
// again whatever the outcome: the payload of a verified container is in kUpdatePayloadPath by then.
// found: the zip held a container or a descriptor (the updates folder's descriptor is then not
// consulted).
int zip_update(const std::string& zip, char* path, size_t size, bool* found) {
    std::string offender;
    if (!zip_is_plain(zip, &offender)) {
        printf("Paquete rechazado: %s no es un fichero\n", offender.c_str());
        return UPDATE_NONE;
    }
    const std::string folder = make_work_folder("qv7zip");
    if (folder.empty()) return UPDATE_NONE;
    int kind = UPDATE_NONE;
    if (unzip_to(zip.c_str(), folder.c_str()) != 1 || !tree_is_plain(folder.c_str(), &offender)) {
        printf("Paquete rechazado: %s\n", offender.empty() ? zip.c_str() : offender.c_str());
    } else {
        const std::string container = folder + "/updater.dat";
        printf("Buscando actualización en %s...\n", container.c_str());
        if (exists(container)) {
            printf("Fichero de actualización encontrado %s\n", container.c_str());
            *found = true;
            kind = kind_of_verified(container.c_str(), path, size);
        } else {
            kind = descriptor_update(folder, true, path, size);
            *found = kind != UPDATE_NONE;
        }
    }
    remove_work_folder(folder);
    return kind;
}

// The first run of printable characters (as strings(1) finds them, at least 4 long) that holds the
// marker, searched in-process: "" when none does.
std::string marker_line(const std::string& device_path) {
    std::ifstream in(plat_path(device_path), std::ios::binary);
    std::string run_text;
    const std::string marker = kFirmwareMarker;
    auto run_matches = [&] { return run_text.size() >= 4 && run_text.find(marker) != std::string::npos; };
    char c;
    while (in.get(c)) {
        if (isprint(static_cast<unsigned char>(c)) || c == '\t') {
            run_text += c;
            continue;
        }
        if (run_matches()) break;
        run_text.clear();
    }
    if (!run_matches()) return "";
    return run_text.substr(0, 127);
}

// ---- the firmware installer ---------------------------------------------------------------------

struct install_state {
    std::string pkg;  // the unpacked package folder
    versions_record local{};
    versions_record remote{};
    bool forced = false;
    int failures = 0;
};

// Ends an "Actualizando" line: "OK", or "ERROR" with the system error text (and counts it).
void report(install_state& s, bool ok) {
    if (ok) {
        puts("OK");
        return;
    }
    ++s.failures;
    perror("ERROR");
}

bool newer(const install_state& s, const char* remote, const char* local) {
    return s.forced || version_compare(remote, local) == 1;
}

void announce(const char* label, const char* version) {
    printf("Actualizando %8s a %-10s ... ", label, version);
    fflush(stdout);
}

void announce_time(const char* label, int64_t time) {
    printf("Actualizando %8s a %-10ld ... ", label, static_cast<long>(time));
    fflush(stdout);
}

// Copies a source of the package when it exists; a missing source is an error.
bool copy_from_package(const install_state& s, const char* member, const char* destination, int recursive) {
    const std::string source = s.pkg + "/" + member;
    if (!exists(source)) {
        errno = ENOENT;
        return false;
    }
    return copy_path(source.c_str(), destination, recursive) == 1;
}

// A folder component: when the package carries the folder and its version is newer, optionally
// empties the installed folder's regular files, then copies the folder's content over.
void install_folder(install_state& s, const char* label, const char* remote, const char* local,
                    const char* member, const char* destination, bool empty_first, int recursive) {
    if (!is_dir(s.pkg + "/" + member) || !newer(s, remote, local)) return;
    announce(label, remote);
    if (empty_first) dir_remove_files(destination, 0);
    report(s, copy_from_package(s, (std::string(member) + "/.").c_str(), destination, recursive));
}

void install_program(install_state& s) {
    if (!newer(s, s.remote.program, s.local.program)) return;
    if (!exists(s.pkg + "/QV7")) return;
    announce("QV7", s.remote.program);
    report(s, copy_from_package(s, "QV7", "/usr/bin/", 0));
}

void install_web(install_state& s) {
    const std::string web = s.pkg + "/web/web.tar";
    if (!exists(web) || !newer(s, s.remote.web, s.local.web)) return;
    announce("WEB", s.remote.web);
    report(s, untar(web.c_str(), "/var/www/") == 1);
}

void install_kernel(install_state& s) {
    if (!s.forced && s.remote.kernel_time <= s.local.kernel_time) return;
    const std::string kernel = s.pkg + "/kernel";
    mount_bootfs_rw();
    if (is_dir(kernel) && exists(kernel + "/zImage")) {
        announce_time("KERNEL", s.remote.kernel_time);
        bool ok = true;
        auto step = [&](bool done, const char* message) {
            if (!done) {
                perror(message);
                ok = false;
            }
        };
        step(copy_path((kernel + "/zImage").c_str(), "/media/boot/", 0) == 1, "ERROR copy kernel");
        if (exists(kernel + "/imx6dl-qv7.dtb"))
            step(copy_path((kernel + "/imx6dl-qv7.dtb").c_str(), "/media/boot/", 0) == 1, "ERROR copy dtb");
        for (const std::string& picture : glob_device(kernel + "/*.bmp"))
            step(copy_path(picture.c_str(), "/media/boot/", 0) == 1, "ERROR copy bmp");
        if (is_dir(kernel + "/modules")) {
            dir_remove_files("/lib/modules", 1);
            step(copy_path((kernel + "/modules/").c_str(), "/lib/", 1) == 1, "ERROR copy kernel");
        }
        if (ok)
            puts("OK");
        else
            ++s.failures;
    }
    umount_bootfs();
}

// Erases and writes the boot loader flash; up to kBootLoaderAttempts tries in all.
void install_uboot(install_state& s) {
    const std::string image = s.pkg + "/u-boot/u-boot-qv7.imx";
    if (!exists(image) || (!s.forced && s.remote.uboot_time <= s.local.uboot_time)) return;
    announce_time("UBOOT", s.remote.uboot_time);
    const std::string flash = plat_path("/dev/mtd0");
    for (int attempt = 1;; ++attempt) {
        bool ok = run({"flash_erase", "-q", flash, "0", "0"}) == 1 &&
                  run({"dd", "if=" + plat_path(image), "of=" + flash, "bs=1k", "seek=1"}, true) == 1;
        if (ok) {
            puts("OK");
            return;
        }
        perror("ERROR flash uboot");
        if (attempt == kBootLoaderAttempts) {
            ++s.failures;
            return;
        }
        printf("Intento %d...\n", attempt);
    }
}

// Runs a program of the package with its arguments followed by the matches of a pattern.
int run_with_files(const std::string& program, std::vector<std::string> argv, const std::string& pattern) {
    std::vector<std::string> files = glob_device(pattern);
    if (files.empty()) {
        errno = ENOENT;
        return 0;
    }
    argv.insert(argv.begin(), plat_path(program));
    for (const std::string& file : files) argv.push_back(plat_path(file));
    return run(argv);
}

void install_fpga(install_state& s) {
    const std::string tool = s.pkg + "/fpga/altera-stapl";
    // The FPGA and the power microcontroller go by their versions even in a forced installation.
    if (!exists(tool) || version_compare(s.remote.fpga, s.local.fpga) != 1) return;
    announce("FPGA", s.remote.fpga);
    const std::string images = s.pkg + "/fpga/*.jbc";
    if (run_with_files(tool, {"-g20:16:17:21", "-aerase"}, images) != 1) {
        perror("ERROR erasing FPGA");
        ++s.failures;
        return;
    }
    puts("OK");
    if (run_with_files(tool, {"-g20:16:17:21", "-aprogram"}, images) != 1) {
        perror("ERROR programming FPGA");
        ++s.failures;
        return;
    }
    puts("OK");
}

void install_extras(install_state& s) {
    const std::string script = s.pkg + "/install_extras.sh";
    if (!exists(script)) return;
    if (run({plat_path(script)}) != 1) {
        perror("ERROR install_extras.sh");
        ++s.failures;
    }
}

void empty_updates_folder() {
    puts("Borrando actualizador ...");
    mount_datafs_rw();
    dir_remove_files(kUpdatesDir, 1);
    mount_datafs_ro();
    puts("OK");
}

// The power microcontroller's firmware through powerflash, which the installer waits for.
void install_battery(install_state& s) {
    const std::string flasher = s.pkg + "/freescale/powerflash";
    if (!exists(flasher) || version_compare(s.remote.freescale, s.local.freescale) != 1) return;
    announce("BATTERY", s.remote.freescale);
    bool ok = run_with_files(flasher, {plat_path(kPowerflashBus), kPowerflashAddress},
                             s.pkg + "/freescale/qv7aria_smartpwr_*.abs.s19") == 1;
    report(s, ok);
}

// Reads the installed and the package's versions. Without the installed ones the installation is
// forced (every component the package carries goes in), provided the package's versions are read.
void read_install_versions(install_state& s) {
    const bool have_local = read_versions(kVersionFilePath, &s.local) == 1;
    if (have_local)
        print_versions("Local", &s.local);
    else
        puts("Error al leer las versiones");
    const std::string remote = s.pkg + "/QV7Update.ver";
    if (read_versions(remote.c_str(), &s.remote) == 1) {
        print_versions("Remoto", &s.remote);
        s.forced = !have_local;
    } else {
        puts("Error al leer las versiones del actualizdor");
        s.remote = versions_record{};
    }
}

void wait_out_minimum(uint64_t start_us) {
    const int seconds = static_cast<int>((plat_monotonic_us() - start_us) / 1000000u);
    if (seconds < kMinimumInstallSeconds) {
        printf("Fin Update %d seconds %s", seconds, ",");
        printf(" espero %d segundos a mayores\n", kMinimumInstallSeconds - seconds);
        fflush(stdout);
        sleep_ms(static_cast<unsigned>(kMinimumInstallSeconds - seconds) * 1000u);
    } else {
        printf("Fin Update %d seconds %s", seconds, "\n");
    }
}

}  // namespace

// ---- command wrappers ---------------------------------------------------------------------------

int untar(const char* archive, const char* folder) {
    return run({"tar", "xf", plat_path(archive), "-C", plat_path(folder)});
}

int untar_member(const char* archive, const char* folder, const char* member) {
    std::string ignored;
    return plat_run({"tar", "xf", plat_path(archive), "-C", plat_path(folder), "--", member}, &ignored, 0) ==
                   0
               ? 1
               : 0;
}

int unzip_to(const char* zip, const char* folder) {
    return run({"unzip", "-o", plat_path(zip), "-d", plat_path(folder)});
}

int copy_path(const char* source, const char* destination, int recursive) {
    std::vector<std::string> argv{"cp", "-a"};
    if (recursive) argv.push_back("-r");
    // plat_path drops a trailing "/." or "/": keep it, since it says "the content of".
    auto mapped = [](const char* path) {
        std::string real = plat_path(path);
        std::string text = path;
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "/.") == 0 &&
            real.compare(real.size() - 2, 2, "/.") != 0)
            real += "/.";
        else if (!text.empty() && text.back() == '/' && real.back() != '/')
            real += "/";
        return real;
    };
    argv.push_back(mapped(source));
    argv.push_back(mapped(destination));
    return run(argv);
}

// ---- the procedure's steps -----------------------------------------------------------------------

void print_versions(const char* label, const versions_record* v) {
    printf("\nVersiones %s:\n", label);
    printf("  ALL\t\t%s\n", v->all);
    printf("  QV7ARIA\t%s\n", v->program);
    printf("  FPGA\t\t%s\n", v->fpga);
    printf("  BAT\t\t%s\n", v->freescale);
    printf("  PLANES\t%s\n", v->plans);
    printf("  SCR\t\t%s\n", v->scr);
    printf("  PROFILES\t%s\n", v->profiles);
    printf("  WEB\t\t%s\n", v->web);
    printf("  FILESYST.\t%s\n", v->filesystem);
    printf("  ICONS\t\t%s\n", v->icons);
    printf("  KERNEL\t%s %ld\n", v->kernel, static_cast<long>(v->kernel_time));
    printf("  UBOOT\t\t%s %ld\n", v->uboot, static_cast<long>(v->uboot_time));
    printf("\n");
}

int find_update(char* path, size_t size) {
    if (!path || size == 0) return UPDATE_NONE;
    path[0] = '\0';
    const std::string pattern = std::string(kUpdatesDir) + "/*.zip";
    int error = 0;
    std::vector<std::string> zips = glob_device(pattern, &error);
    if (error == GLOB_NOSPACE) {
        printf("Out of memory %s\n", pattern.c_str());
        return UPDATE_NONE;
    }
    if (error == GLOB_ABORTED) {
        printf("Reading error %s\n", pattern.c_str());
        return UPDATE_NONE;
    }
    printf("Buscando actualización en %s...\n", pattern.c_str());
    bool found_in_zip = false;
    int kind = UPDATE_NONE;
    if (!zips.empty()) {
        printf("Fichero de actualización encontrado en %s\n", zips.front().c_str());
        kind = zip_update(zips.front(), path, size, &found_in_zip);
    }
    if (!found_in_zip) kind = descriptor_update(kUpdatesDir, false, path, size);
    return kind;
}

int check_firmware_marker(const char* path) {
    const std::string folder = make_work_folder("qv7marker");
    if (folder.empty()) return 0;
    // The program is stored as "QV7" or, by tars made of a folder's ".", as "./QV7".
    if (untar_member(path, folder.c_str(), "QV7") != 1) untar_member(path, folder.c_str(), "./QV7");
    const std::string program = folder + "/QV7";
    int result = 1;
    struct stat st {};
    if (plat_lstat(program, &st) == 0 && !S_ISREG(st.st_mode)) {
        printf("FIRMWARE NO VALIDO %s\n", "(no es un fichero)");
        result = 0;
    } else if (exists(program)) {
        std::string line = marker_line(program);
        if (line.compare(0, strlen(kFirmwareMarker), kFirmwareMarker) == 0) {
            printf("FIRMWARE VALIDO %s\n", kFirmwareMarker);
        } else {
            printf("FIRMWARE NO VALIDO %s\n", line.c_str());
            result = 0;
        }
    }
    remove_work_folder(folder);
    return result;
}

int apply_update(const char* path, int kind) {
    const std::string folder = make_work_folder("qv7package");
    if (folder.empty() || untar(path, folder.c_str()) != 1) {
        printf("Error desempaquetando %s\n", path);
        return 0;
    }
    // Links and special files are refused before anything is installed or copied: no link can lead
    // a later copy out of the package, and no FIFO can hang it.
    std::string offender;
    if (!tree_is_plain(folder.c_str(), &offender)) {
        printf("Paquete rechazado: %s no es un fichero\n", offender.c_str());
        return 0;
    }
    if (kind == UPDATE_FIRMWARE) {
        const std::string script = folder + "/install.sh";
        if (exists(script) && !exists(folder + "/QV7Update.ver") && !exists(folder + "/updater.dat"))
            return run({plat_path(script)});
        return install_firmware(folder);
    }
    if (kind == UPDATE_CLONE) return launch_new_updater_config(folder);
    return 1;
}

int install_firmware(const std::string& folder) {
    const uint64_t start = plat_monotonic_us();
    mount_rootfs_rw();  // stays writable until the program restarts
    install_state s;
    s.pkg = folder;
    read_install_versions(s);

    install_program(s);
    install_folder(s, "PLANES", s.remote.plans, s.local.plans, "plans", "/usr/share/plans/", true, 1);
    install_folder(s, "SCR", s.remote.scr, s.local.scr, "scr", "/usr/share/scr/", false, 1);
    install_folder(s, "PROFILES", s.remote.profiles, s.local.profiles, "profiles", "/usr/share/profiles/",
                   true, 1);
    install_web(s);
    install_folder(s, "FILESYS", s.remote.filesystem, s.local.filesystem, "filesystem", "/", false, 1);
    install_folder(s, "ICONS", s.remote.icons, s.local.icons, "icons", "/usr/share/icons/", false, 1);
    install_kernel(s);
    install_uboot(s);
    install_fpga(s);
    install_extras(s);
    empty_updates_folder();
    install_battery(s);
    wait_out_minimum(start);

    if (exists(folder + "/reboot")) {
        puts("Reboot");
        plat_umount("/media/data");
        sync();
        power_off(0);
    } else {
        puts("Borrando tmp ...");
        dir_remove_files("/tmp", 1);
        g_work_folders.clear();
        puts("OK");
    }
    // A failed component is reported on the console; the installation as a whole went through, so
    // the update procedure restarts at once instead of showing its error for 8 s.
    if (s.failures > 0) printf("Update con %d errores\n", s.failures);
    return 1;
}

void update_cleanup() {
    puts("Borro updates");
    mount_datafs_rw();
    dir_remove_files(kUpdatesDir, 1);
    mount_datafs_ro();
    for (const std::string& zip : glob_device("/tmp/*.zip")) plat_unlink(zip);
    for (const char* file : {"/tmp/QV7", kUpdatePayloadPath, "/tmp/version.txt", "/tmp/updater.dat"})
        plat_unlink(file);
    for (const std::string& folder : std::vector<std::string>(g_work_folders)) remove_work_folder(folder);
}
