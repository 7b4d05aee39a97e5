// value_format: the texts of measured values.
#include "core/value_format.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/channel.h"

namespace {

// The magnitude of a value, also of the most negative one (whose abs() would overflow).
long long magnitude(int value) {
    return std::llabs(static_cast<long long>(value));
}

// "%d.%d" of a value in tenths with a prefix; the minus sign is kept between -1.0 and 0.
void tenths(char* text, const char* prefix, int value) {
    const char* sign = value < 0 ? "-" : "";
    const long long m = magnitude(value);
    snprintf(text, VALUE_TEXT_SIZE, "%s%s%d.%d", prefix, sign, static_cast<int>(m / 10),
             static_cast<int>(m % 10));
}

void format_ber(char* text, int value, int floor_exponent) {
    unsigned e = static_cast<unsigned char>(value / 100);
    unsigned m = static_cast<unsigned char>(value % 100);
    if (e == 0 && m == 0)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else if (e > static_cast<unsigned>(floor_exponent) ||
             (e == static_cast<unsigned>(floor_exponent) && m < 10))
        snprintf(text, VALUE_TEXT_SIZE, "<1.0E-%d", floor_exponent);
    else if (e <= 1 || (e == 2 && m > 10))
        snprintf(text, VALUE_TEXT_SIZE, ">1.0E-2");
    else
        snprintf(text, VALUE_TEXT_SIZE, "%u.%uE-%u", m / 10, m % 10, e);
}

}  // namespace

void format_level(char* text, int value, int offset_hundredths) {
    if (value == kLevelUnmeasured) {
        snprintf(text, VALUE_TEXT_SIZE, "___");
        return;
    }
    // 64 bits: a long has 32 on the device, where 10 x value overflows for a damaged value.
    long long displayed = (10LL * value - offset_hundredths) / 10;
    int upper = (12000 - offset_hundredths) / 10;
    int lower = -offset_hundredths / 10;
    if (displayed > upper)
        tenths(text, ">", upper);
    else if (displayed < lower)
        tenths(text, "<", lower);
    else
        tenths(text, "", static_cast<int>(displayed));
}

void format_va(char* text, int value) {
    if (value == kLevelUnmeasured)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else if (value > 300)
        snprintf(text, VALUE_TEXT_SIZE, ">30.0");
    else if (value < 10)
        snprintf(text, VALUE_TEXT_SIZE, "<1.0");
    else
        tenths(text, "", value);
}

int cn_display_limit(channel_kind_code channel_kind, bool satellite) {
    if (channel_kind == CHANNEL_KIND_ANALOG) return 450;
    return satellite ? 200 : 400;
}

void format_cn(char* text, int value, int limit) {
    long long a = magnitude(value);
    if (value == kLevelUnmeasured)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else if (a > limit)
        tenths(text, ">", limit);
    else if (a < 10)
        snprintf(text, VALUE_TEXT_SIZE, "<1.0");
    else if (value < 0)
        tenths(text, ">", static_cast<int>(a));
    else
        tenths(text, "", value);
}

int mer_display_limit(channel_standard_code standard) {
    if (standard == STANDARD_DVB_T || standard == STANDARD_DVB_T2 || standard == STANDARD_ISDB_T) return 350;
    if (standard == STANDARD_DVB_C || standard == STANDARD_J83B) return 380;
    return 200;
}

void format_mer(char* text, int value, channel_standard_code standard) {
    const int limit = mer_display_limit(standard);
    if (value == 0)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else if (value > limit)
        tenths(text, ">", limit);
    else if (value < 30)
        snprintf(text, VALUE_TEXT_SIZE, "<3.0");
    else
        tenths(text, "", value);
}

void format_lm(char* text, int value) {
    if (value == 0)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else if (value > 300)
        snprintf(text, VALUE_TEXT_SIZE, ">30.0");
    else if (value < -50)
        snprintf(text, VALUE_TEXT_SIZE, "<-5.0");
    else
        tenths(text, "", value);
}

void format_ber_e6(char* text, int value) {
    format_ber(text, value, 6);
}
void format_ber_e8(char* text, int value) {
    format_ber(text, value, 8);
}

void format_count(char* text, int value) {
    if (value == -1)
        snprintf(text, VALUE_TEXT_SIZE, "___");
    else
        snprintf(text, VALUE_TEXT_SIZE, "%d", value);
}

void format_int(char* text, int value) {
    format_count(text, value);
}

const char* modulation_name(int setting) {
    static constexpr const char* kNames[] = {"Auto",   "16QAM",  "32QAM", "64QAM",
                                             "128QAM", "256QAM", "QPSK",  "8PSK"};
    return setting >= 0 && setting < static_cast<int>(std::size(kNames)) ? kNames[setting] : nullptr;
}
