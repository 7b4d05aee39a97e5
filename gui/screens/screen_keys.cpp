// screen_keys: the keys the full screens share.
#include "gui/screens/screen_keys.h"

#include <algorithm>

#include "core/config.h"

namespace {

constexpr int kChannelSteps[4] = {1, 2, 3, 5};
constexpr int kFrequencySteps[4] = {1, 10, 50, 100};

}  // namespace

int screen_open_setup(gui_object* screen) {
    gui_object* menu = screen ? screen->child : nullptr;
    if (!menu) return -1;
    menu->active = 1;
    menu->dirty = 1;
    menu->parent = screen;
    gui_set_focus(menu);
    return 0;
}

int screen_step_count(int speed) {
    const int at = std::clamp(speed, 0, 3);
    return (config.mode == MODE_CHANNEL ? kChannelSteps : kFrequencySteps)[at];
}
