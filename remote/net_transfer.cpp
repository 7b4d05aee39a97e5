// net_transfer: HTTP and FTP transfers on libcurl.
#include "remote/net_transfer.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/utils.h"
#include "platform/platform.h"

namespace {

constexpr const char* kAgentQv7 = "QV7";
constexpr const char* kAgentBrowser =
    "Mozilla/5.0 (X11; Ubuntu; Linux i686; rv:22.0) Gecko/20100101 Firefox/22.0";
constexpr long kConnectTimeoutS = 10;
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedTimeS = 5;
constexpr long kUploadTimeoutS = 10;
constexpr long kFtpAnswerTimeoutS = 10;
constexpr const char* kProtocols = "http,https,ftp,ftps";

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct easy_deleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using easy_handle = std::unique_ptr<CURL, easy_deleter>;

struct list_deleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using header_list = std::unique_ptr<curl_slist, list_deleter>;

struct file_closer {
    void operator()(FILE* file) const { fclose(file); }
};
using file_handle = std::unique_ptr<FILE, file_closer>;

// What one transfer writes into and reports to.
struct transfer_sink {
    FILE* file = nullptr;
    std::string* memory = nullptr;
    char* buffer = nullptr;  // bounded memory target
    size_t capacity = 0;
    size_t held = 0;
    bool full = false;
    transfer_stats* stats = nullptr;
    transfer_progress progress = nullptr;
    void* user = nullptr;
};

size_t sink_write(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<transfer_sink*>(context);
    size_t bytes = size * count;
    if (sink->file) return fwrite(data, 1, bytes, sink->file);
    if (sink->memory) {
        // An answer larger than the bound ends the transfer as a failure; no more of it is held.
        if (bytes > HTTP_ANSWER_MAX - std::min(sink->memory->size(), HTTP_ANSWER_MAX)) return 0;
        sink->memory->append(data, bytes);
        return bytes;
    }
    if (sink->buffer) {
        size_t room = sink->capacity - sink->held;
        size_t taken = bytes < room ? bytes : room;
        memcpy(sink->buffer + sink->held, data, taken);
        sink->held += taken;
        if (taken < bytes) sink->full = true;  // ends the transfer
        return taken;
    }
    return bytes;  // the body is not wanted
}

int sink_progress(void* context, curl_off_t download_total, curl_off_t download_now, curl_off_t upload_total,
                  curl_off_t upload_now) {
    (void)download_total;
    (void)upload_total;
    auto* sink = static_cast<transfer_sink*>(context);
    if (sink->stats) {
        sink->stats->download_now = static_cast<long>(download_now);
        sink->stats->upload_now = static_cast<long>(upload_now);
    }
    return sink->progress && sink->progress(sink->stats, sink->user) != 0 ? 1 : 0;
}

// The options every transfer has.
void common_options(CURL* handle, const char* url, const char* agent, transfer_sink* sink) {
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeS);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, sink_write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, sink);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, sink_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, sink);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    if (file_exist(kNetworkTrustPath)) {
        static thread_local std::string trust;
        trust = plat_path(kNetworkTrustPath);
        curl_easy_setopt(handle, CURLOPT_CAINFO, trust.c_str());
    }
}

// The statistics libcurl keeps of a finished transfer.
void read_stats(CURL* handle, transfer_stats* stats) {
    if (!stats) return;
    curl_off_t value = 0;
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &value) == CURLE_OK)
        stats->uploaded = static_cast<long>(value);
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &value) == CURLE_OK)
        stats->downloaded = static_cast<long>(value);
    if (curl_easy_getinfo(handle, CURLINFO_SPEED_UPLOAD_T, &value) == CURLE_OK)
        stats->upload_speed = static_cast<long>(value);
    if (curl_easy_getinfo(handle, CURLINFO_SPEED_DOWNLOAD_T, &value) == CURLE_OK)
        stats->download_speed = static_cast<long>(value);
    if (curl_easy_getinfo(handle, CURLINFO_TOTAL_TIME_T, &value) == CURLE_OK)
        stats->total_ms = static_cast<long>(value / 1000);
}

// Runs the transfer: 1, or -1 after "curl_easy_perform() failed: TEXT CODE".
int perform(CURL* handle, const transfer_sink& sink) {
    CURLcode code = curl_easy_perform(handle);
    if (code == CURLE_WRITE_ERROR && sink.full) code = CURLE_OK;  // the bounded buffer is full
    read_stats(handle, sink.stats);
    if (code != CURLE_OK) {
        printf("curl_easy_perform() failed: %s %d\n", curl_easy_strerror(code), static_cast<int>(code));
        return -1;
    }
    return 1;
}

easy_handle new_handle() {
    global_init();
    easy_handle handle(curl_easy_init());
    if (!handle)
        printf("curl_easy_perform() failed: %s %d\n", curl_easy_strerror(CURLE_FAILED_INIT),
               CURLE_FAILED_INIT);
    return handle;
}

header_list no_cache_header() {
    return header_list(curl_slist_append(nullptr, "Pragma: no-cache"));
}

bool starts_with(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// The upload options: the file's size, missing FTP folders made, the time limits.
bool upload_options(CURL* handle, FILE* file, const char* path) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) {
        perror(path);
        return false;
    }
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READDATA, file);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(st.st_size));
    curl_easy_setopt(handle, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, kUploadTimeoutS);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, kFtpAnswerTimeoutS);
    return true;
}

// An upload of a file (device path or relative) with its options set; ready is false (after a
// message) when the file or the handle could not be had.
struct upload {
    easy_handle handle;
    file_handle source;
    transfer_sink sink;
    bool ready = false;
    upload(const char* url, const char* file, transfer_stats* stats) : handle(new_handle()) {
        if (!handle) return;
        source.reset(file[0] == '/' ? plat_fopen(file, "rb") : fopen(file, "rb"));
        if (!source) {
            perror(file);
            return;
        }
        sink.stats = stats;
        common_options(handle.get(), url, kAgentQv7, &sink);
        ready = upload_options(handle.get(), source.get(), file);
    }
};

// A plain path component: not empty, not "." or "..", no '/'.
bool plain_component(const char* name) {
    return name && *name && strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && !strchr(name, '/');
}

// Opens a download target; null after perror("fopen").
file_handle open_target(const char* file) {
    file_handle target(file[0] == '/' ? plat_fopen(file, "wb") : fopen(file, "wb"));
    if (!target) perror("fopen");
    return target;
}

void remove_target(const char* file) {
    if (file[0] == '/')
        plat_unlink(file);
    else
        remove(file);
}

}  // namespace

int http_get_memory(const char* url, char* buffer, size_t size, transfer_stats* stats) {
    easy_handle handle = new_handle();
    if (!handle) return -1;
    transfer_stats local;
    transfer_sink sink;
    sink.buffer = buffer;
    sink.capacity = size;
    sink.stats = stats ? stats : &local;
    common_options(handle.get(), url, kAgentQv7, &sink);
    header_list headers = no_cache_header();
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    int result = perform(handle.get(), sink);
    sink.stats->downloaded = static_cast<long>(sink.held);
    return result;
}

int http_get(const char* url, const char* file, std::string* memory) {
    easy_handle handle = new_handle();
    if (!handle) return -1;
    transfer_sink sink;
    file_handle target;
    if (file) {
        target = open_target(file);
        if (!target) return -1;
        sink.file = target.get();
    } else {
        sink.memory = memory;
    }
    common_options(handle.get(), url, kAgentBrowser, &sink);
    header_list headers = no_cache_header();
    curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    int result = perform(handle.get(), sink);
    if (target && fclose(target.release()) != 0) result = -1;
    if (result != 1 && file) remove_target(file);
    return result;
}

int http_get_file(const char* url, const char* file) {
    return http_get(url, file, nullptr);
}

int http_post(const char* url, const char* body, std::string* answer) {
    easy_handle handle = new_handle();
    if (!handle) return -1;
    transfer_sink sink;
    sink.memory = answer;
    common_options(handle.get(), url, kAgentBrowser, &sink);
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body ? body : "");
    return perform(handle.get(), sink);
}

int http_upload_file(const char* url, const char* file, const char* user, const char* password) {
    bool ftp = starts_with(url, "ftp://");
    if (!ftp && !starts_with(url, "ftps://") && !starts_with(url, "https://")) {
        printf("Refusing to send credentials without TLS to %s\n", url);
        return -1;
    }
    upload upload(url, file, nullptr);
    if (!upload.ready) return -1;
    CURL* handle = upload.handle.get();
    // "%s:%s" in the one place it is needed, never printed.
    std::string credentials = std::string(user ? user : "") + ":" + (password ? password : "");
    curl_easy_setopt(handle, CURLOPT_USERPWD, credentials.c_str());
    // The control connection that carries the credentials and the data connections that carry the
    // datalogs go inside TLS (PBSZ 0, PROT P), each peer checked as the control connection is.
    if (ftp) curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    int result = perform(handle, upload.sink);
    std::fill(credentials.begin(), credentials.end(), '\0');
    return result;
}

int http_upload(const char* url, const char* file, const char* body, transfer_stats* stats) {
    transfer_stats local;
    upload upload(url, file, stats ? stats : &local);
    if (!upload.ready) return -1;
    if (body) curl_easy_setopt(upload.handle.get(), CURLOPT_POSTFIELDS, body);
    return perform(upload.handle.get(), upload.sink);
}

int http_download_list(const char* list_file) {
    FILE* list = list_file[0] == '/' ? plat_fopen(list_file, "r") : fopen(list_file, "r");
    if (!list) return -1;
    file_handle closer(list);
    int fetched = 0;
    char url[1024];
    while (fscanf(list, "%1023s", url) == 1) {
        const char* slash = strrchr(url, '/');
        const char* name = slash ? slash + 1 : url;
        printf("Downloading %s from %s ... ", name, url);
        fflush(stdout);
        // The name comes from the list: only a plain file of the working folder is written.
        bool ok = plain_component(name) && http_get_file(url, name) == 1;
        puts(ok ? "OK" : "Error");
        fetched += ok ? 1 : 0;
    }
    return fetched;
}

int http_multi_transfer(const char* url, const char* body, int count, const transfer_limits& limits,
                        transfer_stats* stats) {
    global_init();
    transfer_stats total;
    if (count < 1) count = 1;
    CURLM* multi = curl_multi_init();
    if (!multi) return -1;
    std::vector<easy_handle> handles;
    std::vector<transfer_sink> sinks(static_cast<size_t>(count));
    std::vector<transfer_stats> parts(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        easy_handle handle(curl_easy_init());
        if (!handle) break;
        sinks[i].stats = &parts[i];
        sinks[i].progress = limits.progress;
        sinks[i].user = limits.user;
        common_options(handle.get(), url, kAgentBrowser, &sinks[i]);
        if (body) curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body);
        curl_multi_add_handle(multi, handle.get());
        handles.push_back(std::move(handle));
    }
    const long ticks = plat_ticks_per_second();
    const clock_t start = plat_times();
    auto elapsed_ms = [&] {
        return static_cast<long>((plat_times() - start) * 1000 / (ticks > 0 ? ticks : 100));
    };
    int running = 0;
    bool timed_out = false;
    do {
        if (curl_multi_perform(multi, &running) != CURLM_OK) break;
        if (running && elapsed_ms() > limits.deadline_ms) {
            puts("Timeout");
            timed_out = true;
            break;
        }
        if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running);

    bool all_done = !timed_out && static_cast<int>(handles.size()) == count;
    int pending = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &pending)) {
        if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
            printf("curl_easy_perform() failed: %s %d\n", curl_easy_strerror(message->data.result),
                   static_cast<int>(message->data.result));
            all_done = false;
        }
    }
    for (size_t i = 0; i < handles.size(); ++i) {
        read_stats(handles[i].get(), &parts[i]);
        total.uploaded += parts[i].uploaded;
        total.downloaded += parts[i].downloaded;
        curl_multi_remove_handle(multi, handles[i].get());
    }
    handles.clear();
    curl_multi_cleanup(multi);
    total.total_ms = elapsed_ms();
    long ms = total.total_ms > 0 ? total.total_ms : 1;
    total.upload_speed = static_cast<long>(static_cast<long long>(total.uploaded) * 1000 / ms);
    total.download_speed = static_cast<long>(static_cast<long long>(total.downloaded) * 1000 / ms);
    if (stats) *stats = total;
    return all_done ? 1 : -1;
}
