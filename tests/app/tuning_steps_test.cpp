// The band limits of every band and LNB type, the clamps, and the channel and frequency steps of
// the measurement screens, driven through the configuration record as the keys and the remote side
// leave it.
#include "app/tuning_steps.h"

#include <gtest/gtest.h>

#include <set>
#include "core/channel.h"
#include "core/config.h"
#include "records/plan_store.h"
#include "tests/app/settings_fixture.h"
#include "tests/support/bench_root.h"
namespace {

class TuningStepsTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        config.user_lo = 10750;
    }
    void satellite(int lnb_type, int display, int mode, int supply, uint32_t polarisation) {
        config.band = BAND_SATELLITE;
        config.lnb_type = code_from<config_lnb_type_code>(lnb_type);
        config.sat_freq_display = code_from<config_sat_display_code>(display);
        config.mode = code_from<config_mode_code>(mode);
        config.lnb_sat = code_from<config_supply_code>(supply);
        current_channel.satellite = CHANNEL_SATELLITE;
        current_channel.polarisation = code_from<channel_pol_code>(polarisation);
    }
};

struct limits_case {
    const char* what;
    int band, lnb_type, user_lo, display, mode, supply, polarisation;
    uint32_t lower, upper;
};

const limits_case kLimits[] = {
    {"terrestrial", 0, 0, 0, 0, 0, 0, 0, 50000000, 880000000},
    {"other LO below 6 GHz (a C-band LO)", 1, 2, 5150, 1, 1, 0, 0, 2950000, 4200000},
    {"other LO above 6 GHz", 1, 2, 10750, 1, 1, 0, 0, 11700000, 12950000},
    {"C band", 1, 1, 0, 1, 1, 0, 0, 2950000, 4200000},
    {"type 5 as C band", 1, 5, 0, 0, 0, 0, 0, 2950000, 4200000},
    {"S band", 1, 4, 0, 1, 1, 0, 0, 1420000, 2670000},
    {"twin LO, IF, vertical", 1, 3, 0, 0, 1, 0, 0, 9910000, 11160000},
    {"twin LO, IF, vertical high", 1, 3, 0, 0, 1, 0, 2, 9910000, 11160000},
    {"twin LO, IF, horizontal high", 1, 3, 0, 0, 1, 0, 3, 10700000, 11950000},
    {"twin LO, real, channels", 1, 3, 0, 1, 0, 1, 0, 10700000, 11450000},
    {"twin LO, real, frequency, 13 V", 1, 3, 0, 1, 1, 1, 0, 10700000, 11110000},
    {"twin LO, real, frequency, 18 V", 1, 3, 0, 1, 1, 2, 0, 10700000, 11110000},
    {"twin LO, real, frequency, 13 V + 22 kHz", 1, 3, 0, 1, 1, 3, 0, 10700000, 11450000},
    {"universal, IF, high band", 1, 0, 0, 0, 1, 0, 3, 11550000, 12800000},
    {"universal, IF, low band", 1, 0, 0, 0, 0, 0, 1, 10700000, 11950000},
    {"universal, real, channels", 1, 0, 0, 1, 0, 4, 0, 10700000, 12800000},
    {"universal, real, frequency, 22 kHz", 1, 0, 0, 1, 1, 3, 0, 11700000, 12800000},
    {"universal, real, frequency, 18 V + 22 kHz", 1, 0, 0, 1, 1, 4, 0, 11700000, 12800000},
    {"universal, real, frequency, 13 V", 1, 0, 0, 1, 1, 1, 0, 10700000, 11700000},
    {"universal, real, frequency, auto", 1, 0, 0, 1, 1, 5, 0, 10700000, 12800000},
};

// The settings and the channel class of a case.
void set_limits_case(const limits_case& c) {
    config.band = code_from<config_band_code>(c.band);
    config.lnb_type = code_from<config_lnb_type_code>(c.lnb_type);
    config.user_lo = c.user_lo;
    config.sat_freq_display = code_from<config_sat_display_code>(c.display);
    config.mode = code_from<config_mode_code>(c.mode);
    config.lnb_sat = code_from<config_supply_code>(c.supply);
    current_channel.polarisation = code_from<channel_pol_code>(c.polarisation);
}

TEST_F(TuningStepsTest, TheLimitsFollowTheBandTheLnbTheDisplayTheModeAndTheSupply) {
    for (const limits_case& c : kLimits) {
        set_limits_case(c);
        const band_limits limits = frequency_limits();
        EXPECT_EQ(limits.lower, c.lower) << c.what;
        EXPECT_EQ(limits.upper, c.upper) << c.what;
    }
}

TEST_F(TuningStepsTest, EachClampMovesOnlyAFrequencyOutsideTheLimits) {
    struct clamp_case {
        int how;
        uint32_t from, to;
    };
    const clamp_case kCases[] = {
        {CLAMP_TO_LOWER, 900000000, 50000000},
        {CLAMP_TO_LOWER, 10000000, 50000000},
        {CLAMP_TO_UPPER, 10000000, 880000000},
        {CLAMP_TO_UPPER, 900000000, 880000000},
        {CLAMP_TO_NEAREST, 10000000, 50000000},
        {CLAMP_TO_NEAREST, 900000000, 880000000},
        {CLAMP_TO_NEAREST, 474000000, 474000000},
        {CLAMP_TO_LOWER, 474000000, 474000000},
        {3, 900000000, 900000000},
    };
    config.band = BAND_TERRESTRIAL;
    for (const clamp_case& c : kCases) {
        current_channel.frequency = c.from;
        clamp_frequency(c.how);
        EXPECT_EQ(current_channel.frequency, c.to) << "how " << c.how << " from " << c.from;
    }
}

TEST_F(TuningStepsTest, FrequencyStepsAreTheBandsStepsInsideItsLimits) {
    struct step_case {
        const char* what;
        int band, display, n;
        uint32_t from, to;
    };
    const step_case kCases[] = {
        {"three terrestrial steps", 0, 0, 3, 474000000, 474150000},
        {"past the top", 0, 0, 1, 879980000, 880000000},
        {"below the bottom", 0, 0, -1, 50020000, 50000000},
        {"down at the bottom", 0, 0, -1, 50000000, 50000000},
        {"satellite IF display", 1, 0, 1, 11000000, 11000100},
        {"satellite real display", 1, 1, 1, 11000000, 11001000},
        {"satellite real display, down", 1, 1, -2, 11000000, 10998000},
        {"other display", 1, 2, 1, 11000000, 11050000},
    };
    for (const step_case& c : kCases) {
        if (c.band == 1)
            satellite(0, c.display, 1, 0, 1);
        else
            config.band = BAND_TERRESTRIAL, config.mode = MODE_FREQUENCY;
        current_channel.frequency = c.from;
        channel_record* shown = c.n >= 0 ? frequency_step_up(c.n) : frequency_step_down(-c.n);
        EXPECT_EQ(shown, &current_channel);
        EXPECT_EQ(current_channel.frequency, c.to) << c.what;
        EXPECT_EQ(c.band == 1 ? config.sat_frequency : config.ter_frequency, c.to) << c.what;
    }
}

TEST_F(TuningStepsTest, CrossingTheKuBandSplitKeepsThePolarisation) {
    struct crossing_case {
        uint32_t from_class;
        uint32_t from, to;
        uint32_t to_class;
    };
    const crossing_case kCases[] = {
        {0, 11699500, 11700500, 2},  // vertical low to vertical high
        {1, 11699500, 11700500, 3},  // horizontal low to horizontal high
        {2, 11700500, 11699500, 0},  // and back
        {3, 11700500, 11699500, 1},
        // 11.7 GHz itself is the high band's, from either side, as the plans class it.
        {0, 11699000, 11700000, 2},
        {1, 11699000, 11700000, 3},
        {3, 11701000, 11700000, 3},
    };
    for (const crossing_case& c : kCases) {
        satellite(0, 1, 1, 0, c.from_class);
        current_channel.frequency = c.from;
        if (c.to > c.from)
            frequency_step_up(1);
        else
            frequency_step_down(1);
        EXPECT_EQ(current_channel.frequency, c.to);
        EXPECT_EQ(code_value(current_channel.polarisation), c.to_class) << "from class " << c.from_class;
    }
}

TEST_F(TuningStepsTest, ChannelStepsSkipTheChannelsOfOtherPolarisations) {
    write_plan("Mixed", true, {{10800000, 0}, {10900000, 0}, {11000000, 1}, {11100000, 0}, {11200000, 1}});
    write_plan("Ter", false, {{474000000}, {482000000}, {490000000}});
    load_plans();
    satellite(0, 1, 0, 0, 0);
    config.pol_filter = POL_HORIZONTAL;
    select(0, 0);
    frequency_step_up(1);
    EXPECT_EQ(channel_sat_index, 2);
    frequency_step_up(1);
    EXPECT_EQ(channel_sat_index, 4);
    frequency_step_up(1);  // the last of its class: it stays
    EXPECT_EQ(channel_sat_index, 4);
    frequency_step_down(1);
    EXPECT_EQ(channel_sat_index, 2);
    EXPECT_EQ(config.sat_channel, current_channel.id);
    EXPECT_EQ(config.sat_frequency, 11000000u);

    config.pol_filter = POL_HORIZONTAL_HIGH;  // no channel of the class: back to the start
    frequency_step_up(1);
    EXPECT_EQ(channel_sat_index, 2);
    config.pol_filter = POL_FILTER_ALL;
    frequency_step_up(2);
    EXPECT_EQ(channel_sat_index, 4);

    config.band = BAND_TERRESTRIAL;
    config.mode = MODE_CHANNEL;
    select(0, 0);
    frequency_step_up(2);
    EXPECT_EQ(channel_ter_index, 2);
    EXPECT_EQ(config.ter_channel, current_channel.id);
    EXPECT_EQ(config.ter_frequency, 490000000u);
    frequency_step_down(5);
    EXPECT_EQ(channel_ter_index, 0);
}

TEST_F(TuningStepsTest, AStepForgetsWhatWasMeasuredOnTheChannelBefore) {
    config.band = BAND_TERRESTRIAL;
    config.mode = MODE_FREQUENCY;
    current_channel.frequency = 474000000;
    current_channel.lock = 1;
    current_channel.mer = 300;
    current_channel.cber = 405;
    current_channel.j83b_ber1 = current_channel.j83b_ber2 = 305;
    current_channel.symbol_rate = 6900;
    current_channel.constellation = CONSTELLATION_64QAM;
    current_channel.packets_a = current_channel.packets_b = current_channel.errored_packets = 9;
    snprintf(current_channel.network_name, sizeof current_channel.network_name, "Network");
    current_channel.orbital_position = 192;
    current_channel.level = 650;
    frequency_step_up(1);
    const channel_record& c = current_channel;
    EXPECT_EQ(c.lock, 0u);
    EXPECT_EQ(c.mer, 0);
    EXPECT_EQ(c.cber, 0);
    EXPECT_EQ(c.j83b_ber1, 0);
    EXPECT_EQ(c.j83b_ber2, 0);
    EXPECT_EQ(c.symbol_rate, 0);
    EXPECT_EQ(c.constellation, CONSTELLATION_UNKNOWN);
    EXPECT_EQ(c.packets_a + c.packets_b + c.errored_packets, 0);
    EXPECT_STREQ(c.network_name, "");
    EXPECT_EQ(c.orbital_position, kOrbitalUnknown);
    EXPECT_EQ(c.level, kLevelUnmeasured) << "the level held was measured on the frequency before";
}

}  // namespace

// The same from a bench root with the factory stores and the shared controls.
namespace {

class TuningStepsBenchTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_defaults(&config);
        channel_instances_reset();
        ASSERT_GT(plans_load_dir(PLANS_DIR, &current_channel), 0);
        config.band = BAND_TERRESTRIAL;
        config.mode = MODE_FREQUENCY;
    }
    void TearDown() override {
        plan_store_clear();
        BenchRootTest::TearDown();
    }
    void satellite(int display, int lnb_type = 0) {
        config.band = BAND_SATELLITE;
        config.sat_freq_display = code_from<config_sat_display_code>(display);
        config.lnb_type = code_from<config_lnb_type_code>(lnb_type);
        config.lnb_sat = SUPPLY_OFF;
        current_channel.satellite = CHANNEL_SATELLITE;
    }
};

TEST_F(TuningStepsBenchTest, FrequencyStepsStayInsideTheTerrestrialBand) {
    current_channel.frequency = 474000000;
    frequency_step_up(3);
    EXPECT_EQ(current_channel.frequency, 474150000u);
    EXPECT_EQ(config.ter_frequency, 474150000u);
    current_channel.frequency = 879990000;
    frequency_step_up(1);
    EXPECT_EQ(current_channel.frequency, 880000000u);
    frequency_step_up(100);
    EXPECT_EQ(current_channel.frequency, 880000000u);
    current_channel.frequency = 50020000;
    frequency_step_down(1);
    EXPECT_EQ(current_channel.frequency, 50000000u);
    // Far below zero does not wrap round to the top of the band.
    current_channel.frequency = 60000000;
    frequency_step_down(5000);
    EXPECT_EQ(current_channel.frequency, 50000000u);
}

TEST_F(TuningStepsBenchTest, SatelliteStepsFollowTheFrequencyDisplay) {
    struct step_case {
        int display;
        uint32_t from, to;
    };
    for (auto [display, from, to] : {step_case{0, 11000000, 11000100}, step_case{1, 11000000, 11001000}}) {
        satellite(display);
        current_channel.polarisation = POL_HORIZONTAL;
        current_channel.frequency = from;
        frequency_step_up(1);
        EXPECT_EQ(current_channel.frequency, to) << display;
        EXPECT_EQ(config.sat_frequency, to) << display;
    }
}

TEST_F(TuningStepsBenchTest, CrossingTheKuBandEdgeKeepsThePolarisation) {
    satellite(1);
    for (uint32_t low_class : {0u, 1u}) {
        current_channel.polarisation = code_from<channel_pol_code>(low_class);
        current_channel.frequency = 11699500;
        frequency_step_up(1);
        EXPECT_EQ(code_value(current_channel.polarisation), low_class + 2);
        frequency_step_down(2);
        EXPECT_EQ(current_channel.frequency, 11698500u);
        EXPECT_EQ(code_value(current_channel.polarisation), low_class);
    }
}

TEST_F(TuningStepsBenchTest, TheLimitsFollowTheLnbTypeDisplayModeAndSupply) {
    for (const limits_case& c : kLimits) {
        set_limits_case(c);
        const band_limits limits = frequency_limits();
        EXPECT_EQ(limits.lower, c.lower) << c.what;
        EXPECT_EQ(limits.upper, c.upper) << c.what;
        current_channel.frequency = 1;
        clamp_frequency(CLAMP_TO_UPPER);
        EXPECT_EQ(current_channel.frequency, c.upper);
        clamp_frequency(CLAMP_TO_LOWER);
        EXPECT_EQ(current_channel.frequency, c.upper) << "inside: kept";
        current_channel.frequency = c.upper + 1;
        clamp_frequency(CLAMP_TO_NEAREST);
        EXPECT_EQ(current_channel.frequency, c.upper);
        current_channel.frequency = 0;
        clamp_frequency(CLAMP_TO_NEAREST);
        EXPECT_EQ(current_channel.frequency, c.lower);
        clamp_frequency(7);
        EXPECT_EQ(current_channel.frequency, c.lower);
    }
}

TEST_F(TuningStepsBenchTest, ChannelStepsSkipOtherPolarisationsAndClearTheLiveValues) {
    config.band = BAND_SATELLITE;
    config.mode = MODE_CHANNEL;
    config.sat_plan = plan_index_by_name("Astra19", 1);
    ASSERT_GE(config.sat_plan, 0);
    plan_set_current(config.sat_plan);
    config.pol_filter = POL_HORIZONTAL;  // horizontal, low band
    channel_set_current(0);
    while (current_channel.polarisation != POL_HORIZONTAL) channel_set_current(channel_sat_index + 1);
    std::set<uint32_t> classes;
    for (int i = 0; i < 3; ++i) {
        const int before = channel_sat_index;
        current_channel.lock = 1;
        current_channel.mer = 250;
        current_channel.link_margin = 42;
        current_channel.constellation = CONSTELLATION_256QAM;
        snprintf(current_channel.network_name, sizeof current_channel.network_name, "%s", "NET");
        EXPECT_EQ(frequency_step_up(1), &current_channel);
        EXPECT_GT(channel_sat_index, before);
        classes.insert(current_channel.polarisation);
        EXPECT_EQ(config.sat_channel, current_channel.id);
        EXPECT_EQ(config.sat_frequency, current_channel.frequency);
        EXPECT_EQ(current_channel.lock, 0u);
        EXPECT_EQ(current_channel.mer, 0);
        EXPECT_EQ(current_channel.link_margin, 0);
        EXPECT_EQ(current_channel.constellation, CONSTELLATION_UNKNOWN);
        EXPECT_EQ(current_channel.network_name[0], '\0');
        EXPECT_EQ(current_channel.orbital_position, kOrbitalUnknown);
    }
    EXPECT_EQ(classes, std::set<uint32_t>{1});
    // A class that no channel has: the step comes back to where it started.
    config.pol_filter = code_from<channel_pol_code>(7);
    const int start = channel_sat_index;
    frequency_step_up(2);
    EXPECT_EQ(channel_sat_index, start);

    // Terrestrial: the plan's next channels, by the step.
    config.band = BAND_TERRESTRIAL;
    plan_set_current(0);
    frequency_step_up(3);
    EXPECT_EQ(channel_ter_index, 3);
    frequency_step_down(5);
    EXPECT_EQ(channel_ter_index, 0);
    EXPECT_EQ(config.ter_channel, current_channel.id);
}

}  // namespace
