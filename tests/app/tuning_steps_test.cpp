// The band limits and the channel and frequency steps over the bench root's plans.
#include "app/tuning_steps.h"

#include <gtest/gtest.h>

#include <set>

#include "core/channel.h"
#include "core/config.h"
#include "records/plan_store.h"
#include "tests/support/bench_root.h"

namespace {

class TuningStepsTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_defaults(&config);
        channel_instances_reset();
        ASSERT_GT(plans_load_dir(PLANS_DIR, &current_channel), 0);
        config.band = 0;
        config.mode = 1;
    }
    void TearDown() override {
        plan_store_clear();
        BenchRootTest::TearDown();
    }
    void satellite(int display, int lnb_type = 0) {
        config.band = 1;
        config.sat_freq_display = display;
        config.lnb_type = lnb_type;
        config.lnb_sat = 0;
        current_channel.satellite = 1;
    }
};

TEST_F(TuningStepsTest, FrequencyStepsStayInsideTheTerrestrialBand) {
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

TEST_F(TuningStepsTest, SatelliteStepsFollowTheFrequencyDisplay) {
    struct step_case {
        int display;
        uint32_t from, to;
    };
    for (auto [display, from, to] : {step_case{0, 11000000, 11000100}, step_case{1, 11000000, 11001000}}) {
        satellite(display);
        current_channel.polarisation = 1;
        current_channel.frequency = from;
        frequency_step_up(1);
        EXPECT_EQ(current_channel.frequency, to) << display;
        EXPECT_EQ(config.sat_frequency, to) << display;
    }
}

TEST_F(TuningStepsTest, CrossingTheKuBandEdgeKeepsThePolarisation) {
    satellite(1);
    for (uint32_t low_class : {0u, 1u}) {
        current_channel.polarisation = low_class;
        current_channel.frequency = 11699500;
        frequency_step_up(1);
        EXPECT_EQ(current_channel.polarisation, low_class + 2);
        frequency_step_down(2);
        EXPECT_EQ(current_channel.frequency, 11698500u);
        EXPECT_EQ(current_channel.polarisation, low_class);
    }
}

TEST_F(TuningStepsTest, TheLimitsFollowTheLnbTypeDisplayModeAndSupply) {
    struct limit_case {
        int band, lnb_type, user_lo, display, mode, supply;
        uint32_t polarisation, lower, upper;
    };
    const limit_case cases[] = {
        {0, 0, 0, 0, 1, 0, 0, 50000000, 880000000},
        {1, 2, 5150, 0, 1, 0, 0, 2950000, 4200000},     // Other, LO below 6000 MHz
        {1, 2, 10750, 0, 1, 0, 0, 11700000, 12950000},  // Other, LO of 6000 MHz or more
        {1, 1, 0, 0, 1, 0, 0, 2950000, 4200000},
        {1, 4, 0, 0, 1, 0, 0, 1420000, 2670000},
        {1, 3, 0, 0, 1, 0, 2, 9910000, 11160000},
        {1, 3, 0, 0, 1, 0, 1, 10700000, 11950000},
        {1, 3, 0, 1, 0, 0, 0, 10700000, 11450000},
        {1, 3, 0, 1, 1, 2, 0, 10700000, 11110000},
        {1, 3, 0, 1, 1, 5, 0, 10700000, 11450000},
        {1, 0, 0, 0, 1, 0, 3, 11550000, 12800000},
        {1, 0, 0, 0, 1, 0, 1, 10700000, 11950000},
        {1, 0, 0, 1, 0, 0, 0, 10700000, 12800000},
        {1, 0, 0, 1, 1, 4, 0, 11700000, 12800000},
        {1, 0, 0, 1, 1, 1, 0, 10700000, 11700000},
        {1, 0, 0, 1, 1, 5, 0, 10700000, 12800000},
    };
    for (const auto& c : cases) {
        config.band = c.band;
        config.lnb_type = c.lnb_type;
        config.user_lo = c.user_lo;
        config.sat_freq_display = c.display;
        config.mode = c.mode;
        config.lnb_sat = c.supply;
        current_channel.polarisation = c.polarisation;
        const band_limits limits = frequency_limits();
        EXPECT_EQ(limits.lower, c.lower) << "type " << c.lnb_type << " display " << c.display;
        EXPECT_EQ(limits.upper, c.upper) << "type " << c.lnb_type << " display " << c.display;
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

TEST_F(TuningStepsTest, ChannelStepsSkipOtherPolarisationsAndClearTheLiveValues) {
    config.band = 1;
    config.mode = 0;
    config.sat_plan = plan_index_by_name("Astra19", 1);
    ASSERT_GE(config.sat_plan, 0);
    plan_set_current(config.sat_plan);
    config.pol_filter = 1;  // horizontal, low band
    channel_set_current(0);
    while (current_channel.polarisation != 1) channel_set_current(channel_sat_index + 1);
    std::set<uint32_t> classes;
    for (int i = 0; i < 3; ++i) {
        const int before = channel_sat_index;
        current_channel.lock = 1;
        current_channel.mer = 250;
        current_channel.link_margin = 42;
        current_channel.constellation = 5;
        snprintf(current_channel.network_name, sizeof current_channel.network_name, "%s", "NET");
        EXPECT_EQ(frequency_step_up(1), &current_channel);
        EXPECT_GT(channel_sat_index, before);
        classes.insert(current_channel.polarisation);
        EXPECT_EQ(config.sat_channel, current_channel.id);
        EXPECT_EQ(config.sat_frequency, current_channel.frequency);
        EXPECT_EQ(current_channel.lock, 0u);
        EXPECT_EQ(current_channel.mer, 0);
        EXPECT_EQ(current_channel.link_margin, 0);
        EXPECT_EQ(current_channel.constellation, -1);
        EXPECT_EQ(current_channel.network_name[0], '\0');
        EXPECT_EQ(current_channel.orbital_position, kOrbitalUnknown);
    }
    EXPECT_EQ(classes, std::set<uint32_t>{1});
    // A class that no channel has: the step comes back to where it started.
    config.pol_filter = 7;
    const int start = channel_sat_index;
    frequency_step_up(2);
    EXPECT_EQ(channel_sat_index, start);

    // Terrestrial: the plan's next channels, by the step.
    config.band = 0;
    plan_set_current(0);
    frequency_step_up(3);
    EXPECT_EQ(channel_ter_index, 3);
    frequency_step_down(5);
    EXPECT_EQ(channel_ter_index, 0);
    EXPECT_EQ(config.ter_channel, current_channel.id);
}

}  // namespace
