#include "frontend/tuner_bridge.h"

#include <mutex>

#include "frontend/front_end.h"
#include "frontend/silabs_api.h"

namespace {
std::mutex bridge_mutex;
}  // namespace

int tuner_bridge_transfer(bool wrap, const std::function<int()>& transfer) {
    if (!wrap) return transfer();
    std::lock_guard lock(bridge_mutex);
    if (SiLabs_API_SatBridgeOn(&demod_front_end) < 0) return -1;
    int result = transfer();
    SiLabs_API_SatBridgeOff(&demod_front_end);
    return result;
}
