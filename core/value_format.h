// value_format: the texts of measured values (levels, dB quantities, bit error ratios, counts), the
// same on the screens, in the datalog workbooks and in the exports. Pure functions; any thread.
//
// Values are in tenths (of a dB, or of a dBµV for levels); a BER is packed as exponent x 100 +
// mantissa in tenths (3.5E-4 is 435). Every text buffer holds at least VALUE_TEXT_SIZE bytes;
// "___" marks a missing value.
#pragma once

#include "core/channel.h"

constexpr int VALUE_TEXT_SIZE = 16;

// A level in tenths of a dBµV shown in a unit offset by offset_hundredths (0 dBµV, 6000 dBmV,
// 10875 dBm); clamped to the display of 0.0 .. 120.0 dBµV (">120.0", "<0.0").
void format_level(char* text, int value, int offset_hundredths);
// A value not measured yet (kLevelUnmeasured) reads "___" in format_level, format_va and format_cn.
// V/A: ">30.0", "<1.0", else the value.
void format_va(char* text, int value);
// C/N with its display limit (450 analog, 400 terrestrial, 200 satellite); a negative value -x
// means "more than x" and reads ">x".
void format_cn(char* text, int value, int limit);
// The C/N display limit of a channel kind (1 analog) and satellite flag.
int cn_display_limit(channel_kind_code channel_kind, bool satellite);
// MER with the limit of the standard.
void format_mer(char* text, int value, channel_standard_code standard);
// The MER display limit of a standard, tenths of a dB: 350 DVB-T, DVB-T2, ISDB-T; 380 DVB-C,
// J.83-B; else 200.
int mer_display_limit(channel_standard_code standard);
// Link margin: "___" for 0, ">30.0", "<-5.0", else the signed value ("-0.5").
void format_lm(char* text, int value);
// A packed BER with floor exponent 6 or 8: "___", "<1.0E-6" / "<1.0E-8", ">1.0E-2", "3.5E-4".
void format_ber_e6(char* text, int value);
void format_ber_e8(char* text, int value);
// A count or an integer: "___" for -1, else "%d".
void format_count(char* text, int value);
void format_int(char* text, int value);
// The name of a modulation setting 0..7, which are also the channel record's constellation codes:
// "Auto", "16QAM", "32QAM", "64QAM", "128QAM", "256QAM", "QPSK", "8PSK"; null beyond.
const char* modulation_name(int setting);
