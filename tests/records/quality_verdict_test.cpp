// The measurement index and the quality verdicts, judged against a stored profile that the
// profile store loads. Every mark of the fixture profile differs, so a verdict that reads the
// wrong section or mark moves at least one boundary.
#include "records/quality_verdict.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/channel.h"
#include "records/measure_format.h"
#include "records/profile_store.h"
#include "tests/support/bench_root.h"

namespace {

// Marks by position: {min, max, tolerance low, tolerance high}.
constexpr quality_mark kMarks[kProfileMarks] = {
    {600, 800, 30, 40},  // 0 analog level
    {430, 0, 20, 0},     // 1 analog C/N
    {100, 200, 15, 40},  // 2 V/A
    {450, 700, 20, 30},  // 3 DVB-T level
    {250, 0, 20, 0},     // 4 DVB-T C/N
    {240, 0, 20, 0},     // 5 DVB-T MER
    {410, 310, 0, 0},    // 6 DVB-T CBER: 1.0E-4 .. 1.0E-3
    {610, 510, 0, 0},    // 7 DVB-T VBER
    {460, 710, 20, 30},  // 8 DVB-T2 level
    {260, 0, 30, 0},     // 9 DVB-T2 C/N
    {250, 0, 30, 0},     // 10 DVB-T2 MER
    {420, 320, 0, 0},    // 11 DVB-T2 CBER
    {620, 520, 0, 0},    // 12 DVB-T2 VBER
    {30, 0, 20, 0},      // 13 DVB-T2 link margin
    {470, 720, 20, 30},  // 14 DVB-C level
    {300, 0, 20, 0},     // 15 DVB-C C/N
    {320, 0, 20, 0},     // 16 DVB-C MER
    {430, 330, 0, 0},    // 17 DVB-C CBER
    {0, 0, 0, 0},        // 18 DVB-C VBER: the stored profile carries no such mark
    {480, 730, 20, 30},  // 19 DVB-S level
    {100, 0, 20, 0},     // 20 DVB-S C/N
    {110, 0, 20, 0},     // 21 DVB-S MER
    {440, 340, 0, 0},    // 22 DVB-S CBER
    {640, 540, 0, 0},    // 23 DVB-S VBER
    {490, 740, 20, 30},  // 24 DVB-S2 level
    {120, 0, 20, 0},     // 25 DVB-S2 C/N
    {130, 0, 20, 0},     // 26 DVB-S2 MER
    {450, 350, 0, 0},    // 27 DVB-S2 CBER
    {650, 550, 0, 0},    // 28 DVB-S2 VBER
    {60, 0, 10, 0},      // 29 DVB-S2 link margin
};

constexpr int G = VERDICT_GOOD, M = VERDICT_MARGINAL, B = VERDICT_BAD;

quality_profile fixture_profile(int units) {
    quality_profile p{};
    p.id = 7;
    for (int lang = 0; lang < kLanguageCount; ++lang) snprintf(p.names[lang], sizeof p.names[lang], "Test");
    p.version = 10;
    p.units = units;
    for (int i = 0; i < kProfileMarks; ++i) p.marks[i] = kMarks[i];
    return p;
}

class VerdictTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        load(fixture_profile(PROFILE_UNITS_DBUV));
    }
    void TearDown() override {
        profile_store_clear();
        level_units_apply_offset(0);
        BenchRootTest::TearDown();
    }
    // Makes the profile the only stored one and loads it as the active profile.
    void load(const quality_profile& profile) {
        mkdir(real("/tmp/profiles").c_str(), 0700);
        ASSERT_GT(profile_qpr_write("/tmp/profiles/test.qpr", &profile), 0);
        ASSERT_EQ(profiles_load_dir("/tmp/profiles"), 1);
        ASSERT_EQ(profile_get_active()->units, profile.units);
    }
    static channel_record locked(int standard, int satellite) {
        channel_record c{};
        c.kind = CHANNEL_KIND_DIGITAL;
        c.lock = 1;
        c.standard = code_from<channel_standard_code>(standard);
        c.satellite = code_from<channel_input_code>(satellite);
        c.constellation = CONSTELLATION_256QAM;  // 256QAM: no cable offset
        return c;
    }
};

// Values around a level window [lo, hi] with tolerances tl, th and the verdicts they must get.
std::vector<std::pair<int, int>> window_probes(long lo, long hi, long tl, long th) {
    return {{lo - 1, B},  {lo, M},          {lo + tl - 1, M}, {lo + tl, G},
            {hi - th, G}, {hi - th + 1, M}, {hi, M},          {hi + 1, B}};
}
// Values around a floor limit m with tolerance tl.
std::vector<std::pair<int, int>> floor_probes(long m, long tl) {
    return {{m - 1, B}, {m, M}, {m + tl - 1, M}, {m + tl, G}};
}
// Packed BERs around a mark: just below min is good, min and max marginal, above max bad.
// A zero mark (the DVB-C VBER) passes every rate with an exponent.
std::vector<std::pair<int, int>> ber_probes(const quality_mark& mark) {
    if (mark.min == 0 && mark.max == 0) return {{550, G}, {110, G}, {50, B}};
    return {{mark.min - 1, G}, {mark.min, M}, {mark.max, M}, {mark.max + 1, B}};
}

TEST_F(VerdictTest, EachStandardReadsTheMarksOfItsSection) {
    // Section first marks: analog 0, DVB-T 3, DVB-T2 8, DVB-C 14, DVB-S 19, DVB-S2 24.
    // A C/N section of -1: no C/N verdict (a terrestrial digital channel with no standard known).
    struct {
        int standard, satellite;
        int level, cn, mer, ber;
    } cases[] = {
        {1, 0, 3, 3, 3, 3},     {1, 1, 3, 3, 3, 3},     {2, 0, 8, 8, 8, 8},     {3, 0, 14, 14, 14, 14},
        {5, 1, 19, 19, 19, 19}, {5, 0, 19, 19, 19, 19}, {6, 1, 24, 24, 24, 24}, {7, 0, 3, 3, 3, 3},
        {7, 1, 19, 3, 3, 3},    {9, 0, 3, 14, 14, 3},   {9, 1, 19, 14, 14, 3},  {0, 0, 3, -1, 3, 3},
        {0, 1, 19, 19, 3, 3},   {4, 0, 3, 0, 3, 3},     {4, 1, 19, 19, 3, 3},   {10, 1, 19, 19, 3, 3},
        {-1, 0, 3, 0, 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("standard " + std::to_string(c.standard) + " satellite " + std::to_string(c.satellite));
        channel_record ch = locked(c.standard, c.satellite);
        const quality_mark& level = kMarks[c.level];
        for (auto [v, verdict] : window_probes(level.min, level.max, level.th_min, level.th_max)) {
            ch.level = v;
            EXPECT_EQ(measure_verdict(ch, MEASURE_POWER), verdict) << "level " << v;
        }
        if (c.cn < 0) {
            for (int v : {0, 100, 300, 500}) {
                ch.cn = v;
                EXPECT_EQ(measure_verdict(ch, MEASURE_CN), VERDICT_NONE) << "C/N " << v;
            }
        }
        for (auto [v, verdict] : c.cn < 0 ? std::vector<std::pair<int, int>>{}
                                          : floor_probes(kMarks[c.cn + 1].min, kMarks[c.cn + 1].th_min)) {
            ch.cn = v;
            EXPECT_EQ(measure_verdict(ch, MEASURE_CN), verdict) << "C/N " << v;
        }
        for (auto [v, verdict] : floor_probes(kMarks[c.mer + 2].min, kMarks[c.mer + 2].th_min)) {
            ch.mer = v;
            EXPECT_EQ(measure_verdict(ch, MEASURE_MER), verdict) << "MER " << v;
        }
        for (auto [v, verdict] : ber_probes(kMarks[c.ber + 3])) {
            ch.cber = v;
            EXPECT_EQ(measure_verdict(ch, MEASURE_CBER), verdict) << "CBER " << v;
        }
        for (auto [v, verdict] : ber_probes(kMarks[c.ber + 4])) {
            ch.vber = v;
            EXPECT_EQ(measure_verdict(ch, MEASURE_VBER), verdict) << "VBER " << v;
        }
    }
}

// A level not measured yet reads as missing, with no mark: neither good nor bad.
TEST_F(VerdictTest, ALevelNotMeasuredYetHasNoVerdict) {
    for (int satellite : {0, 1}) {
        channel_record ch = locked(satellite ? 6 : 1, satellite);
        ch.level = kLevelUnmeasured;
        EXPECT_EQ(measure_verdict(ch, MEASURE_POWER), VERDICT_NONE) << satellite;
        ch.lock = 0;
        EXPECT_EQ(measure_verdict(ch, MEASURE_POWER), VERDICT_NONE) << satellite;
    }
}

// A channel measured with good values, then tuned to another one: none of the values of the channel
// before is drawn or judged for it. The spectrum's values read "___" with no mark; the demodulator's
// read as for a channel that is not locked.
TEST_F(VerdictTest, AnotherChannelTunedShowsNoValueOfTheChannelBefore) {
    struct tuned_case {
        const char* what;
        channel_record measured;
        std::vector<int> unjudged;  // the indices drawn with no mark until measured
    };
    channel_record digital = locked(2, 0);
    digital.level = 600, digital.cn = 350, digital.mer = 330, digital.link_margin = 120;
    digital.ldpc_ber = 935, digital.bch_ber = 935;
    channel_record satellite = locked(6, 1);
    satellite.level = 650, satellite.cn = 180, satellite.mer = 170, satellite.link_margin = 70;
    channel_record analog = locked(0, 0);
    analog.kind = CHANNEL_KIND_ANALOG, analog.lock = 0;
    analog.analog_level = 700, analog.audio_level = 560, analog.va = 140, analog.analog_cn = 480;
    const tuned_case cases[] = {
        {"DVB-T2", digital, {MEASURE_POWER, MEASURE_CN}},
        {"DVB-S2", satellite, {MEASURE_POWER, MEASURE_CN}},
        {"analog", analog, {MEASURE_VIDEO, MEASURE_AUDIO, MEASURE_VA, MEASURE_CN}},
    };
    const int drawn_missing[] = {MEASURE_POWER, MEASURE_VIDEO, MEASURE_AUDIO,    MEASURE_VA,     MEASURE_CN,
                                 MEASURE_MER,   MEASURE_LKM,   MEASURE_LDPC_BER, MEASURE_BCH_BER};
    for (const tuned_case& c : cases) {
        channel_record ch = c.measured;
        for (int index : c.unjudged)
            ASSERT_NE(measure_verdict(ch, index), VERDICT_NONE) << c.what << " measured, index " << index;
        channel_set_frequency(ch, ch.frequency + 8000000);
        for (int index : c.unjudged)
            EXPECT_EQ(measure_verdict(ch, index), VERDICT_NONE) << c.what << ", index " << index;
        for (int index : drawn_missing) {
            char value[VALUE_TEXT_SIZE] = "", unit[MEASURE_UNIT_SIZE] = "";
            format_measure(value, unit, measure_value(ch, index), index, ch);
            EXPECT_STREQ(value, "___") << c.what << ", index " << index;
        }
    }
}

// A channel tuned after another one, measured by the spectrum before its demodulator locks on it:
// its C/N is judged by none of the channel before's limits. A terrestrial digital channel has no
// C/N verdict until the lock names its standard, a satellite one the DVB-S limits of a standard not
// known; an analog carrier detected as one, the analog limits. The lock's standard judges it then.
TEST_F(VerdictTest, AChannelsCnIsNeverJudgedByTheStandardOfTheChannelBefore) {
    struct before_lock_case {
        const char* what;
        channel_record before;   // the channel before, as last measured
        channel_kind_code kind;  // what the spectrum makes of the new channel
        int cn;                  // its C/N (the analog C/N for an analog one)
        int verdict;             // its C/N verdict until the lock
        int standard;            // the standard its lock finds (0: no lock, an analog carrier)
        int locked_verdict;      // its C/N verdict once locked
    };
    channel_record analog = locked(STANDARD_ANALOG, 0);
    analog.kind = CHANNEL_KIND_ANALOG, analog.lock = 0, analog.analog_cn = 450;
    channel_record cable = locked(STANDARD_DVB_C, 0);  // 256QAM: C/N good from 32.0 dB
    cable.cn = 350;
    channel_record dvbt = locked(STANDARD_DVB_T, 0);
    dvbt.cn = 300;
    channel_record dvbs2 = locked(STANDARD_DVB_S2, 1);  // C/N good from 14.0 dB
    dvbs2.cn = 150;
    channel_record start{};  // the record at program start: digital, nothing locked yet
    start.kind = CHANNEL_KIND_DIGITAL;
    const before_lock_case cases[] = {
        // DVB-T: good from 27.0 dB; by the analog limits bad below 43.0, by the cable ones below 30.0.
        {"DVB-T after an analog carrier", analog, CHANNEL_KIND_DIGITAL, 285, VERDICT_NONE, STANDARD_DVB_T, G},
        {"DVB-T after DVB-C", cable, CHANNEL_KIND_DIGITAL, 285, VERDICT_NONE, STANDARD_DVB_T, G},
        {"DVB-T first after the start", start, CHANNEL_KIND_DIGITAL, 285, VERDICT_NONE, STANDARD_DVB_T, G},
        // An analog carrier while the kind is still the DVB-T channel's, then detected as analog.
        {"analog after DVB-T, not classified yet", dvbt, CHANNEL_KIND_DIGITAL, 300, VERDICT_NONE, 0, 0},
        {"analog after DVB-T", dvbt, CHANNEL_KIND_ANALOG, 440, M, 0, 0},
        // DVB-S: marginal from 10.0 dB, good from 12.0 dB.
        {"DVB-S after DVB-S2", dvbs2, CHANNEL_KIND_DIGITAL, 115, M, STANDARD_DVB_S, M},
    };
    for (const before_lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        channel_record ch = c.before;
        channel_set_frequency(ch, ch.frequency + 8000000);
        ch.kind = c.kind;
        (c.kind == CHANNEL_KIND_ANALOG ? ch.analog_cn : ch.cn) = c.cn;
        EXPECT_EQ(measure_verdict(ch, MEASURE_CN), c.verdict) << "before the lock";
        if (c.standard == 0) continue;
        ch.lock = 1;
        ch.standard = code_from<channel_standard_code>(c.standard);
        EXPECT_EQ(measure_verdict(ch, MEASURE_CN), c.locked_verdict) << "locked";
    }
}

TEST_F(VerdictTest, ErrorRatioIndicesUseTheCberOrVberMark) {
    const int cber_indices[] = {7, 8, 9, 10, 11, 16, 18};
    const int vber_indices[] = {12, 13, 14, 15, 17, 19};
    channel_record ch = locked(2, 0);
    // Every error-ratio field holds the same packed value; only the mark decides.
    auto set_all = [&](int v) {
        ch.dvbc_ber = ch.cber = ch.vber = ch.ldpc_ber = ch.bch_ber = ch.j83b_ber1 = ch.j83b_ber2 = v;
        for (int l = 0; l < 3; ++l) ch.isdbt_cber[l] = ch.isdbt_vber[l] = v;
    };
    for (int index : cber_indices) {
        for (auto [v, verdict] : ber_probes(kMarks[MARK_DVBT2_CBER])) {
            set_all(v);
            EXPECT_EQ(measure_verdict(ch, index), verdict) << "index " << index << " value " << v;
        }
    }
    for (int index : vber_indices) {
        for (auto [v, verdict] : ber_probes(kMarks[MARK_DVBT2_VBER])) {
            set_all(v);
            EXPECT_EQ(measure_verdict(ch, index), verdict) << "index " << index << " value " << v;
        }
    }
    // Not locked: bad, also while the value reads 0.
    ch.lock = 0;
    set_all(0);
    for (int index = 7; index <= 19; ++index) EXPECT_EQ(measure_verdict(ch, index), B) << index;
}

TEST_F(VerdictTest, BerAgainstItsMinimumAndMaximum) {
    // DVB-T CBER mark: min 1.0E-4, max 1.0E-3.
    struct {
        int packed, verdict;
    } cases[] = {{550, G}, {910, G}, {409, G}, {410, M}, {499, M},
                 {310, M}, {311, B}, {399, B}, {210, B}, {150, B}};
    for (const auto& c : cases) EXPECT_EQ(verdict_ber(c.packed, STANDARD_DVB_T), c.verdict) << c.packed;
}

TEST_F(VerdictTest, CableLimitsMoveWithTheModulation) {
    // DVB-C C/N mark min 30.0 dB, tolerance 2.0; MER mark min 32.0, tolerance 2.0.
    struct {
        int modulation, offset;
    } cases[] = {{0, -150}, {1, -120}, {2, -90}, {3, -60}, {4, -30}, {5, 0}, {6, 0}, {7, 0}, {-1, -150}};
    for (channel_standard_code standard : {STANDARD_DVB_C, STANDARD_J83B}) {
        for (const auto& c : cases) {
            SCOPED_TRACE("standard " + std::to_string(code_value(standard)) + " modulation " +
                         std::to_string(c.modulation));
            for (auto [v, verdict] : floor_probes(300 + c.offset, 20))
                EXPECT_EQ(verdict_cn(v, standard, c.modulation, 0), verdict) << v;
            for (auto [v, verdict] : floor_probes(320 + c.offset, 20))
                EXPECT_EQ(verdict_mer(v, standard, c.modulation), verdict) << v;
        }
    }
    // 64QAM: good from 26.0 dB, marginal from 24.0 dB, bad below.
    channel_record ch = locked(3, 0);
    ch.constellation = CONSTELLATION_64QAM;
    for (auto [v, verdict] : std::vector<std::pair<int, int>>{{260, G}, {259, M}, {240, M}, {239, B}}) {
        ch.cn = v;
        EXPECT_EQ(measure_verdict(ch, MEASURE_CN), verdict) << v;
    }
    // No offset outside the cable standards.
    EXPECT_EQ(verdict_cn(250 + 20, STANDARD_DVB_T, 0, 0), G);
    EXPECT_EQ(verdict_cn(249, STANDARD_DVB_T, 0, 0), B);
}

TEST_F(VerdictTest, CnOfAnalogChannelsAndTheGreaterThanConvention) {
    channel_record ch = locked(1, 0);
    ch.cn = -250;  // "more than 25.0 dB" is judged as 25.0 dB
    EXPECT_EQ(measure_verdict(ch, MEASURE_CN), M);
    ch.cn = -270;
    EXPECT_EQ(measure_verdict(ch, MEASURE_CN), G);
    ch.cn = -249;
    EXPECT_EQ(measure_verdict(ch, MEASURE_CN), B);
    // An analog channel judges its analog C/N by the analog mark, whatever the standard.
    ch.kind = CHANNEL_KIND_ANALOG;
    ch.cn = 1000;
    for (auto [v, verdict] : floor_probes(430, 20)) {
        ch.analog_cn = v;
        EXPECT_EQ(measure_verdict(ch, MEASURE_CN), verdict) << v;
    }
    // On a satellite channel standard 0 is judged by the DVB-S mark.
    ch.satellite = CHANNEL_SATELLITE;
    ch.analog_cn = 120;
    EXPECT_EQ(measure_verdict(ch, MEASURE_CN), G);
    ch.analog_cn = 99;
    EXPECT_EQ(measure_verdict(ch, MEASURE_CN), B);
}

TEST_F(VerdictTest, AnalogCarriersAndTheirRatio) {
    channel_record ch = locked(0, 0);
    ch.kind = CHANNEL_KIND_ANALOG;
    for (auto [v, verdict] : window_probes(600, 800, 30, 40)) {
        ch.analog_level = v;
        EXPECT_EQ(measure_verdict(ch, MEASURE_VIDEO), verdict) << "video " << v;
    }
    // Audio: the lowest video level less the largest V/A up to the highest less the smallest
    // (400 .. 700), with the V/A mark's tolerances.
    for (auto [v, verdict] : window_probes(600 - 200, 800 - 100, 15, 40)) {
        ch.audio_level = v;
        EXPECT_EQ(measure_verdict(ch, MEASURE_AUDIO), verdict) << "audio " << v;
    }
    // V/A: the low tolerance narrows the lower side, the high tolerance the upper one.
    for (auto [v, verdict] : window_probes(100, 200, 15, 40)) {
        ch.va = v;
        EXPECT_EQ(measure_verdict(ch, MEASURE_VA), verdict) << "V/A " << v;
    }
    // Index 21 shows the video level and is never judged.
    ch.analog_level = -5000;
    EXPECT_EQ(measure_verdict(ch, MEASURE_VIDEO_RAW), G);
}

// With each factory profile, a carrier whose video level and V/A are good has a good sound carrier
// (the audio level is the video level less the V/A): a PAL carrier at 71.8 dBµV with V/A 13.9 dB
// among them, against the "Standard" profile.
TEST_F(VerdictTest, EveryFactoryProfileJudgesTheSoundOfAGoodCarrierGood) {
    profile_store_clear();
    ASSERT_GT(profiles_load_dir(PROFILES_DIR), 0);
    channel_record ch = locked(0, 0);
    ch.kind = CHANNEL_KIND_ANALOG;
    profile_set_active(profile_select_by_name("Standard"));
    ch.analog_level = 718, ch.va = 139, ch.audio_level = 718 - 139;
    EXPECT_EQ(measure_verdict(ch, MEASURE_VIDEO), G);
    EXPECT_EQ(measure_verdict(ch, MEASURE_VA), G);
    EXPECT_EQ(measure_verdict(ch, MEASURE_AUDIO), G) << "the sound of a good PAL carrier";
    for (int i = 0; i < profile_store.count; ++i) {
        profile_set_active(i);
        const quality_profile& p = *profile_get_active();
        int good_pairs = 0;
        for (int video = p.marks[MARK_ANALOG_LEVEL].min; video <= p.marks[MARK_ANALOG_LEVEL].max; video += 5)
            for (int va = p.marks[MARK_ANALOG_VA].min; va <= p.marks[MARK_ANALOG_VA].max; va += 5) {
                ch.analog_level = video, ch.va = va, ch.audio_level = video - va;
                if (measure_verdict(ch, MEASURE_VIDEO) != G || measure_verdict(ch, MEASURE_VA) != G) continue;
                ++good_pairs;
                EXPECT_EQ(measure_verdict(ch, MEASURE_AUDIO), G)
                    << p.names[0] << ": video " << video << ", V/A " << va;
            }
        EXPECT_GT(good_pairs, 0) << p.names[0];
        // Below the lowest video level less the largest ratio the sound is bad.
        ch.audio_level = p.marks[MARK_ANALOG_LEVEL].min - p.marks[MARK_ANALOG_VA].max - 1;
        EXPECT_EQ(measure_verdict(ch, MEASURE_AUDIO), B) << p.names[0];
    }
}

TEST_F(VerdictTest, VideoLevelBoundsBelowZeroStaySigned) {
    quality_profile p = fixture_profile(PROFILE_UNITS_DBUV);
    p.marks[MARK_ANALOG_LEVEL] = {-100, 800, 30, 40};
    load(p);
    EXPECT_EQ(verdict_video(0), G);
    EXPECT_EQ(verdict_video(-80), M);
    EXPECT_EQ(verdict_video(-101), B);
}

TEST_F(VerdictTest, LevelLimitsInTheProfileUnit) {
    quality_profile p = fixture_profile(PROFILE_UNITS_DBMV);
    p.marks[MARK_DVBT_LEVEL] = {450, 750, 10, 20};  // 45.0 .. 75.0 dBmV
    load(p);
    channel_record ch = locked(1, 0);
    for (auto [v, verdict] : window_probes(1050, 1350, 10, 20)) {
        ch.level = v;
        EXPECT_EQ(measure_verdict(ch, MEASURE_POWER), verdict) << v;
    }
    // A level offset of 2 dB moves the working offset of dBmV to 58.00 dB.
    level_units_apply_offset(2);
    EXPECT_EQ(verdict_level(1029, STANDARD_DVB_T, 0), B);
    EXPECT_EQ(verdict_level(1040, STANDARD_DVB_T, 0), G);
    // dBm: 108.75 dB truncated to 108.7.
    level_units_apply_offset(0);
    p.units = PROFILE_UNITS_DBM;
    p.marks[MARK_DVBT_LEVEL] = {-600, -300, 10, 20};
    load(p);
    for (auto [v, verdict] : window_probes(1087 - 600, 1087 - 300, 10, 20))
        EXPECT_EQ(verdict_level(v, STANDARD_DVB_T, 0), verdict) << v;
}

TEST_F(VerdictTest, LinkMarginOfDvbS2UsesItsOwnMarkAndEveryOtherTheT2Mark) {
    struct row {
        int standard;
        int min, tolerance;
    };
    for (auto [standard, min, tolerance] : {row{2, 30, 20}, row{6, 60, 10}, row{1, 30, 20}, row{5, 30, 20}}) {
        channel_record ch = locked(standard, standard >= 5);
        for (auto [v, verdict] : floor_probes(min, tolerance)) {
            ch.link_margin = v;
            EXPECT_EQ(measure_verdict(ch, MEASURE_LKM), verdict) << standard << " " << v;
        }
    }
}

TEST_F(VerdictTest, PacketsEchoesAndUnassignedIndices) {
    channel_record ch = locked(1, 0);
    ch.errored_packets = 0;
    EXPECT_EQ(measure_verdict(ch, MEASURE_PKT_ERR), G);
    ch.errored_packets = 3;
    EXPECT_EQ(measure_verdict(ch, MEASURE_PKT_ERR), B);
    ch.lock = 0;
    ch.errored_packets = 0;  // unlocked reads -1
    EXPECT_EQ(measure_verdict(ch, MEASURE_PKT_ERR), B);
    EXPECT_EQ(measure_verdict(ch, MEASURE_ECHOES), VERDICT_NONE);
    for (int index : {22, 23, 25, 100, -1}) EXPECT_EQ(measure_verdict(ch, index), B) << index;
}

TEST_F(VerdictTest, NoProfileNoVerdict) {
    profile_store_clear();
    channel_record ch = locked(1, 0);
    EXPECT_EQ(measure_verdict(ch, MEASURE_POWER), VERDICT_NONE);
    EXPECT_EQ(verdict_cn(300, STANDARD_DVB_T, 0, 0), VERDICT_NONE);
    EXPECT_EQ(measure_verdict(ch, MEASURE_VBER), VERDICT_NONE);
}

TEST(MeasureValue, EachIndexReadsItsField) {
    channel_record c{};
    c.kind = CHANNEL_KIND_DIGITAL;
    c.level = 1000, c.analog_level = 1001, c.audio_level = 1002, c.va = 1003, c.cn = 1004, c.analog_cn = 1054;
    c.mer = 1005, c.link_margin = 1006, c.dvbc_ber = 1007, c.cber = 1008;
    c.isdbt_cber[0] = 1009, c.isdbt_cber[1] = 1010, c.isdbt_cber[2] = 1011, c.vber = 1012;
    c.isdbt_vber[0] = 1013, c.isdbt_vber[1] = 1014, c.isdbt_vber[2] = 1015, c.ldpc_ber = 1016;
    c.bch_ber = 1017, c.j83b_ber1 = 1018, c.j83b_ber2 = 1019, c.errored_packets = 1020, c.echoes = 1024;
    const int expected_locked[25] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008,
                                     1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017,
                                     1018, 1019, 1020, 1001, -1,   -1,   1024};
    const int expected_unlocked[25] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 0,  0,    0,  0,  0, 0,
                                       0,    0,    0,    0,    0,    0,    0,    -1, 1001, -1, -1, -1};
    c.lock = 1;
    for (int i = 0; i < 25; ++i) EXPECT_EQ(measure_value(c, i), expected_locked[i]) << "locked " << i;
    c.lock = 0;
    for (int i = 0; i < 25; ++i) EXPECT_EQ(measure_value(c, i), expected_unlocked[i]) << "unlocked " << i;
    EXPECT_EQ(measure_value(c, 25), -1);
    EXPECT_EQ(measure_value(c, -1), -1);
    // The C/N of a channel that is not digital is its analog C/N.
    c.kind = CHANNEL_KIND_ANALOG;
    EXPECT_EQ(measure_value(c, MEASURE_CN), 1054);
    c.kind = CHANNEL_KIND_UNCLASSIFIED;
    EXPECT_EQ(measure_value(c, MEASURE_CN), 1054);
}

}  // namespace
