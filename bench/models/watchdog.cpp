// Bench model of the board's watchdog (/dev/watchdog): once armed and no longer fed, the board
// resets when the time-out runs out, and also when the program ends with it still armed (the
// device's watchdog keeps running after its descriptor closes). A reset cuts the board's power
// (bench_power_cut: the process ends with kBenchPowerOffStatus); both show in
// ROOT/var/log/bench/watchdog.log.
#include <linux/watchdog.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bench/seam/bench.h"
#include "platform/platform.h"

namespace {

class watchdog_model : public bench_device {
  public:
    int ioctl(int, unsigned long request, void* arg) override {
        if (request == WDIOC_SETTIMEOUT && arg) {
            const int seconds = *static_cast<int*>(arg);
            bench_log("watchdog.log", "timeout " + std::to_string(seconds));
            arm(seconds);
            return 0;
        }
        if (request == WDIOC_KEEPALIVE) {
            feed();
            return 0;
        }
        return bench_device::ioctl(0, request, arg);
    }
    ssize_t write(int, const void* buf, size_t count) override {
        // The magic close character disarms it; anything else feeds it.
        if (count > 0 && static_cast<const char*>(buf)[count - 1] == 'V') {
            armed_ = false;
            bench_log("watchdog.log", "disarmed");
        } else {
            feed();
        }
        return static_cast<ssize_t>(count);
    }
    ~watchdog_model() override {
        watchdog_model* self = this;
        instance_.compare_exchange_strong(self, nullptr);
    }
    void reset() override { armed_ = false; }

  private:
    static void board_reset(const char* why) {
        bench_log("watchdog.log", std::string("reset ") + why);
        bench_power_cut("watchdog reset");
    }
    static void at_exit() {
        if (watchdog_model* dog = instance_.load(); dog && dog->armed_) board_reset("at program end");
    }
    void feed() { fed_us_ = plat_monotonic_us(); }
    void arm(int seconds) {
        timeout_us_ = static_cast<uint64_t>(seconds > 0 ? seconds : 1) * 1000000u;
        feed();
        armed_ = true;
        instance_ = this;
        std::call_once(started_, [] {
            atexit(at_exit);
            std::thread([] {
                for (;;) {
                    usleep(20000);
                    watchdog_model* dog = instance_;
                    if (dog && dog->armed_ && plat_monotonic_us() - dog->fed_us_ > dog->timeout_us_)
                        board_reset("time-out");
                }
            }).detach();
        });
    }

    std::atomic<bool> armed_{false};
    std::atomic<uint64_t> fed_us_{0};
    std::atomic<uint64_t> timeout_us_{0};
    static inline std::atomic<watchdog_model*> instance_{nullptr};
    static inline std::once_flag started_;
};

}  // namespace

BENCH_BOARD_PART(watchdog) {
    bench_device_register("/dev/watchdog", std::make_shared<watchdog_model>());
}
