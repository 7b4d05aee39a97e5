// remote_tasks: the periodic log upload and update look.
#include "remote/remote_tasks.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "records/datalog_store.h"
#include "remote/update.h"

namespace {

// Lock order: g_sync_mutex is taken alone; the upload itself takes log_index_mutex inside the
// datalog store, never while g_sync_mutex is held.
std::mutex g_sync_mutex;
bool g_sync_running = false;
std::thread g_sync_thread;

long g_last_check_s = 0;  // monotonic seconds of the last look, 0 = never
std::string g_update_text;
bool g_update_found = false;

// What the upload thread needs, copied so that the configuration may change meanwhile.
struct sync_settings {
    std::string server, path, user, password;
    ~sync_settings() { std::fill(password.begin(), password.end(), '\0'); }
};

void sync_thread(sync_settings settings) {
    pthread_setname_np(pthread_self(), "log_sync_thread");
    log_remote_sync(settings.server.c_str(), settings.path.c_str(), settings.user.c_str(),
                    settings.password.c_str());
    std::lock_guard guard(g_sync_mutex);
    g_sync_running = false;
}

long monotonic_s() {
    return static_cast<long>(plat_monotonic_us() / 1000000) + 1;  // never 0
}

// The package a search would take first, found without touching anything: the first zip of the
// updates folder, else the package its version.txt names.
std::string waiting_package() {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<std::string> zips;
    for (const auto& entry : fs::directory_iterator(plat_path(kUpdatesDir), error)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0 && entry.is_regular_file(error))
            zips.push_back(name);
    }
    if (!zips.empty()) {
        std::sort(zips.begin(), zips.end());
        return std::string(kUpdatesDir) + "/" + zips.front();
    }
    const std::string descriptor = std::string(kUpdatesDir) + "/version.txt";
    FILE* file = plat_fopen(descriptor, "r");
    if (!file) return "";
    char version[64] = {}, name[64] = {};
    int fields = fscanf(file, "%63s %63s", version, name);
    fclose(file);
    if (fields != 2 || strchr(name, '/') || name[0] == '.') return "";
    std::string package = std::string(kUpdatesDir) + "/" + name;
    struct stat st {};
    return plat_stat(package, &st) == 0 ? package : "";
}

}  // namespace

int remote_log_sync_start() {
    std::lock_guard guard(g_sync_mutex);
    if (g_sync_running) return 0;
    if (g_sync_thread.joinable()) g_sync_thread.join();  // the last one has ended
    sync_settings settings{config.ftp_log_server, config.ftp_log_path, config.ftp_log_user,
                           config.ftp_log_pass};
    g_sync_running = true;
    try {
        g_sync_thread = std::thread(sync_thread, std::move(settings));
    } catch (const std::system_error&) {
        g_sync_running = false;
        return -1;
    }
    return 1;
}

bool remote_log_sync_running() {
    std::lock_guard guard(g_sync_mutex);
    return g_sync_running;
}

void remote_log_sync_join() {
    std::thread ending;
    {
        std::lock_guard guard(g_sync_mutex);
        ending = std::move(g_sync_thread);
    }
    if (ending.joinable()) ending.join();
}

int remote_update_check() {
    g_last_check_s = monotonic_s();
    printf("%s - Checking software updates\n", wall_time_text("%H:%M").c_str());
    g_update_text = waiting_package();
    g_update_found = !g_update_text.empty();
    if (g_update_found)
        printf(" New software found (%s)\n", g_update_text.c_str());
    else
        puts(" No updates found");
    return g_update_found ? 1 : 0;
}

void remote_tasks_run() {
    if (config.remote_logs != 0 && log_remote_size() > 0) remote_log_sync_start();
    if (g_last_check_s == 0 || monotonic_s() - g_last_check_s > REMOTE_UPDATE_CHECK_PERIOD_S)
        remote_update_check();
}

const char* remote_update_text() {
    return g_update_text.c_str();
}

bool remote_update_found() {
    return g_update_found;
}

void remote_tasks_reset() {
    remote_log_sync_join();
    g_last_check_s = 0;
    g_update_text.clear();
    g_update_found = false;
}
