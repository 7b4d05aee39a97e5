// channel: the program-wide channel record instances.
#include "core/channel.h"

#include <cstring>

channel_record current_channel;
channel_record last_sat_channel;
channel_record last_ter_channel;

namespace {

struct instances_at_start {
    instances_at_start() { channel_instances_reset(); }
} const g_start;

}  // namespace

void channel_instances_reset() {
    current_channel = channel_record{};
    current_channel.id = 119;
    current_channel.frequency = 786000;
    std::strcpy(current_channel.name, "CH119");
    std::strcpy(current_channel.plan_name, "CCIR");
    current_channel.kind = 2;
    current_channel.symbol_rate = -1;
    current_channel.constellation = -1;

    last_sat_channel = channel_record{};
    last_sat_channel.frequency = 11000000;
    last_sat_channel.satellite = 1;

    last_ter_channel = channel_record{};
    last_ter_channel.frequency = 786000;
}
