// Bench model of the kernel's sysfs GPIO interface: writing a line number to
// /sys/class/gpio/export makes gpioN/direction ("in") and gpioN/value ("0") under the root, as the
// kernel does; writing it to unexport removes them. The line files themselves are plain files.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/seam/bench.h"
#include "platform/platform.h"

namespace {

std::string line_dir(int line) {
    return plat_path("/sys/class/gpio/gpio" + std::to_string(line));
}

// The line number a write carries, or -1.
int parse_line(const void* buf, size_t count) {
    std::string text(static_cast<const char*>(buf), count);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 4)
        return -1;
    return atoi(text.c_str());
}

std::mutex g_lock;

class gpio_export_file : public bench_device {
  public:
    explicit gpio_export_file(bool exporting) : exporting_(exporting) {}

    ssize_t write(int, const void* buf, size_t count) override {
        int line = parse_line(buf, count);
        if (line < 0) {
            errno = EINVAL;
            return -1;
        }
        std::lock_guard<std::mutex> guard(g_lock);
        const std::string dir = line_dir(line);
        struct stat st {};
        const bool exported = ::stat(dir.c_str(), &st) == 0;
        if (exporting_) {
            if (exported) {
                errno = EBUSY;
                return -1;
            }
            if (::mkdir(dir.c_str(), 0755) != 0) return -1;
            std::ofstream(dir + "/direction") << "in\n";
            std::ofstream(dir + "/value") << "0\n";
            bench_log("gpio.log", "export " + std::to_string(line));
        } else {
            if (!exported) {
                errno = EINVAL;
                return -1;
            }
            ::unlink((dir + "/direction").c_str());
            ::unlink((dir + "/value").c_str());
            ::rmdir(dir.c_str());
            bench_log("gpio.log", "unexport " + std::to_string(line));
        }
        return static_cast<ssize_t>(count);
    }

  private:
    bool exporting_;
};

}  // namespace

BENCH_BOARD_PART(gpio) {
    bench_device_register("/sys/class/gpio/export", std::make_shared<gpio_export_file>(true));
    bench_device_register("/sys/class/gpio/unexport", std::make_shared<gpio_export_file>(false));
}
