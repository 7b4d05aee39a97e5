// Test helper: the locked DVB-T channel the graph screens' tests and benchmarks show.
#pragma once

#include <cstdio>

#include "core/channel.h"

// A locked DVB-T channel "21" at 474 MHz with a good level, C/N and MER.
inline channel_record locked_dvbt() {
    channel_record c{};
    c.kind = CHANNEL_KIND_DIGITAL;
    c.standard = STANDARD_DVB_T;
    c.lock = 1;
    c.constellation = CONSTELLATION_64QAM;
    for (int& layer : c.isdbt_constellation) layer = -1;
    c.orbital_position = kOrbitalUnknown;
    snprintf(c.name, sizeof c.name, "%s", "21");
    c.frequency = 474000000;
    c.bandwidth = 8000000;
    c.level = 625;
    c.cn = 310;
    c.mer = 302;
    c.guard_duration = 224;
    return c;
}
