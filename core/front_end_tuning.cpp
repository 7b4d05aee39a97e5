// front_end_tuning: the measurement threads' reports of the front end's tuning and lock.
#include "core/front_end_tuning.h"

#include <mutex>

namespace {

std::mutex g_lock;
front_end_tuning g_state;

}  // namespace

uint32_t front_end_tuned(uint32_t channel_frequency) {
    std::lock_guard hold(g_lock);
    ++g_state.tuning;
    if (g_state.tuning == 0) g_state.tuning = 1;  // 0 stays "never tuned"
    g_state.frequency = channel_frequency;
    return g_state.tuning;
}

void front_end_locked(uint32_t tuning) {
    std::lock_guard hold(g_lock);
    g_state.locked_tuning = tuning;
}

front_end_tuning front_end_tuning_get() {
    std::lock_guard hold(g_lock);
    return g_state;
}

bool front_end_locked_on(uint32_t channel_frequency) {
    const front_end_tuning state = front_end_tuning_get();
    if (state.tuning == 0) return true;
    return state.frequency == channel_frequency && state.locked_tuning == state.tuning;
}

void front_end_tuning_reset() {
    std::lock_guard hold(g_lock);
    g_state = front_end_tuning{};
}
