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

// The least age of the last honoured request for a request with this period to be honoured.
unsigned limit_for(unsigned period_ms) {
    if (refresh_slow_screen && focus() == refresh_slow_screen) return kSlowScreenRefreshMs;
    return period_ms ? period_ms : kDefaultRefreshMs;
}

}  // namespace

void refresh_set_hooks(const refresh_hooks& hooks) {
    g_hooks = hooks;
}

int gui_request_refresh(gui_object* window, unsigned period_ms) {
    const unsigned limit = limit_for(period_ms);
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

unsigned gui_refresh_wait_ms(unsigned period_ms) {
    const unsigned limit = limit_for(period_ms);
    const uint64_t now = monotonic_ms();
    const uint64_t last = g_last_refresh_ms.load();
    if (now < last || now - last >= limit) return 0;
    return static_cast<unsigned>(limit - (now - last));
}

void gui_request_refresh_reset() {
    g_last_refresh_ms = 0;
}
