// measure_format: measurement values of a channel and their texts.
#include "records/measure_format.h"

#include <cstdio>

#include "core/channel.h"
#include "core/config.h"
#include "records/profile_store.h"

int display_units = 0;
const char* const level_unit_names[3] = {"dBµV", "dBmV", "dBm"};

const char* measured_channel_name(const channel_record& channel) {
    return config.mode == MODE_FREQUENCY ? "" : channel.name;
}

namespace {

int unit_index() {
    return units_index(display_units);
}

// One formatter per index: writes the value text and returns the unit text.
using index_format = const char* (*)(char* text, int value, const channel_record& channel);

const char* level(char* text, int value, const channel_record&) {
    format_level(text, value, level_unit_offsets.working[unit_index()]);
    return level_unit_names[unit_index()];
}
// A formatter of the value alone, with a fixed unit text.
template <void (*Format)(char*, int)>
const char* without_unit(char* text, int value, const channel_record&) {
    Format(text, value);
    return "";
}
template <void (*Format)(char*, int)>
const char* in_db(char* text, int value, const channel_record&) {
    Format(text, value);
    return "dB";
}
// C/N and MER take their display limit from the channel.
const char* cn(char* text, int value, const channel_record& c) {
    format_cn(
        text, value,
        cn_display_limit(c.kind == CHANNEL_KIND_ANALOG ? CHANNEL_KIND_ANALOG : CHANNEL_KIND_UNCLASSIFIED,
                         c.satellite != CHANNEL_TERRESTRIAL));
    return "dB";
}
const char* mer(char* text, int value, const channel_record& c) {
    format_mer(text, value, c.standard);
    return "dB";
}

constexpr index_format va = in_db<format_va>, lm = in_db<format_lm>;
constexpr index_format ber_e6 = without_unit<format_ber_e6>, ber_e8 = without_unit<format_ber_e8>;
constexpr index_format count = without_unit<format_count>, integer = without_unit<format_int>;

const index_format kFormats[MEASURE_COUNT] = {
    level,  level,  level,  va,     cn,     mer,    lm,     ber_e8, ber_e6, ber_e6,  ber_e6,  ber_e6,  ber_e8,
    ber_e8, ber_e8, ber_e8, ber_e6, ber_e8, ber_e8, ber_e8, count,  level,  nullptr, nullptr, integer,
};

}  // namespace

void format_measure(char* value_text, char* unit_text, int value, int index, const channel_record& channel) {
    value_text[0] = '\0';
    unit_text[0] = '\0';
    if (index < 0 || index >= MEASURE_COUNT || !kFormats[index]) return;
    const char* unit = kFormats[index](value_text, value, channel);
    snprintf(unit_text, MEASURE_UNIT_SIZE, "%s", unit);
}
