// The settings applier over the bench root's plans and profiles: the first two calls, the band and
// plan changes with their slots, the LNB supply, the analog standard and its carrier, the profile
// and the volume.
#include "app/settings_applier.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/channel.h"
#include "core/config.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "frontend/lnb.h"
#include "gui/gui.h"
#include "gui/screens/param_controls.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace {

class SettingsApplierTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        gui_context = gui_context_t{};
        config_defaults(&config);
        config.lang = 0;
        channel_instances_reset();
        lnb_reset_state();
        settings_applier_reset();
        ASSERT_GT(plans_load_dir(PLANS_DIR, &current_channel), 0);
        ASSERT_GT(profiles_load_dir(PROFILES_DIR), 0);
        config.band = 0;
        config.mode = 0;
        config.plan = 0;
        config.sat_plan = plan_index_by_name("Astra19", 1);
        config.lnb_ter = config.lnb_sat = 0;
        plan_set_current(config.plan);
        apply_settings();  // the first call only notes
        apply_settings();
    }
    void TearDown() override {
        plan_store_clear();
        profile_store_clear();
        BenchRootTest::TearDown();
    }
    // A Ku or C band satellite plan of three channels stored in the user folder and loaded.
    int add_user_plan(const char* name, uint32_t first_khz) {
        plan_record plan{};
        snprintf(plan.name, sizeof plan.name, "%s", name);
        plan.flags = PLAN_FLAG_SATELLITE;
        plan.band = PLAN_BAND_UNKNOWN;  // found from the frequencies at load
        std::vector<channel_record> channels(3);
        for (size_t i = 0; i < channels.size(); ++i) {
            channels[i].id = static_cast<uint16_t>(i);
            channels[i].frequency = first_khz + static_cast<uint32_t>(i) * 40000;
            channels[i].satellite = 1;
            channels[i].polarisation = static_cast<uint32_t>(i % 2);
            snprintf(channels[i].name, sizeof channels[i].name, "C%d", static_cast<int>(i % 10));
        }
        plan.channels = channels.data();
        plan.channel_count = static_cast<uint16_t>(channels.size());
        mount_rootfs_rw();
        const std::string path = std::string(USER_PLANS_DIR) + "/00-" + name + ".dat";
        EXPECT_GT(channel_plan_save(path.c_str(), &plan, true), 0);
        EXPECT_EQ(user_plans_load_dir(USER_PLANS_DIR), 1);
        mount_rootfs_ro();
        return plan_index_by_name(name, 1);
    }
};

TEST_F(SettingsApplierTest, TheFirstCallOnlyNotesAndTheSecondApplies) {
    settings_applier_reset();
    config.units = 2;
    display_units = 0;
    apply_settings();
    EXPECT_EQ(display_units, 0) << "the first call applies nothing but the texts";
    apply_settings();
    EXPECT_EQ(display_units, 2);
}

TEST_F(SettingsApplierTest, ABandChangeAndBackReturnsToTheRememberedChannel) {
    channel_set_current(5);
    const channel_record terrestrial = current_channel;
    config.band = 1;
    apply_settings();
    EXPECT_EQ(current_channel.satellite, 1u);
    EXPECT_EQ(plan_store.current, plan_store.sat_plans[config.sat_plan]);
    EXPECT_EQ(last_ter_channel.frequency, terrestrial.frequency);
    EXPECT_EQ(config.ter_frequency, terrestrial.frequency) << "the other band's channel is kept";
    EXPECT_EQ(config.sat_frequency, current_channel.frequency);
    channel_set_current(2);
    const uint32_t satellite_frequency = current_channel.frequency;

    config.band = 0;
    apply_settings();
    EXPECT_EQ(current_channel.satellite, 0u);
    EXPECT_EQ(current_channel.id, terrestrial.id);
    EXPECT_EQ(current_channel.frequency, terrestrial.frequency);
    EXPECT_EQ(last_sat_channel.frequency, satellite_frequency);
    EXPECT_EQ(last_sat_channel.satellite, 1u);
    EXPECT_EQ(config.sat_frequency, satellite_frequency);

    // And to the satellite channel again.
    config.band = 1;
    apply_settings();
    EXPECT_EQ(current_channel.frequency, satellite_frequency);
}

TEST_F(SettingsApplierTest, APlanChangeKeepsTheFrequencyAndACBandPlanSetsItsLnb) {
    channel_set_current(10);
    const uint32_t frequency = current_channel.frequency;
    config.plan = plan_index_by_name("CCIR+LTE", 0);
    ASSERT_GE(config.plan, 0);
    apply_settings();
    EXPECT_STREQ(plan_store.current->name, "CCIR+LTE");
    EXPECT_LE(current_channel.frequency - frequency + 8000000, 16000000u) << "the nearest channel";

    const int c_band = add_user_plan("CBand", 3700000);
    ASSERT_GE(c_band, 0);
    config.band = 1;
    apply_settings();
    config.lnb_type = 0;
    config.sat_plan = c_band;
    const std::string out = captured_stdout(apply_settings);
    EXPECT_EQ(plan_store.current->band, PLAN_BAND_C);
    EXPECT_EQ(config.lnb_type, 1);
    EXPECT_NE(out.find("settings.sat_lnb_opt 1\n\n\n"), std::string::npos) << out;
    EXPECT_GE(current_channel.frequency, 2950000u);
    EXPECT_LE(current_channel.frequency, 4200000u);
}

TEST_F(SettingsApplierTest, ThePlanWaitsWhileAnOptionListHasTheFocus) {
    config.band = 1;
    apply_settings();
    gui_object* list = gui_object_create("Sat. Band", GUI_TYPE_OPTIONS, nullptr);
    gui_context.focus = list;
    const plan_record* before = plan_store.current;
    config.sat_plan = plan_index_by_name("Hotbird13", 1);
    apply_settings();
    EXPECT_EQ(plan_store.current, before);
    gui_context.focus = nullptr;
    apply_settings();
    EXPECT_STREQ(plan_store.current->name, "Hotbird13");
    gui_object_destroy(list);
}

TEST_F(SettingsApplierTest, SupplyChoicesMapToTheirModes) {
    struct supply_case {
        int band, choice, mode;
    };
    const supply_case cases[] = {
        {0, 1, LNB_MODE_13V}, {0, 3, LNB_MODE_24V},      {0, 9, LNB_MODE_24V},  // unmapped: kept
        {0, 0, LNB_MODE_OFF}, {1, 4, LNB_MODE_18V_TONE}, {1, 5, LNB_MODE_AUTO},
        {1, 2, LNB_MODE_18V}, {1, 0, LNB_MODE_OFF},
    };
    for (const auto& c : cases) {
        config.band = c.band;
        (c.band ? config.lnb_sat : config.lnb_ter) = c.choice;
        apply_settings();
        EXPECT_EQ(lnb_record.mode, c.mode) << "band " << c.band << " choice " << c.choice;
    }
    // Switching the satellite supply off clears the DiSEqC position.
    config.lnb_sat = 2;
    apply_settings();
    config.diseqc = 3;
    apply_settings();
    config.lnb_sat = 0;
    apply_settings();
    EXPECT_EQ(config.diseqc, 0);
}

TEST_F(SettingsApplierTest, TheAnalogStandardSetsItsCarrierAndAnotherCarrierMakesItOther) {
    config.analog_standard = 0;  // PAL B/G, 5.5 MHz
    config.audio_carrier = 1;
    apply_settings();
    config.audio_carrier = 2;  // 6.0 MHz
    apply_settings();
    EXPECT_EQ(config.analog_standard, 8);
    config.analog_standard = 2;  // PAL I
    apply_settings();
    EXPECT_EQ(config.audio_carrier, 2);
    config.analog_standard = 3;  // PAL M
    apply_settings();
    EXPECT_EQ(config.audio_carrier, 0);
}

TEST_F(SettingsApplierTest, TheProfileIndexIsKeptInsideTheListAndTheVolumeInsideItsScale) {
    config.qprofile = 1;
    apply_settings();
    EXPECT_EQ(profile_store.active_index, 1);
    config.qprofile = profile_store.count + 3;
    apply_settings();
    EXPECT_EQ(config.qprofile, 0);
    apply_settings();
    EXPECT_EQ(profile_store.active_index, 0);

    config.volume = 7;
    apply_settings();
    EXPECT_EQ(volume_applied(), 7);
    config.volume = 11;
    apply_settings();
    EXPECT_EQ(volume_applied(), 7);
}

TEST_F(SettingsApplierTest, AFilterThatTheChannelDoesNotPassMovesTheTuning) {
    config.band = 1;
    apply_settings();
    channel_set_current(0);
    const uint32_t first_class = current_channel.polarisation;
    config.pol_filter = first_class == 0 ? 1 : 0;
    apply_settings();
    EXPECT_EQ(static_cast<int>(current_channel.polarisation), config.pol_filter);
}

}  // namespace
