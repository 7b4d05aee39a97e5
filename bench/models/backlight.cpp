// The panel's backlight: its sysfs brightness file under the root, with every write logged in
// backlight.log as "brightness TEXT".
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench/seam/bench.h"
#include "platform/platform.h"

namespace {

constexpr const char* kBrightnessPath = "/sys/class/backlight/backlight.22/brightness";

class bench_backlight : public bench_device {
  public:
    int open_fd(int flags) override {
        return ::open(plat_path(kBrightnessPath).c_str(), (flags & (O_ACCMODE | O_TRUNC)) | O_CREAT | O_CLOEXEC, 0644);
    }
    ssize_t read(int fd, void* buf, size_t count) override { return ::read(fd, buf, count); }
    ssize_t write(int fd, const void* buf, size_t count) override {
        ssize_t n = ::write(fd, buf, count);
        if (n > 0) bench_log("backlight.log", "brightness " + std::string(static_cast<const char*>(buf), n));
        return n;
    }
};

}  // namespace

BENCH_BOARD_PART(backlight) { bench_device_register(kBrightnessPath, std::make_shared<bench_backlight>()); }
