// The real-time clock (/dev/rtc) and the watchdog (/dev/watchdog) of the bench board. The host's
// RTC and watchdog are never opened: these models stand behind the device paths under the root.
//
// The RTC keeps a clock of its own that runs on the platform's monotonic clock (so the test clock
// moves it too); it starts from ROOT/var/lib/bench/rtc (seconds since the epoch, UTC, rewritten at
// every set) or, when that file is missing, from the host's wall clock. Every read and set is
// logged in rtc.log ("read SECONDS", "set SECONDS", "fail open|read|set"); the watchdog logs
// "open", "timeout SECONDS", "keepalive" and "close" in watchdog.log.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>

#include "bench/seam/bench.h"

class bench_rtc : public bench_device {
  public:
    enum fault { none = 0, fail_open = 1, fail_read = 2, fail_set = 4 };

    int open_fd(int flags) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void reset() override;

    // The time the clock shows now.
    time_t now();
    // Sets the clock (as the battery-backed chip would keep it).
    void set(time_t seconds);
    // Faults (a mask of `fault`); also taken from ROOT/var/lib/bench/rtc-fail ("open", "read", "set").
    void set_faults(int mask);
    int sets();

  private:
    bool faulty(fault f);
    void load();
    std::mutex lock_;
    bool loaded_ = false;
    time_t base_ = 0;         // clock reading at mono_base_
    uint64_t mono_base_ = 0;  // platform monotonic microseconds
    int faults_ = none;
    int sets_ = 0;
};

class bench_watchdog : public bench_device {
  public:
    int open_fd(int flags) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    ssize_t write(int fd, const void* buf, size_t count) override;
    void closed(int fd) override;
    void reset() override;
    // The last time-out set, 0 when none.
    int timeout();

  private:
    std::mutex lock_;
    int timeout_ = 0;
};

std::shared_ptr<bench_rtc> bench_rtc_get();
std::shared_ptr<bench_watchdog> bench_watchdog_get();
