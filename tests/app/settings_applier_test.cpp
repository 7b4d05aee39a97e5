// The settings applier driven through the configuration record as the keys and the remote side
// leave it: each change acts once, in the applier's order, and callers on three threads never act
// on one change twice; the plan and profile reloads.
#include "app/settings_applier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <latch>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <cstring>
#include "app/startup_steps.h"
#include "app/tuning_steps.h"
#include "app/zone_language.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/gui_lock.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "core/versions.h"
#include "frontend/lnb.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/param_controls.h"
#include "measure/screen_link.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/app/settings_fixture.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"
namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SettingsApplierTest : public SettingsTest {
  protected:
    // A terrestrial plan of three channels and two satellite plans: a Ku plan of both
    // polarisations and a C-band plan.
    void load_test_plans() {
        write_plan("Ter", false, {{474000000}, {482000000}, {490000000}, {786000000}});
        write_plan("Ku", true, {{10800000, 0}, {10900000, 1}, {11000000, 0}, {11900000, 3}});
        write_plan("Cband", true, {{3700000, 0}, {3800000, 1}});
        load_plans();
    }
    int plan_index(const char* name, int band) { return plan_index_by_name(name, band); }
    std::string gpio_value() { return read_text("/sys/class/gpio/gpio2/value"); }
};

TEST_F(SettingsApplierTest, TheFirstCallNotesAndTheSecondAppliesEveryOtherSettingOnce) {
    config.band = BAND_TERRESTRIAL;
    config.lnb_ter = SUPPLY_13V;  // 13 V restored from the stored configuration
    config.volume = 4;
    capture_stdout first;
    apply_settings();
    EXPECT_EQ(lnb_record.mode, LNB_MODE_OFF);
    EXPECT_EQ(count_of(first.text(), "Change Volume"), 0);

    capture_stdout second;
    apply_settings();
    const std::string applied = second.text();
    EXPECT_EQ(lnb_record.mode, LNB_MODE_13V);
    EXPECT_EQ(lnb_record.set_voltage, 130);
    EXPECT_EQ(count_of(applied, "Change Volume"), 1);
    // DiSEqC off sends the command of the second port once.
    EXPECT_EQ(count_of(applied, "Send DiSEqC B"), 1) << applied;

    capture_stdout third;
    apply_settings();
    EXPECT_EQ(third.text().find("Change Volume"), std::string::npos);
    EXPECT_EQ(third.text().find("Send DiSEqC"), std::string::npos);
}

TEST_F(SettingsApplierTest, TheStartAppliesItsStateWholeSoThatAChangeRightAfterItActsAlone) {
    load_test_plans();
    config.band = BAND_TERRESTRIAL;
    config.lnb_ter = SUPPLY_OFF;
    config.lnb_sat = SUPPLY_OFF;
    apply_settings_at_start();
    // A remote command right after the start: the satellite band with its supply on Auto, DiSEqC Off.
    // The supply goes on and nothing more: the start's DiSEqC Off (the command for the second port)
    // belongs to the start, when the supply was off, not to this change with the supply up.
    config.band = BAND_SATELLITE;
    config.lnb_sat = SUPPLY_AUTO;
    capture_stdout out;
    apply_settings();
    EXPECT_EQ(lnb_record.mode, LNB_MODE_AUTO);
    EXPECT_EQ(count_of(out.text(), "Send DiSEqC"), 0) << out.text();
}

TEST_F(SettingsApplierTest, ABandChangeAndBackReturnsToTheRememberedChannelAndKeepsEachSlotsUnit) {
    load_test_plans();
    config.band = BAND_TERRESTRIAL;
    config.plan = plan_index("Ter", 0);
    plan_set_current(config.plan);
    channel_set_current(1);
    apply_twice();

    config.band = BAND_SATELLITE;
    config.sat_plan = plan_index("Ku", 1);
    apply_settings();
    EXPECT_EQ(current_channel.satellite, CHANNEL_SATELLITE);
    EXPECT_GE(current_channel.frequency, 10700000u);
    // The slot left is the terrestrial one: it keeps 482 MHz in Hz and says so.
    EXPECT_EQ(last_ter_channel.frequency, 482000000u);
    EXPECT_EQ(last_ter_channel.satellite, CHANNEL_TERRESTRIAL);
    EXPECT_EQ(config.ter_frequency, 482000000u);
    const uint32_t satellite_frequency = current_channel.frequency;

    config.band = BAND_TERRESTRIAL;
    apply_settings();
    EXPECT_EQ(current_channel.frequency, 482000000u);
    EXPECT_EQ(current_channel.satellite, CHANNEL_TERRESTRIAL);
    EXPECT_EQ(last_sat_channel.satellite, CHANNEL_SATELLITE);
    EXPECT_EQ(last_sat_channel.frequency, satellite_frequency);
    EXPECT_EQ(config.sat_frequency, satellite_frequency);
}

// The offset a measurement thread hands to the levels is one the applier kept in range.
TEST_F(SettingsApplierTest, ALevelOffsetAboveThirtyDecibelsBecomesZero) {
    apply_twice();
    const struct {
        int32_t stored, kept;
    } cases[] = {{0, 0}, {12, 12}, {kLevelOffsetMax, kLevelOffsetMax}, {kLevelOffsetMax + 1, 0}, {65535, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        config.tpo_offset = c.stored;
        apply_settings();
        EXPECT_EQ(config.tpo_offset, c.kept);
    }
}

// The Echoes screen measures terrestrial channels only: a pass for it leaves the satellite band,
// which the applier applies at once (the current channel is the terrestrial slot's again). The
// Satellite Test measures satellite channels only: a pass for it enters the satellite band likewise.
TEST_F(SettingsApplierTest, APassForAWindowSetsAndAppliesTheBandTheWindowCallsFor) {
    load_test_plans();
    const struct {
        int window;
        config_band_code band, band_after;
    } cases[] = {
        {WINDOW_ECHOES, BAND_SATELLITE, BAND_TERRESTRIAL},
        {WINDOW_ECHOES, BAND_TERRESTRIAL, BAND_TERRESTRIAL},
        {WINDOW_SATELLITE_TEST, BAND_TERRESTRIAL, BAND_SATELLITE},
        {WINDOW_SATELLITE_TEST, BAND_SATELLITE, BAND_SATELLITE},
        {WINDOW_SPECTRUM, BAND_SATELLITE, BAND_SATELLITE},
        {WINDOW_SPECTRUM, BAND_TERRESTRIAL, BAND_TERRESTRIAL},
        {WINDOW_CONSTELLATION, BAND_SATELLITE, BAND_SATELLITE},
        {WINDOW_SYSTEM_SCAN, BAND_TERRESTRIAL, BAND_TERRESTRIAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << ", band " << c.band);
        settings_applier_reset();
        config.band = BAND_TERRESTRIAL;
        config.plan = plan_index("Ter", 0);
        config.sat_plan = plan_index("Ku", 1);
        plan_set_current(config.plan);
        channel_set_current(1);
        apply_twice();
        config.band = c.band;
        apply_settings();
        captured_stdout([&] { apply_settings_for_window(c.window); });
        EXPECT_EQ(config.band, c.band_after);
        EXPECT_EQ(current_channel.satellite,
                  c.band_after == BAND_SATELLITE ? CHANNEL_SATELLITE : CHANNEL_TERRESTRIAL);
        ASSERT_NE(plan_store.current, nullptr);
        EXPECT_STREQ(plan_store.current->name, c.band_after == BAND_SATELLITE ? "Ku" : "Ter");
    }
}

// A pass for the Satellite Test keeps its slots within the satellite plan, the one it enters: a slot
// past the plan's end, or below its start, names the plan's last channel from then on; the slots
// past the count of channels tested, and every slot on another window, stay as they are.
TEST_F(SettingsApplierTest, APassForTheSatelliteTestNamesTheLastChannelOfItsPlanInASlotPastItsEnd) {
    load_test_plans();
    constexpr int32_t kKept = 9;  // past both plans, in a slot the pass must not touch
    const struct {
        const char* what;
        int window;
        config_band_code band;
        int32_t count;
        std::array<int32_t, 4> slots, after;
    } cases[] = {
        // Cband, the satellite plan, has two channels; Ter, the terrestrial plan, four.
        {"within the plan",
         WINDOW_SATELLITE_TEST,
         BAND_SATELLITE,
         2,
         {0, 1, kKept, kKept},
         {0, 1, kKept, kKept}},
        {"past its end", WINDOW_SATELLITE_TEST, BAND_SATELLITE, 4, {2, 15, -1, 1}, {1, 1, 1, 1}},
        {"entered from the terrestrial band",
         WINDOW_SATELLITE_TEST,
         BAND_TERRESTRIAL,
         3,
         {3, 0, 2, kKept},
         {1, 0, 1, kKept}},
        {"no slot tested", WINDOW_SATELLITE_TEST, BAND_SATELLITE, 0, {5, 5, 5, 5}, {5, 5, 5, 5}},
        {"a count past the slots", WINDOW_SATELLITE_TEST, BAND_SATELLITE, 99, {5, 0, 5, 0}, {1, 0, 1, 0}},
        {"another window", WINDOW_CHANNEL_INFO, BAND_SATELLITE, 4, {2, 15, -1, 1}, {2, 15, -1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings_applier_reset();
        config.band = BAND_TERRESTRIAL;
        config.plan = plan_index("Ter", 0);
        config.sat_plan = plan_index("Cband", 1);
        plan_set_current(config.plan);
        apply_twice();
        config.band = c.band;
        apply_settings();
        std::fill(std::begin(config.scan_channel_list), std::end(config.scan_channel_list), kKept);
        std::copy(c.slots.begin(), c.slots.end(), config.scan_channel_list);
        config.scan_channels = c.count;
        captured_stdout([&] { apply_settings_for_window(c.window); });
        EXPECT_EQ((std::array{config.scan_channel_list[0], config.scan_channel_list[1],
                              config.scan_channel_list[2], config.scan_channel_list[3]}),
                  c.after);
        // The slots past the first four are tested only with a count past them: the last channel.
        const int32_t beyond = c.window == WINDOW_SATELLITE_TEST && c.count > 4 ? 1 : kKept;
        for (size_t i = 4; i < std::size(config.scan_channel_list); ++i)
            EXPECT_EQ(config.scan_channel_list[i], beyond) << "slot " << i;
        EXPECT_EQ(config.scan_channels, c.count) << "the count is the load's to bound";
    }
}

TEST_F(SettingsApplierTest, ASatellitePlanTakesTheLnbTypeOfItsBandOnceNoListIsOpen) {
    load_test_plans();
    config.band = BAND_SATELLITE;
    config.sat_plan = plan_index("Ku", 1);
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    apply_twice();

    gui_object* list = gui_object_create("Sat. Plan", GUI_TYPE_OPTIONS, nullptr);
    gui_context.focus = list;
    config.sat_plan = plan_index("Cband", 1);
    apply_settings();
    EXPECT_EQ(code_value(config.lnb_type), 0) << "not while the plan list is open";

    gui_context.focus = nullptr;
    capture_stdout out;
    apply_settings();
    EXPECT_EQ(code_value(config.lnb_type), 1);
    EXPECT_NE(out.text().find("settings.sat_lnb_opt 1\n\n\n"), std::string::npos) << out.text();
    EXPECT_EQ(current_channel.frequency, 3800000u) << "the C-band channel nearest the Ku frequency";
    EXPECT_EQ(frequency_limits().lower, 2950000u);

    config.sat_plan = plan_index("Ku", 1);
    apply_settings();
    EXPECT_EQ(code_value(config.lnb_type), 0) << "a Ku plan leaves the C-band LNB";
    gui_object_destroy(list);
}

TEST_F(SettingsApplierTest, TheAudioCarrierFollowsTheAnalogStandardAndAnOtherCarrierMakesItOther) {
    config.analog_standard = code_from<config_analog_standard_code>(
        2);  // PAL I with a stored 4.5 MHz carrier: only noted at first
    config.audio_carrier = 0;
    apply_twice();
    EXPECT_EQ(config.audio_carrier, 0);

    config.analog_standard = ANALOG_STANDARD_FIRST;  // PAL B/G
    apply_settings();
    EXPECT_EQ(config.audio_carrier, 1);  // 5.5 MHz
    config.audio_carrier = 2;            // 6.0 MHz does not belong to PAL B/G
    apply_settings();
    EXPECT_EQ(code_value(config.analog_standard), 8);
    config.analog_standard = code_from<config_analog_standard_code>(2);  // PAL I
    apply_settings();
    EXPECT_EQ(config.audio_carrier, 2);
    config.analog_standard = ANALOG_STANDARD_OTHER;  // Other keeps any carrier
    apply_settings();
    config.audio_carrier = 3;
    apply_settings();
    EXPECT_EQ(code_value(config.analog_standard), 8);
    EXPECT_EQ(config.audio_carrier, 3);
}

TEST_F(SettingsApplierTest, EachSupplyChoiceOfABandGivesItsSupplyMode) {
    struct supply_case {
        int band, choice;
        lnb_supply_mode mode;
    };
    const supply_case kCases[] = {
        {0, 1, LNB_MODE_13V},      {0, 2, LNB_MODE_18V},  {0, 3, LNB_MODE_24V},  {0, 9, LNB_MODE_24V},
        {0, 0, LNB_MODE_OFF},      {1, 1, LNB_MODE_13V},  {1, 2, LNB_MODE_18V},  {1, 3, LNB_MODE_13V_TONE},
        {1, 4, LNB_MODE_18V_TONE}, {1, 5, LNB_MODE_AUTO}, {1, 7, LNB_MODE_AUTO}, {1, 0, LNB_MODE_OFF},
    };
    apply_twice();
    for (const supply_case& c : kCases) {
        config.band = code_from<config_band_code>(c.band);
        (c.band == 1 ? config.lnb_sat : config.lnb_ter) = code_from<config_supply_code>(c.choice);
        apply_settings();
        EXPECT_EQ(lnb_record.mode, c.mode) << "band " << c.band << " choice " << c.choice;
        const bool tone = c.mode == LNB_MODE_13V_TONE || c.mode == LNB_MODE_18V_TONE;
        EXPECT_EQ(lnb_record.tone, tone ? 1 : 0) << "band " << c.band << " choice " << c.choice;
    }
    config.diseqc = 2;
    apply_settings();
    config.lnb_sat = SUPPLY_13V;
    apply_settings();
    config.lnb_sat = SUPPLY_OFF;
    apply_settings();
    EXPECT_EQ(config.diseqc, 0) << "a satellite supply switched off leaves DiSEqC";
}

TEST_F(SettingsApplierTest, AChangedDiseqcPositionIsSentOnceWhateverThreadsApplyIt) {
    config.band = BAND_SATELLITE;
    config.lnb_sat = SUPPLY_13V;
    apply_twice();
    capture_stdout out;
    for (int round = 0; round < 20; ++round) {
        config.diseqc = 1 + round % 4;
        std::latch start(3);
        auto applier = [&](bool gui_thread) {
            start.arrive_and_wait();
            if (gui_thread) {
                gui_lock();
                apply_settings();
                gui_unlock();
            } else {
                apply_settings_from_thread();
            }
        };
        std::vector<std::thread> threads;
        threads.emplace_back(applier, true);
        threads.emplace_back(applier, false);
        threads.emplace_back(applier, false);
        for (std::thread& t : threads) t.join();
    }
    EXPECT_EQ(count_of(out.text(), "Send DiSEqC"), 20) << out.text();
}

TEST_F(SettingsApplierTest, AMultiswitchOfOneCommandSetLabelsItsBandsAndTakesItsStandard) {
    // The labels are the shared controls' rows.
    param_controls_create();
    config.band = BAND_SATELLITE;
    config.lnb_sat = SUPPLY_13V;
    apply_twice();
    config.scr_on = 1;
    apply_settings();
    ASSERT_GT(scr_count, 2);
    // Every stored multiswitch, then the built-in one, which offers every standard.
    std::vector<int> order;
    for (int i = 1; i < scr_count; ++i) order.push_back(i);
    order.push_back(0);
    for (int index : order) {
        const scr_multiswitch& m = *scr_list[index];
        config.scr_standard = 1;
        config.scr_multiswitch = index;
        capture_stdout out;
        apply_settings();
        EXPECT_EQ(scr_current, &m);
        const int expected = index == 0 ? 1 : m.standard == SCR_STANDARD_SKYUK ? 1 : 0;
        EXPECT_EQ(config.scr_standard, expected) << m.name;
        const std::string labels =
            std::string("Cambio Freqs multiswich ") + m.name + " " + std::to_string(m.band_count);
        EXPECT_NE(out.text().find(labels), std::string::npos) << out.text();
        EXPECT_EQ(ub_list_count(param_controls.slots), std::min(m.band_count, 32)) << m.name;
    }
    param_controls_destroy();
}

TEST_F(SettingsApplierTest, AntennaAimingCentresThePlanOrTheBandInItsSpan) {
    load_test_plans();
    config.band = BAND_TERRESTRIAL;
    config.mode = MODE_CHANNEL;
    config.plan = plan_index("Ter", 0);
    config.aim_antenna = 1;
    config.span = 0;
    apply_twice();
    EXPECT_EQ(config.span, 0) << "at start the aiming is only noted";

    config.aim_antenna = 0;
    apply_settings();
    config.aim_antenna = 1;  // a plan from 474 to 786 MHz
    apply_settings();
    EXPECT_EQ(config.span, 6);
    EXPECT_EQ(config.spect_reflev, 2);
    EXPECT_EQ(current_channel.frequency, 786000000u) << "the channel holding 630 MHz";

    config.aim_antenna = 2;
    apply_settings();
    EXPECT_EQ(config.span, 2);

    config.band = BAND_SATELLITE;
    config.pol_filter = POL_FILTER_ALL;
    config.sat_plan = plan_index("Ku", 1);
    apply_settings();
    config.aim_antenna = 1;
    apply_settings();
    EXPECT_EQ(config.span, 7);
    EXPECT_EQ(config.spect_reflev, 1);
}

TEST_F(SettingsApplierTest, TheVolumeDrivesTheAmplifierAndTheMixerWithinItsRange) {
    gpio_export(2, "out");
    config.volume = 0;
    apply_twice();
    EXPECT_EQ(volume_applied(), 0);
    EXPECT_EQ(gpio_value().substr(0, 1), "0");
    config.volume = 1;
    apply_settings();
    EXPECT_EQ(gpio_value().substr(0, 1), "1") << "leaving 0 switches the amplifier on";
    config.volume = 4;
    apply_settings();
    const auto audio = bench_log_lines("audio.log");
    ASSERT_FALSE(audio.empty());
    EXPECT_EQ(audio.back(), "mixer PCM 75");
    config.volume = 11;
    apply_settings();
    EXPECT_EQ(volume_applied(), 4);
    EXPECT_EQ(bench_log_lines("audio.log").size(), audio.size());
    config.volume = 10;
    apply_settings();
    EXPECT_EQ(bench_log_lines("audio.log").back(), "mixer PCM 95");
}

TEST_F(SettingsApplierTest, AProfileOutsideTheListBecomesTheFirst) {
    ASSERT_GT(profiles_load_dir(PROFILES_DIR), 1);
    apply_twice();
    for (int stored : {1, -3, 1, 99}) {
        config.qprofile = stored;
        apply_settings();
        apply_settings();
        const int expected = stored == 1 ? 1 : 0;
        EXPECT_EQ(config.qprofile, expected) << stored;
        EXPECT_EQ(profile_store.active_index, expected) << stored;
    }
}

TEST_F(SettingsApplierTest, TheLanguageTheUnitsAndTheFilterTakeEffect) {
    load_test_plans();
    config.band = BAND_SATELLITE;
    config.mode = MODE_CHANNEL;
    config.sat_plan = plan_index("Ku", 1);
    config.lnb_sat = SUPPLY_AUTO;  // automatic supply from the channel
    plan_set_current(config.sat_plan);
    apply_twice();
    ASSERT_EQ(code_value(current_channel.polarisation), 0u);

    settings_set_pending_language(LANG_GERMAN);
    config.units = UNITS_DBM;
    config.pol_filter = POL_HORIZONTAL;
    apply_settings();
    EXPECT_EQ(config.lang, LANG_GERMAN);
    EXPECT_STREQ(analog_standard_option_texts[kAnalogStandardOptions - 1], txt_other[LANG_GERMAN]);
    EXPECT_EQ(display_units, 2);
    EXPECT_EQ(code_value(current_channel.polarisation), 1u) << "the filter moves to a channel it shows";
    EXPECT_EQ(lnb_record.set_voltage, 180) << "the automatic supply follows the horizontal channel";
}

TEST_F(SettingsApplierTest, APlanReloadFollowsThePlanByNameAndKeepsAUsersLnb) {
    // A name longer than the 15 characters that the configuration keeps.
    write_plan("Ku-band-long-name", true, {{10800000, 0}, {11000000, 1}, {11900000, 3}}, PLANS_DIR);
    plans_load();
    config.band = BAND_SATELLITE;
    config.lnb_type = LNB_TYPE_OTHER;  // a user's LO on a Ku plan
    config.user_lo = 9750;
    config.pol_filter = POL_FILTER_ALL;
    config.sat_plan = plan_index("Ku-band-long-name", 1);
    plan_set_current(config.sat_plan);
    channel_set_current(1);
    apply_twice();
    const int before = config.sat_plan;
    // A new plan sorted before it renumbers the list.
    write_plan("000-First", true, {{10700000, 0}}, PLANS_DIR);
    plans_reload();
    EXPECT_EQ(plan_index("Ku-band-long-name", 1), before + 1);
    EXPECT_EQ(config.sat_plan, before + 1);
    EXPECT_STREQ(plan_store.current->name, "Ku-band-long-name");
    EXPECT_EQ(current_channel.frequency, 11000000u) << "the tuned frequency is kept";
    EXPECT_EQ(code_value(config.lnb_type), 2) << "the user's LO stays";
}

TEST_F(SettingsApplierTest, APlanReloadEndsForASatellitePlanWithoutChannels) {
    write_plan("Empty", true, {}, PLANS_DIR);
    plans_load();
    const int empty = plan_index("Empty", 1);
    if (empty < 0) GTEST_SKIP() << "the store refuses a plan without channels";
    config.band = BAND_SATELLITE;
    config.pol_filter = POL_HORIZONTAL;
    config.sat_plan = empty;
    plan_set_current(empty);
    plans_reload();  // returns: the class search stops at every class
    EXPECT_EQ(code_value(config.pol_filter), 4);
    EXPECT_EQ(config.sat_plan, plan_index("Empty", 1));
}

TEST_F(SettingsApplierTest, AProfileReloadKeepsTheActiveProfileByName) {
    profiles_load();
    ASSERT_GT(profile_store.count, 2);
    config.qprofile = 2;
    apply_twice();
    const std::string name = profile_store.active->names[0];
    profiles_reload();
    EXPECT_EQ(config.qprofile, 2);
    EXPECT_EQ(profile_store.active->names[0], name);
}

}  // namespace

// The same from a bench root with the factory stores and the shared controls.
namespace {

class SettingsApplierBenchTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        gui_context = gui_context_t{};
        config_defaults(&config);
        config.lang = LANG_ENGLISH;
        channel_instances_reset();
        lnb_reset_state();
        settings_applier_reset();
        ASSERT_GT(plans_load_dir(PLANS_DIR, &current_channel), 0);
        ASSERT_GT(profiles_load_dir(PROFILES_DIR), 0);
        config.band = BAND_TERRESTRIAL;
        config.mode = MODE_CHANNEL;
        config.plan = 0;
        config.sat_plan = plan_index_by_name("Astra19", 1);
        config.lnb_ter = config.lnb_sat = SUPPLY_OFF;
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
            channels[i].satellite = CHANNEL_SATELLITE;
            channels[i].polarisation = code_from<channel_pol_code>(i % 2);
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

TEST_F(SettingsApplierBenchTest, TheFirstCallOnlyNotesAndTheSecondApplies) {
    settings_applier_reset();
    config.units = UNITS_DBM;
    display_units = 0;
    apply_settings();
    EXPECT_EQ(display_units, 0) << "the first call applies nothing but the texts";
    apply_settings();
    EXPECT_EQ(display_units, 2);
}

TEST_F(SettingsApplierBenchTest, ABandChangeAndBackReturnsToTheRememberedChannel) {
    channel_set_current(5);
    const channel_record terrestrial = current_channel;
    config.band = BAND_SATELLITE;
    apply_settings();
    EXPECT_EQ(current_channel.satellite, CHANNEL_SATELLITE);
    EXPECT_EQ(plan_store.current, plan_store.sat_plans[config.sat_plan]);
    EXPECT_EQ(last_ter_channel.frequency, terrestrial.frequency);
    EXPECT_EQ(config.ter_frequency, terrestrial.frequency) << "the other band's channel is kept";
    EXPECT_EQ(config.sat_frequency, current_channel.frequency);
    channel_set_current(2);
    const uint32_t satellite_frequency = current_channel.frequency;

    config.band = BAND_TERRESTRIAL;
    apply_settings();
    EXPECT_EQ(current_channel.satellite, CHANNEL_TERRESTRIAL);
    EXPECT_EQ(current_channel.id, terrestrial.id);
    EXPECT_EQ(current_channel.frequency, terrestrial.frequency);
    EXPECT_EQ(last_sat_channel.frequency, satellite_frequency);
    EXPECT_EQ(last_sat_channel.satellite, CHANNEL_SATELLITE);
    EXPECT_EQ(config.sat_frequency, satellite_frequency);

    // And to the satellite channel again.
    config.band = BAND_SATELLITE;
    apply_settings();
    EXPECT_EQ(current_channel.frequency, satellite_frequency);
}

TEST_F(SettingsApplierBenchTest, APlanChangeKeepsTheFrequencyAndACBandPlanSetsItsLnb) {
    channel_set_current(10);
    const uint32_t frequency = current_channel.frequency;
    config.plan = plan_index_by_name("CCIR+LTE", 0);
    ASSERT_GE(config.plan, 0);
    apply_settings();
    EXPECT_STREQ(plan_store.current->name, "CCIR+LTE");
    EXPECT_LE(current_channel.frequency - frequency + 8000000, 16000000u) << "the nearest channel";

    const int c_band = add_user_plan("CBand", 3700000);
    ASSERT_GE(c_band, 0);
    config.band = BAND_SATELLITE;
    apply_settings();
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    config.sat_plan = c_band;
    const std::string out = captured_stdout(apply_settings);
    EXPECT_EQ(plan_store.current->band, PLAN_BAND_C);
    EXPECT_EQ(code_value(config.lnb_type), 1);
    EXPECT_NE(out.find("settings.sat_lnb_opt 1\n\n\n"), std::string::npos) << out;
    EXPECT_GE(current_channel.frequency, 2950000u);
    EXPECT_LE(current_channel.frequency, 4200000u);
}

TEST_F(SettingsApplierBenchTest, ThePlanWaitsWhileAnOptionListHasTheFocus) {
    config.band = BAND_SATELLITE;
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

TEST_F(SettingsApplierBenchTest, SupplyChoicesMapToTheirModes) {
    struct supply_case {
        int band, choice;
        lnb_supply_mode mode;
    };
    const supply_case cases[] = {
        {0, 1, LNB_MODE_13V}, {0, 3, LNB_MODE_24V},      {0, 9, LNB_MODE_24V},  // unmapped: kept
        {0, 0, LNB_MODE_OFF}, {1, 4, LNB_MODE_18V_TONE}, {1, 5, LNB_MODE_AUTO},
        {1, 2, LNB_MODE_18V}, {1, 0, LNB_MODE_OFF},
    };
    for (const auto& c : cases) {
        config.band = code_from<config_band_code>(c.band);
        (c.band ? config.lnb_sat : config.lnb_ter) = code_from<config_supply_code>(c.choice);
        apply_settings();
        EXPECT_EQ(lnb_record.mode, c.mode) << "band " << c.band << " choice " << c.choice;
    }
    // Switching the satellite supply off clears the DiSEqC position.
    config.lnb_sat = SUPPLY_18V;
    apply_settings();
    config.diseqc = 3;
    apply_settings();
    config.lnb_sat = SUPPLY_OFF;
    apply_settings();
    EXPECT_EQ(config.diseqc, 0);
}

TEST_F(SettingsApplierBenchTest, TheAnalogStandardSetsItsCarrierAndAnotherCarrierMakesItOther) {
    config.analog_standard = ANALOG_STANDARD_FIRST;  // PAL B/G, 5.5 MHz
    config.audio_carrier = 1;
    apply_settings();
    config.audio_carrier = 2;  // 6.0 MHz
    apply_settings();
    EXPECT_EQ(code_value(config.analog_standard), 8);
    config.analog_standard = code_from<config_analog_standard_code>(2);  // PAL I
    apply_settings();
    EXPECT_EQ(config.audio_carrier, 2);
    config.analog_standard = code_from<config_analog_standard_code>(3);  // PAL M
    apply_settings();
    EXPECT_EQ(config.audio_carrier, 0);
}

TEST_F(SettingsApplierBenchTest, TheProfileIndexIsKeptInsideTheListAndTheVolumeInsideItsScale) {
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

TEST_F(SettingsApplierBenchTest, AFilterThatTheChannelDoesNotPassMovesTheTuning) {
    config.band = BAND_SATELLITE;
    apply_settings();
    channel_set_current(0);
    const uint32_t first_class = current_channel.polarisation;
    config.pol_filter = first_class == 0 ? POL_HORIZONTAL : POL_VERTICAL;
    apply_settings();
    EXPECT_EQ(current_channel.polarisation, config.pol_filter);
}

}  // namespace
