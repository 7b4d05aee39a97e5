// quality_verdict: the measurement index (which value of the channel record each number names) and
// the good / marginal / bad verdict of a value against the active quality profile. Pure functions
// without state of their own; any thread (the active profile is held while a verdict is made).
#pragma once

#include "core/channel.h"

// Verdicts: drawn green, orange and red; VERDICT_NONE draws no mark.
enum quality_verdict : int {
    VERDICT_NONE = -1,
    VERDICT_GOOD = 0,
    VERDICT_MARGINAL = 1,
    VERDICT_BAD = 2,
};

// The measurement index shared by the screens, the verdicts, the formatters and the exports.
enum measure_index : int {
    MEASURE_POWER = 0,      // power of a digital channel
    MEASURE_VIDEO = 1,      // video carrier level of an analog channel
    MEASURE_AUDIO = 2,      // audio carrier level
    MEASURE_VA = 3,         // video/audio ratio
    MEASURE_CN = 4,         // C/N (digital or analog by the channel kind)
    MEASURE_MER = 5,        // MER
    MEASURE_LKM = 6,        // link margin
    MEASURE_DVBC_BER = 7,   // cable BER before correction ("PreBER" for J.83 annex B)
    MEASURE_CBER = 8,       // BER before correction
    MEASURE_CBER_A = 9,     // ISDB-T layers A, B, C: 9, 10, 11
    MEASURE_VBER = 12,      // BER after correction
    MEASURE_VBER_A = 13,    // ISDB-T layers A, B, C: 13, 14, 15
    MEASURE_LDPC_BER = 16,  // DVB-T2 / DVB-S2 before LDPC
    MEASURE_BCH_BER = 17,   // DVB-T2 / DVB-S2 before BCH
    MEASURE_J83B_BER1 = 18,
    MEASURE_J83B_BER2 = 19,  // J.83 annex B after correction ("PstBER")
    MEASURE_PKT_ERR = 20,    // errored packets
    MEASURE_VIDEO_RAW = 21,  // video carrier level, never judged
    MEASURE_ECHOES = 24,     // number of echoes, never judged
    MEASURE_COUNT = 25,
};

// The value of measurement index 0..24 of the channel: the field it names, or 0 (error ratios) or
// -1 (packet errors, echoes) while the channel is not locked; -1 for 22, 23 and any other index.
int measure_value(const channel_record& channel, int index);
// The verdict of measurement index 0..24 of the channel against the active profile; VERDICT_NONE
// before a profile is loaded, for index 24, for a value not measured yet and for the C/N of a
// terrestrial digital channel whose standard is not known yet (kStandardNotLocked); VERDICT_BAD for
// 22, 23 and unknown indices.
int measure_verdict(const channel_record& channel, int index);

// The single rules, each against the active profile (VERDICT_NONE when there is none). Values in
// tenths of a dB (levels in tenths of a dBµV); BERs packed as exponent x 100 + mantissa in tenths;
// modulation is the channel record's constellation index (0 Auto .. 5 256QAM, 6 QPSK, 7 8PSK).

// Channel power against the level mark of the standard's section.
int verdict_level(int value, channel_standard_code standard, int satellite);
// Analog video carrier level.
int verdict_video(int value);
// Analog audio carrier level (the video level window shifted by the V/A mark).
int verdict_audio(int value);
// Video/audio carrier ratio (the low tolerance at the lower limit, the high one at the upper).
int verdict_va(int value);
// C/N; a negative value -x ("more than x") is judged as x.
int verdict_cn(int value, channel_standard_code standard, int modulation, int satellite);
// MER.
int verdict_mer(int value, channel_standard_code standard, int modulation);
// Link margin: the DVB-S2 mark for standard 6, else the DVB-T2 mark.
int verdict_lm(int value, channel_standard_code standard);
// BER before correction (CBER mark) and after correction (VBER mark) of the standard's section.
int verdict_ber(int value, channel_standard_code standard);
int verdict_ber2(int value, channel_standard_code standard);
