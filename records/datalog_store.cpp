// datalog_store: datalog files, their twins and their index files.
#include "records/datalog_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "protobuf/convert.h"
#include "records/datalog_workbook.h"
#include "records/measure_format.h"

namespace {

std::mutex log_index_mutex;

// How many seconds past the clock's a new datalog name may be taken when the earlier ones are in use.
constexpr int kLogNameTries = 60;

std::string local_time_text(time_t when, const char* format) {
    tm local{};
    localtime_r(&when, &local);
    char text[64];
    strftime(text, sizeof text, format, &local);
    return text;
}

time_t wall_seconds() {
    timeval now{};
    plat_wall_time(&now);
    return now.tv_sec;
}

// The datalog folder, made (0700) with the data partition read-write when it is missing.
void ensure_log_folder() {
    if (file_exist(kLogFolder)) return;
    mount_datafs_rw();
    if (plat_mkdir(kLogFolder, 0700) != 0 && errno != EEXIST) perror("mkdir logs");
    mount_datafs_ro();
}

// The factory serial as text: up to the first zero or erased byte.
std::string serial_text() {
    uint8_t bytes[16] = {};
    int n = factory_text_read(bytes, 0);
    std::string serial;
    for (int i = 0; i < n && bytes[i] != 0 && bytes[i] != 0xFF; ++i) serial += static_cast<char>(bytes[i]);
    return serial;
}

// Appends a text to a file: true when it was written whole; otherwise (a full partition may take a
// part of it) the file is left as it was.
bool append_text(const std::string& device_path, const std::string& text) {
    const int fd = plat_open(device_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat before {};
    const bool sized = fstat(fd, &before) == 0;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = plat_write(fd, text.data() + done, text.size() - done);
        if (n <= 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool whole = done == text.size();
    if (!whole && sized && ftruncate(fd, before.st_size) != 0) perror(device_path.c_str());
    return plat_close(fd) == 0 && whole;
}

const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Writes the datalog whole under a new name, to be renamed over path once its twin is written too
// (commit), so that a datalog saved over one of the same name is never seen half written and a save
// that fails leaves the old files as they were. Null when it could not be written.
std::unique_ptr<atomic_file> write_datalog(const char* path, const std::vector<uint8_t>& buffer) {
    std::string folder(path, base_name(path) - path);
    if (!folder.empty() && !file_exist(folder.c_str())) plat_mkdir(folder, 0700);
    auto file = std::make_unique<atomic_file>(path, 0700);
    if (!file->ok()) {
        perror(path);
        return nullptr;
    }
    if (!file->write(buffer.data(), buffer.size())) {
        printf("Error al escribir %d bytes en %s\n", static_cast<int>(buffer.size()), path);
        return nullptr;
    }
    return file;
}

// The twin of a datalog type: written in place whole, or not at all. 1, or -1.
int write_twin(int type, const std::string& twin, const plan_record& plan, const channel_record& measured,
               const std::string& serial) {
    if (type == LOG_SINGLE_CHANNEL || type == LOG_CONSTELLATION) {
        channel_record row = measured;
        snprintf(row.plan_name, sizeof row.plan_name, "%s", plan.name);
        return xlsx_export_channel(twin.c_str(), row, serial.c_str());
    }
    if (type == LOG_SCAN) {
        // The rows carry the plan's name; the plan itself is left as it is.
        plan_record named = plan;
        std::vector<channel_record> channels(plan.channels,
                                             plan.channels + (plan.channels ? plan.channel_count : 0));
        if (!channels.empty()) snprintf(channels[0].plan_name, sizeof channels[0].plan_name, "%s", plan.name);
        named.channels = channels.data();
        return xlsx_export_log(twin.c_str(), named, config.pol_filter, serial.c_str());
    }
    return 1;  // a spectrum datalog has none
}

}  // namespace

std::string log_twin_path(const char* path) {
    std::string twin = path;
    size_t base = twin.rfind('/') == std::string::npos ? 0 : twin.rfind('/') + 1;
    size_t dot = twin.rfind('.');
    if (dot != std::string::npos && dot > base) twin.erase(dot);
    return twin + ".xlsx";
}

int log_get_named_file(const char* prefix, char* path, size_t size) {
    ensure_log_folder();
    // The name carries the time to the second: a second save within the same second takes the
    // next free second's name rather than replace the datalog just saved (whose twin and index
    // line would then describe another one).
    time_t when = wall_seconds();
    for (int tries = 0; tries < kLogNameTries; ++tries, ++when) {
        std::string stamp = local_time_text(when, "%m-%d-%y_%H%M%S");
        snprintf(path, size, "%s/%s_%s.log", kLogFolder, prefix, stamp.c_str());
        if (!file_exist(path)) break;
    }
    return 1;
}

int log_get_new_file(int type, char* path, size_t size) {
    if (type < 0 || type >= LOG_TYPE_COUNT) {
        puts("log_get_new_file: log type unknown!!");
        return 0;
    }
    return log_get_named_file("ILOG", path, size);
}

int log_save(int type, const char* path, const plan_record& plan, const channel_record* channel) {
    if (type < 0 || type >= LOG_TYPE_COUNT || (type != LOG_SCAN && !channel)) return 255;
    std::string serial = serial_text();
    std::string twin = log_twin_path(path);

    // The measured channel under the name it is reported by (none while tuned by frequency).
    channel_record measured{};
    if (channel) {
        measured = *channel;
        snprintf(measured.name, sizeof measured.name, "%s", measured_channel_name(*channel));
    }
    std::vector<uint8_t> buffer;
    int size =
        type == LOG_SCAN ? log_plan_to_buffer(plan, buffer) : log_channel_to_buffer(plan, measured, buffer);
    static const char* const kPacked[LOG_TYPE_COUNT] = {
        "Serializo CH LOG con %d bytes\n", "Serializo SCAN LOG con %d bytes\n",
        "Serializo SP LOG con %d bytes\n", "Serializo CH LOG con %d bytes\n"};
    printf(kPacked[type], size);
    // A save is whole or none: the datalog, its twin and its index line. What a failed one made
    // anew goes again; what was there before stays as it was.
    const bool new_datalog = !file_exist(path), new_twin = !file_exist(twin.c_str());
    std::unique_ptr<atomic_file> datalog = write_datalog(path, buffer);
    if (!datalog) return 255;
    if (write_twin(type, twin, plan, measured, serial) != 1) return 255;
    if (!datalog->commit()) {
        printf("Error al escribir %d bytes en %s\n", size, path);
        if (new_twin) plat_unlink(twin);
        return 255;
    }
    if (log_index_add(path, wall_seconds(), type) != 1) {
        printf("Error: the index of %s could not be written\n", path);
        if (new_datalog) plat_unlink(path);
        if (new_twin) plat_unlink(twin);
        return 255;
    }
    return 1;
}

int log_index_add(const char* path, time_t when, int type) {
    std::string folder(path, base_name(path) - path);
    if (folder.empty()) folder = "./";
    std::string index = folder + "files";
    char line[256];
    snprintf(line, sizeof line, "%s|%s|%s| |1|%d|\n", base_name(path), local_time_text(when, "%D").c_str(),
             local_time_text(when, "%H:%M").c_str(), type);

    std::lock_guard<std::mutex> guard(log_index_mutex);
    printf("Updating logs index %s with %s\n", index.c_str(), base_name(path));
    if (!append_text(index, line)) return 0;
    if (file_exist(kLogRemoteIndex)) {
        append_text(kLogRemoteIndex, line);
    } else if (file_copy(kLogRemoteIndex, index.c_str()) != 0) {
        perror("files_remote");
    }
    return 1;
}

int logs_delete_all() {
    mount_datafs_rw();
    int deleted = dir_remove_files(kLogFolder, 1);
    mount_datafs_ro();
    return deleted;
}

int log_number_of_name(const char* name) {
    int number = -1;
    char tail = '\0';
    if (sscanf(name, "ILOG%d.lo%c", &number, &tail) != 2 || tail != 'g') return -1;
    return number;
}

int64_t log_remote_size() {
    std::lock_guard<std::mutex> guard(log_index_mutex);
    return file_size(kLogRemoteIndex);
}

// ---- the remote-log synchronisation ---------------------------------------------------------------

namespace {

datalog_sync_hooks g_sync_hooks{};

// RFC 3986 percent-encoding of everything but the unreserved characters.
std::string url_escape(const std::string& text) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A plain file of the datalog folder: one path component, no dot-only name.
bool plain_log_name(const char* name) {
    return *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
    return lines;
}

std::string read_remote_index() {
    const int64_t size = file_size(kLogRemoteIndex);
    if (size <= 0) return "";
    std::string text(static_cast<size_t>(size), '\0');
    int n = file_read(kLogRemoteIndex, text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// Sends one file of the datalog folder: true when it went, or when it does not exist ("Not found"
// for a twin).
bool upload_one(const char* server, const char* path, const char* user, const char* password,
                const std::string& serial, const std::string& name, bool twin) {
    std::string file = std::string(kLogFolder) + "/" + name;
    if (!file_exist(file.c_str())) {
        if (twin) puts("Not found");
        return true;
    }
    std::string url = log_upload_url(server, path, serial.c_str(), name.c_str());
    if (!g_sync_hooks.upload || g_sync_hooks.upload(url.c_str(), file.c_str(), user, password) < 1) {
        printf("Error downloadinng from -%s-\n", url.c_str());
        return false;
    }
    puts("OK");
    return true;
}

// One index line: true when its datalog and twin are both done.
bool sync_line(const char* server, const char* path, const char* user, const char* password,
               const std::string& serial, const std::string& line) {
    char file[51] = {}, date[21] = {}, time_text[21] = {}, blank[6] = {};
    int flag = 0;
    if (sscanf(line.c_str(), "%50[^|]|%20[^|]|%20[^|]|%5[^|]|%d|", file, date, time_text, blank, &flag) != 5)
        return false;
    printf("Uploading file %s ... ", file);
    fflush(stdout);
    if (!plain_log_name(file)) {
        puts("Bad file name");
        return false;
    }
    if (!upload_one(server, path, user, password, serial, file, false)) return false;
    std::string twin(file, strcspn(file, "."));
    return upload_one(server, path, user, password, serial, twin + "-xls.xml", true);
}

}  // namespace

void log_sync_set_hooks(const datalog_sync_hooks& hooks) {
    g_sync_hooks = hooks;
}

std::string log_upload_url(const char* server, const char* path, const char* serial, const char* file) {
    std::string folder;
    std::string segment;
    for (const char* p = path ? path : "";; ++p) {
        if (*p == '/' || *p == '\0') {
            if (!segment.empty()) {
                if (!folder.empty()) folder += '/';
                folder += url_escape(segment);
            }
            segment.clear();
            if (*p == '\0') break;
        } else {
            segment += *p;
        }
    }
    return "ftp://" + std::string(server ? server : "") + "/" + folder + "/" +
           url_escape(serial ? serial : "") + "/" + url_escape(file ? file : "");
}

int log_remote_sync(const char* server, const char* path, const char* user, const char* password) {
    std::string listed;
    {
        std::lock_guard<std::mutex> guard(log_index_mutex);
        listed = read_remote_index();
    }
    printf("Syncing remote logs (%d)...\n", static_cast<int>(listed.size()));
    if (listed.empty()) return 0;

    const std::string serial = serial_text();
    std::string kept;
    int done = 0;
    for (const std::string& line : split_lines(listed)) {
        if (sync_line(server, path, user, password, serial, line))
            ++done;
        else
            kept += line;
    }

    std::lock_guard<std::mutex> guard(log_index_mutex);
    std::string now = read_remote_index();
    if (now.size() != listed.size()) {
        printf("Warning: new datalogs while updating (%d-%d)\n", static_cast<int>(kept.size()),
               static_cast<int>(now.size()));
        // The lines saved meanwhile were appended after the ones read above.
        if (now.size() > listed.size() && now.compare(0, listed.size(), listed) == 0)
            kept += now.substr(listed.size());
        else
            kept = now;  // rewritten by someone else: keep theirs whole
    }
    mount_datafs_rw();
    if (file_write_atomic(kLogRemoteIndex, kept.data(), kept.size(), 0700) != 1) perror("files_remote");
    mount_datafs_ro();
    puts("End syncing remote logs");
    return done;
}
