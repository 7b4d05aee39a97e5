// The measurement engine's link to the screens.
#include "measure/screen_link.h"

#include "core/refresh.h"

namespace {
screen_link_hooks g_hooks{};
}  // namespace

void screen_link_set_hooks(const screen_link_hooks& hooks) {
    g_hooks = hooks;
}

const screen_link_hooks& screen_link() {
    return g_hooks;
}

int focused_window() {
    return g_hooks.focused_window ? g_hooks.focused_window() : WINDOW_OTHER;
}

int request_focus_redraw() {
    gui_object* focus = g_hooks.focused_object ? g_hooks.focused_object() : nullptr;
    return focus ? gui_request_refresh(focus, 0) : -1;
}

bool measuring_window(int window) {
    return window == WINDOW_CHANNEL_INFO || window == WINDOW_CONSTELLATION || window == WINDOW_ECHOES ||
           window == WINDOW_MPEG;
}
