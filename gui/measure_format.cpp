// measure_format: measurement values of a channel and their texts.
#include "gui/measure_format.h"

#include "records/profile_store.h"

#include <cstdio>
#include <cstring>

#include "core/channel.h"
#include "gui/value_format.h"

int display_units = 0;
const char* const level_unit_names[3] = {"dBµV", "dBmV", "dBm"};

namespace {

constexpr int kIndexCount = 25;
constexpr int kKindDigital = 2;
constexpr int kKindAnalog = 1;

// How an index reads the record: its field, and what an unlocked channel gives instead
// (kField: the field itself).
constexpr int kField = 0x7FFFFFFF;
struct index_source {
    int (*read)(const channel_record&);
    int unlocked;
};

const index_source kSources[kIndexCount] = {
    {[](const channel_record& c) { return c.level; }, kField},
    {[](const channel_record& c) { return c.analog_level; }, kField},
    {[](const channel_record& c) { return c.audio_level; }, kField},
    {[](const channel_record& c) { return c.va; }, kField},
    {[](const channel_record& c) { return c.kind == kKindDigital ? c.cn : c.analog_cn; }, kField},
    {[](const channel_record& c) { return c.mer; }, kField},
    {[](const channel_record& c) { return c.link_margin; }, kField},
    {[](const channel_record& c) { return c.dvbc_ber; }, 0},
    {[](const channel_record& c) { return c.cber; }, 0},
    {[](const channel_record& c) { return c.isdbt_cber[0]; }, 0},
    {[](const channel_record& c) { return c.isdbt_cber[1]; }, 0},
    {[](const channel_record& c) { return c.isdbt_cber[2]; }, 0},
    {[](const channel_record& c) { return c.vber; }, 0},
    {[](const channel_record& c) { return c.isdbt_vber[0]; }, 0},
    {[](const channel_record& c) { return c.isdbt_vber[1]; }, 0},
    {[](const channel_record& c) { return c.isdbt_vber[2]; }, 0},
    {[](const channel_record& c) { return c.ldpc_ber; }, 0},
    {[](const channel_record& c) { return c.bch_ber; }, 0},
    {[](const channel_record& c) { return c.j83b_ber1; }, 0},
    {[](const channel_record& c) { return c.j83b_ber2; }, 0},
    {[](const channel_record& c) { return static_cast<int>(c.errored_packets); }, -1},
    {[](const channel_record& c) { return c.analog_level; }, kField},
    {nullptr, -1},
    {nullptr, -1},
    {[](const channel_record& c) { return c.echoes; }, -1},
};

int unit_index() {
    return display_units >= 0 && display_units <= 2 ? display_units : 0;
}

}  // namespace

int measure_value(const channel_record& channel, int index) {
    if (index < 0 || index >= kIndexCount || !kSources[index].read) return -1;
    const index_source& source = kSources[index];
    if (channel.lock != 1 && source.unlocked != kField) return source.unlocked;
    return source.read(channel);
}

void format_measure(char* value_text, char* unit_text, int value, int index, const channel_record& channel) {
    value_text[0] = '\0';
    unit_text[0] = '\0';
    auto unit = [&](const char* text) { snprintf(unit_text, MEASURE_UNIT_SIZE, "%s", text); };
    switch (index) {
        case 0:
        case 1:
        case 2:
        case 21:
            format_level(value_text, value, level_unit_offsets.working[unit_index()]);
            snprintf(unit_text, MEASURE_UNIT_SIZE, "%s", level_unit_names[unit_index()]);
            break;
        case 3:
            format_va(value_text, value);
            unit("dB");
            break;
        case 4:
            format_cn(
                value_text, value,
                cn_display_limit(channel.kind == kKindAnalog ? 1 : channel.kind, channel.satellite != 0));
            unit("dB");
            break;
        case 5:
            format_mer(value_text, value, channel.standard);
            unit("dB");
            break;
        case 6:
            format_lm(value_text, value);
            unit("dB");
            break;
        case 8:
        case 9:
        case 10:
        case 11:
        case 16:
            format_ber_e6(value_text, value);
            break;
        case 7:
        case 12:
        case 13:
        case 14:
        case 15:
        case 17:
        case 18:
        case 19:
            format_ber_e8(value_text, value);
            break;
        case 20:
            format_count(value_text, value);
            break;
        case 24:
            format_int(value_text, value);
            break;
        default:
            break;
    }
}
