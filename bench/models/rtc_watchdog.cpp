// The bench board's real-time clock and watchdog.
#include "bench/models/rtc_watchdog.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <linux/watchdog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/platform.h"

namespace {

constexpr const char* kRtcPath = "/dev/rtc";
constexpr const char* kWatchdogPath = "/dev/watchdog";
constexpr const char* kRtcStore = "/var/lib/bench/rtc";
constexpr const char* kRtcFaultFile = "/var/lib/bench/rtc-fail";

std::string fault_file_text() {
    std::ifstream in(plat_path(kRtcFaultFile));
    std::string text, word;
    while (in >> word) text += " " + word + " ";
    return text;
}

}  // namespace

// ---- RTC ------------------------------------------------------------------------------------------

void bench_rtc::load() {
    if (loaded_) return;
    loaded_ = true;
    long long stored = 0;
    std::ifstream in(plat_path(kRtcStore));
    if (in >> stored) {
        base_ = static_cast<time_t>(stored);
    } else {
        timeval tv{};
        plat_wall_time(&tv);
        base_ = tv.tv_sec;
    }
    mono_base_ = plat_monotonic_us();
}

time_t bench_rtc::now() {
    std::lock_guard<std::mutex> guard(lock_);
    load();
    return base_ + static_cast<time_t>((plat_monotonic_us() - mono_base_) / 1000000u);
}

void bench_rtc::set(time_t seconds) {
    std::lock_guard<std::mutex> guard(lock_);
    loaded_ = true;
    base_ = seconds;
    mono_base_ = plat_monotonic_us();
    ++sets_;
    std::ofstream(plat_path(kRtcStore), std::ios::trunc) << static_cast<long long>(seconds) << "\n";
}

void bench_rtc::set_faults(int mask) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_ = mask;
}

int bench_rtc::sets() {
    std::lock_guard<std::mutex> guard(lock_);
    return sets_;
}

bool bench_rtc::faulty(fault f) {
    static const char* const names[] = {"", "open", "read", "", "set"};
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (faults_ & f) return true;
    }
    return fault_file_text().find(std::string(" ") + names[f] + " ") != std::string::npos;
}

void bench_rtc::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    loaded_ = false;
    faults_ = none;
    sets_ = 0;
}

int bench_rtc::open_fd(int flags) {
    if (faulty(fail_open)) {
        bench_log("rtc.log", "fail open");
        errno = ENODEV;
        return -1;
    }
    return bench_device::open_fd(flags);
}

int bench_rtc::ioctl(int, unsigned long request, void* arg) {
    auto* rt = static_cast<rtc_time*>(arg);
    if (request == RTC_RD_TIME) {
        if (faulty(fail_read)) {
            bench_log("rtc.log", "fail read");
            errno = EIO;
            return -1;
        }
        time_t t = now();
        tm utc{};
        gmtime_r(&t, &utc);
        *rt = {};
        rt->tm_sec = utc.tm_sec;
        rt->tm_min = utc.tm_min;
        rt->tm_hour = utc.tm_hour;
        rt->tm_mday = utc.tm_mday;
        rt->tm_mon = utc.tm_mon;
        rt->tm_year = utc.tm_year;
        rt->tm_wday = utc.tm_wday;
        rt->tm_yday = utc.tm_yday;
        bench_log("rtc.log", "read " + std::to_string(static_cast<long long>(t)));
        return 0;
    }
    if (request == RTC_SET_TIME) {
        if (faulty(fail_set)) {
            bench_log("rtc.log", "fail set");
            errno = EIO;
            return -1;
        }
        tm utc{};
        utc.tm_sec = rt->tm_sec;
        utc.tm_min = rt->tm_min;
        utc.tm_hour = rt->tm_hour;
        utc.tm_mday = rt->tm_mday;
        utc.tm_mon = rt->tm_mon;
        utc.tm_year = rt->tm_year;
        time_t t = timegm(&utc);
        set(t);
        bench_log("rtc.log", "set " + std::to_string(static_cast<long long>(t)));
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

// ---- watchdog -------------------------------------------------------------------------------------

int bench_watchdog::open_fd(int flags) {
    bench_log("watchdog.log", "open");
    return bench_device::open_fd(flags);
}

int bench_watchdog::ioctl(int, unsigned long request, void* arg) {
    if (request == WDIOC_SETTIMEOUT || request == WDIOC_GETTIMEOUT) {
        std::lock_guard<std::mutex> guard(lock_);
        if (request == WDIOC_SETTIMEOUT) {
            timeout_ = *static_cast<int*>(arg);
            bench_log("watchdog.log", "timeout " + std::to_string(timeout_));
        } else {
            *static_cast<int*>(arg) = timeout_;
        }
        return 0;
    }
    if (request == WDIOC_KEEPALIVE) {
        bench_log("watchdog.log", "keepalive");
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

ssize_t bench_watchdog::write(int, const void*, size_t count) {
    bench_log("watchdog.log", "keepalive");
    return static_cast<ssize_t>(count);
}

void bench_watchdog::closed(int) { bench_log("watchdog.log", "close"); }

void bench_watchdog::reset() {
    std::lock_guard<std::mutex> guard(lock_);
    timeout_ = 0;
}

int bench_watchdog::timeout() {
    std::lock_guard<std::mutex> guard(lock_);
    return timeout_;
}

std::shared_ptr<bench_rtc> bench_rtc_get() { return bench_device_get<bench_rtc>(kRtcPath); }
std::shared_ptr<bench_watchdog> bench_watchdog_get() { return bench_device_get<bench_watchdog>(kWatchdogPath); }

BENCH_BOARD_PART(rtc_watchdog) {
    bench_device_register(kRtcPath, std::make_shared<bench_rtc>());
    bench_device_register(kWatchdogPath, std::make_shared<bench_watchdog>());
}
