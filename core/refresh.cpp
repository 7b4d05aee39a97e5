// refresh: the rate-limited redraw request.
#include "core/refresh.h"

#include <sched.h>

#include <atomic>
#include <cstdint>

#include "core/gui_lock.h"
#include "core/utils.h"

gui_object* refresh_slow_screen = nullptr;

namespace {

constexpr unsigned kDefaultRefreshMs = 150;
constexpr unsigned kSlowScreenRefreshMs = 400;

std::atomic<uint64_t> g_last_refresh_ms{0};
refresh_hooks g_hooks{};

gui_object* focus() {
    return g_hooks.focus ? g_hooks.focus() : nullptr;
}

}  // namespace

void refresh_set_hooks(const refresh_hooks& hooks) {
    g_hooks = hooks;
}

int gui_request_refresh(gui_object* window, unsigned period_ms) {
    unsigned limit = period_ms ? period_ms : kDefaultRefreshMs;
    if (refresh_slow_screen && focus() == refresh_slow_screen) limit = kSlowScreenRefreshMs;
    const uint64_t now = monotonic_ms();
    uint64_t last = g_last_refresh_ms.load();
    bool honoured = false;
    // One winner among callers that race for the same slot.
    while (now - last >= limit || now < last) {
        if (g_last_refresh_ms.compare_exchange_weak(last, now)) {
            honoured = true;
            break;
        }
    }
    if (honoured) {
        gui_lock();
        if (g_hooks.mark_dirty) g_hooks.mark_dirty(window);
        gui_signal();
        gui_unlock();
    }
    sched_yield();
    return honoured ? 1 : 0;
}

void gui_request_refresh_reset() {
    g_last_refresh_ms = 0;
}
