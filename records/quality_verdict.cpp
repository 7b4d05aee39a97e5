// quality_verdict: measurement values and their verdicts against the active quality profile.
#include "records/quality_verdict.h"

#include <cstdlib>
#include <memory>

#include "core/channel.h"
#include "records/profile_store.h"

namespace {

// ---- measurement values ----

// How an index reads the record: its field, and what an unlocked channel gives instead.
constexpr int kField = 0x7FFFFFFF;  // the field itself, locked or not
struct index_source {
    int (*read)(const channel_record&);
    int unlocked;
};

const index_source kSources[MEASURE_COUNT] = {
    {[](const channel_record& c) { return c.level; }, kField},
    {[](const channel_record& c) { return c.analog_level; }, kField},
    {[](const channel_record& c) { return c.audio_level; }, kField},
    {[](const channel_record& c) { return c.va; }, kField},
    {[](const channel_record& c) { return c.kind == CHANNEL_KIND_DIGITAL ? c.cn : c.analog_cn; }, kField},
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
    {[](const channel_record& c) { return c.errored_packets; }, -1},
    {[](const channel_record& c) { return c.analog_level; }, kField},
    {nullptr, -1},
    {nullptr, -1},
    {[](const channel_record& c) { return c.echoes; }, -1},
};

// ---- sections of the profile ----

// First mark of each section; a section's marks follow in the order level, C/N, MER, CBER, VBER,
// link margin (the analog section: level, C/N, V/A).
enum section : int {
    SEC_ANALOG = MARK_ANALOG_LEVEL,
    SEC_DVBT = MARK_DVBT_LEVEL,
    SEC_DVBT2 = MARK_DVBT2_LEVEL,
    SEC_DVBC = MARK_DVBC_LEVEL,
    SEC_DVBS = MARK_DVBS_LEVEL,
    SEC_DVBS2 = MARK_DVBS2_LEVEL,
};
enum mark_in_section : int { IN_LEVEL = 0, IN_CN = 1, IN_MER = 2, IN_CBER = 3, IN_VBER = 4 };

// Which section judges each measure of a standard. A level section of -1 is chosen by the
// satellite flag; cable_offset shifts the C/N and MER limits by the modulation.
struct standard_row {
    channel_standard_code standard;
    int level, cn, mer, ber;
    bool cable_offset;
};
constexpr int kBySatellite = -1;
constexpr standard_row kStandards[] = {
    {STANDARD_DVB_T, SEC_DVBT, SEC_DVBT, SEC_DVBT, SEC_DVBT, false},
    {STANDARD_DVB_T2, SEC_DVBT2, SEC_DVBT2, SEC_DVBT2, SEC_DVBT2, false},
    {STANDARD_DVB_C, SEC_DVBC, SEC_DVBC, SEC_DVBC, SEC_DVBC, true},
    {STANDARD_DVB_S, SEC_DVBS, SEC_DVBS, SEC_DVBS, SEC_DVBS, false},
    {STANDARD_DVB_S2, SEC_DVBS2, SEC_DVBS2, SEC_DVBS2, SEC_DVBS2, false},
    {STANDARD_ISDB_T, kBySatellite, SEC_DVBT, SEC_DVBT, SEC_DVBT, false},
    {STANDARD_J83B, kBySatellite, SEC_DVBC, SEC_DVBC, SEC_DVBT, true},
};

const standard_row* row_of(channel_standard_code standard) {
    for (const auto& row : kStandards)
        if (row.standard == standard) return &row;
    return nullptr;
}

int level_section(channel_standard_code standard, int satellite) {
    const standard_row* row = row_of(standard);
    if (row && row->level != kBySatellite) return row->level;
    return satellite ? SEC_DVBS : SEC_DVBT;
}
// C/N of any other standard: standard 0 on a terrestrial channel is analog; otherwise a
// satellite channel is DVB-S and a terrestrial one analog.
int cn_section(channel_standard_code standard, int satellite) {
    const standard_row* row = row_of(standard);
    if (row) return row->cn;
    return satellite ? SEC_DVBS : SEC_ANALOG;
}
int mer_section(channel_standard_code standard) {
    const standard_row* row = row_of(standard);
    return row ? row->mer : SEC_DVBT;
}
int ber_section(channel_standard_code standard) {
    const standard_row* row = row_of(standard);
    return row ? row->ber : SEC_DVBT;
}

// The cable C/N and MER limits move with the modulation (tenths of a dB), by constellation index.
constexpr int kModulationOffsets[8] = {-150, -120, -90, -60, -30, 0, 0, 0};
int modulation_offset(channel_standard_code standard, int modulation) {
    const standard_row* row = row_of(standard);
    if (!row || !row->cable_offset) return 0;
    // An unknown constellation (-1) is judged as Auto, the most lenient limit.
    if (modulation < 0 || modulation > 7) modulation = 0;
    return kModulationOffsets[modulation];
}

// The profile's level unit offset in tenths of a dB (the working offsets are hundredths).
int unit_offset(const quality_profile& profile) {
    if (profile.units != PROFILE_UNITS_DBMV && profile.units != PROFILE_UNITS_DBM) return 0;
    return level_unit_offsets.working[profile.units] / 10;
}

// ---- the rules ----

// good inside [good_low, good_high], bad outside [low, high], marginal between.
int window_verdict(long v, long low, long high, long good_low, long good_high) {
    if (good_low <= v && v <= good_high) return VERDICT_GOOD;
    if (v < low || v > high) return VERDICT_BAD;
    return VERDICT_MARGINAL;
}
// good from good_from up, bad below low, marginal between.
int floor_verdict(long v, long low, long good_from) {
    if (v >= good_from) return VERDICT_GOOD;
    if (v < low) return VERDICT_BAD;
    return VERDICT_MARGINAL;
}

int level_rule(long v, const quality_mark& mark, int off) {
    long lo = static_cast<long>(off) + mark.min, hi = static_cast<long>(off) + mark.max;
    return window_verdict(v, lo, hi, lo + mark.th_min, hi - mark.th_max);
}

// A packed BER: the exponent and the mantissa, each as a byte.
struct packed_ber {
    unsigned e, m;
};
packed_ber split_ber(int value) {
    return {static_cast<unsigned char>(value / 100), static_cast<unsigned char>(value % 100)};
}
// A larger exponent is a smaller rate; at the same exponent the mantissas compare.
int ber_rule(int value, const quality_mark& mark) {
    packed_ber v = split_ber(value), min = split_ber(mark.min), max = split_ber(mark.max);
    if (v.e > min.e || (v.e == min.e && v.m < min.m)) return VERDICT_GOOD;
    if (v.e > max.e || (v.e == max.e && v.m <= max.m)) return VERDICT_MARGINAL;
    return VERDICT_BAD;
}

// Runs a rule against the active profile; VERDICT_NONE without one.
template <class Rule>
int with_profile(Rule rule) {
    std::shared_ptr<const quality_profile> profile = profile_active_acquire();
    if (!profile) return VERDICT_NONE;
    return rule(*profile);
}

// ---- measure_verdict by index ----

using index_verdict = int (*)(const channel_record&, int index);

int judge_level(const channel_record& c, int) {
    if (c.level == kLevelUnmeasured) return VERDICT_NONE;
    return verdict_level(c.level, c.standard, static_cast<int>(c.satellite));
}
int judge_video(const channel_record& c, int) {
    if (c.analog_level == kLevelUnmeasured) return VERDICT_NONE;
    return verdict_video(c.analog_level);
}
int judge_audio(const channel_record& c, int) {
    if (c.audio_level == kLevelUnmeasured) return VERDICT_NONE;
    return verdict_audio(c.audio_level);
}
int judge_va(const channel_record& c, int) {
    if (c.va == kLevelUnmeasured) return VERDICT_NONE;
    return verdict_va(c.va);
}
int judge_cn(const channel_record& c, int) {
    int satellite = static_cast<int>(c.satellite);
    if (c.kind == CHANNEL_KIND_ANALOG) {
        if (c.analog_cn == kLevelUnmeasured) return VERDICT_NONE;
        return verdict_cn(c.analog_cn, STANDARD_ANALOG, 0, satellite);
    }
    if (c.cn == kLevelUnmeasured) return VERDICT_NONE;
    // A digital channel's standard comes with its demodulator's lock. Until then a terrestrial one has
    // none to be judged by: the limits of a standard not known are the analog ones there, another
    // kind's (a satellite one takes the DVB-S limits meanwhile).
    if (c.kind == CHANNEL_KIND_DIGITAL && c.standard == kStandardNotLocked && !satellite) return VERDICT_NONE;
    return verdict_cn(c.cn, c.standard, c.constellation, satellite);
}
int judge_mer(const channel_record& c, int) {
    return verdict_mer(c.mer, c.standard, c.constellation);
}
int judge_lm(const channel_record& c, int) {
    return verdict_lm(c.link_margin, c.standard);
}
int judge_cber(const channel_record& c, int index) {
    if (c.lock != 1) return VERDICT_BAD;
    return verdict_ber(measure_value(c, index), c.standard);
}
int judge_vber(const channel_record& c, int index) {
    if (c.lock != 1) return VERDICT_BAD;
    return verdict_ber2(measure_value(c, index), c.standard);
}
int judge_packets(const channel_record& c, int index) {
    return measure_value(c, index) == 0 ? VERDICT_GOOD : VERDICT_BAD;
}
int judge_good(const channel_record&, int) {
    return VERDICT_GOOD;
}
int judge_bad(const channel_record&, int) {
    return VERDICT_BAD;
}
int judge_none(const channel_record&, int) {
    return VERDICT_NONE;
}

const index_verdict kVerdicts[MEASURE_COUNT] = {
    judge_level, judge_video, judge_audio, judge_va,   judge_cn,   judge_mer,  judge_lm,
    judge_cber,  judge_cber,  judge_cber,  judge_cber, judge_cber, judge_vber, judge_vber,
    judge_vber,  judge_vber,  judge_cber,  judge_vber, judge_cber, judge_vber, judge_packets,
    judge_good,  judge_bad,   judge_bad,   judge_none,
};

}  // namespace

int measure_value(const channel_record& channel, int index) {
    if (index < 0 || index >= MEASURE_COUNT || !kSources[index].read) return -1;
    const index_source& source = kSources[index];
    if (channel.lock != 1 && source.unlocked != kField) return source.unlocked;
    return source.read(channel);
}

int measure_verdict(const channel_record& channel, int index) {
    if (index < 0 || index >= MEASURE_COUNT) return VERDICT_BAD;
    return kVerdicts[index](channel, index);
}

int verdict_level(int value, channel_standard_code standard, int satellite) {
    return with_profile([&](const quality_profile& p) {
        return level_rule(value, p.marks[level_section(standard, satellite) + IN_LEVEL], unit_offset(p));
    });
}

// Compared as signed numbers: the bounds of a sound profile are never negative, and a bound that
// is (a dBm profile written below 0 dBµV) must not wrap around into a huge one.
int verdict_video(int value) {
    return with_profile([&](const quality_profile& p) {
        return level_rule(value, p.marks[MARK_ANALOG_LEVEL], unit_offset(p));
    });
}

// The sound carrier lies V/A below the vision carrier: its window reaches from the lowest video
// level less the largest ratio up to the highest video level less the smallest ratio, so that a
// carrier whose video level and V/A are within their marks has its audio level within this one.
// (Pairing the lower bounds and the upper bounds instead keeps only the audio levels that suit
// every ratio: it judged a sound PAL carrier bad, and in a profile whose V/A span is as wide as its
// level span no audio level could be good at all.) The tolerances are the V/A mark's.
int verdict_audio(int value) {
    return with_profile([&](const quality_profile& p) {
        const quality_mark& video = p.marks[MARK_ANALOG_LEVEL];
        const quality_mark& va = p.marks[MARK_ANALOG_VA];
        const long lo = static_cast<long>(unit_offset(p)) + video.min - va.max;
        const long hi = static_cast<long>(unit_offset(p)) + video.max - va.min;
        return window_verdict(value, lo, hi, lo + va.th_min, hi - va.th_max);
    });
}

// The low tolerance narrows the window at its lower end and the high tolerance at its upper end,
// as for the levels: the profiles write both for V/A.
int verdict_va(int value) {
    return with_profile([&](const quality_profile& p) {
        const quality_mark& va = p.marks[MARK_ANALOG_VA];
        return window_verdict(value, va.min, va.max, static_cast<long>(va.min) + va.th_min,
                              static_cast<long>(va.max) - va.th_max);
    });
}

int verdict_cn(int value, channel_standard_code standard, int modulation, int satellite) {
    return with_profile([&](const quality_profile& p) {
        const quality_mark& mark = p.marks[cn_section(standard, satellite) + IN_CN];
        long low = static_cast<long>(mark.min) + modulation_offset(standard, modulation);
        return floor_verdict(labs(value), low, low + mark.th_min);
    });
}

int verdict_mer(int value, channel_standard_code standard, int modulation) {
    return with_profile([&](const quality_profile& p) {
        const quality_mark& mark = p.marks[mer_section(standard) + IN_MER];
        long low = static_cast<long>(mark.min) + modulation_offset(standard, modulation);
        return floor_verdict(value, low, low + mark.th_min);
    });
}

// A DVB-S2 link margin is judged against the DVB-S2 mark; every other standard's against the DVB-T2
// mark (the only other section that has one).
int verdict_lm(int value, channel_standard_code standard) {
    return with_profile([&](const quality_profile& p) {
        const quality_mark& mark = p.marks[standard == STANDARD_DVB_S2 ? MARK_DVBS2_LM : MARK_DVBT2_LM];
        return floor_verdict(value, mark.min, static_cast<long>(mark.min) + mark.th_min);
    });
}

int verdict_ber(int value, channel_standard_code standard) {
    return with_profile(
        [&](const quality_profile& p) { return ber_rule(value, p.marks[ber_section(standard) + IN_CBER]); });
}

int verdict_ber2(int value, channel_standard_code standard) {
    return with_profile(
        [&](const quality_profile& p) { return ber_rule(value, p.marks[ber_section(standard) + IN_VBER]); });
}
