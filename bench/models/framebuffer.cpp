// Framebuffer model: /dev/fb0's global alpha and colour key calls, handed to the bench's display
// controller and logged in ROOT/var/log/bench/display.log ("alpha on 220", "alpha off",
// "colour key on 0x0000FF", "colour key off").
#include <cerrno>
#include <cstdio>
#include <memory>

#include "bench/models/display.h"
#include "bench/seam/bench.h"
#include "platform/imx_abi.h"

namespace {

constexpr const char* DEVICE_PATH = "/dev/fb0";

class bench_framebuffer : public bench_device {
  public:
    int ioctl(int, unsigned long request, void* arg) override {
        if (!arg) {
            errno = EFAULT;
            return -1;
        }
        char line[48];
        if (request == MXCFB_SET_GBL_ALPHA) {
            const auto* a = static_cast<const mxcfb_gbl_alpha*>(arg);
            if (a->alpha < 0 || a->alpha > 255) {
                errno = EINVAL;
                return -1;
            }
            bench_display_get().set_global_alpha(a->enable != 0, a->alpha);
            snprintf(line, sizeof line, a->enable ? "alpha on %d" : "alpha off", a->alpha);
        } else if (request == MXCFB_SET_CLR_KEY) {
            const auto* k = static_cast<const mxcfb_color_key*>(arg);
            bench_display_get().set_colour_key(k->enable != 0, k->color_key);
            snprintf(line, sizeof line, k->enable ? "colour key on 0x%06X" : "colour key off", k->color_key);
        } else {
            errno = ENOTTY;
            return -1;
        }
        bench_log("display.log", line);
        return 0;
    }
};

}  // namespace

BENCH_BOARD_PART(framebuffer) {
    bench_device_register(DEVICE_PATH, std::make_shared<bench_framebuffer>());
}
