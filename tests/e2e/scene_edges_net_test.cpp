// Carriers on the first and last channels of a plan, learned in the orders an installer takes: QV7
// on a bench root with an analog carrier on CCIR's first channel (E2, Band I), another in the UHF
// band and a DVB-T carrier on its last channel (CH 69), driven through the remote-control protocol
// in a private network namespace. The Learning Plan keeps the carriers of the scene as it is when
// the screen is opened: the first time, and again when the remote side comes back to it from
// another list screen after the UHF carrier has moved.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/scene_power.h"
#include "tests/support/proto_fixture.h"

namespace {

// The channels by the centre that the list screens chart them at (kHz). E2's vision carrier lies at
// 48.25 MHz, below the terrestrial tuner's 50-MHz edge; its channel's centre (50.5 MHz, where the
// tuner is put for an analog channel) lies above it.
constexpr long kE2Khz = 50500, kCh69Khz = 858000;
// The UHF channels the analog carrier moves between, by CCIR number.
constexpr int kFirstUhf = 30, kMovedUhf = 40;

long centre_khz(int uhf_channel) {
    return (uhf_channel * 8 + 306) * 1000L;
}

// The scene with the UHF analog carrier on the CCIR channel given (its vision carrier 2.75 MHz
// below the centre).
std::string scene(int uhf_channel) {
    char uhf[192];
    snprintf(uhf, sizeof uhf,
             R"({"standard": "analog", "frequency_mhz": %.2f, "level_dbuv": 70, "cn_db": 45.0,
     "va_db": 10, "sound_offset_mhz": 5.5},)",
             centre_khz(uhf_channel) / 1000.0 - 2.75);
    return std::string(R"({"name": "plan edges", "seed": 11,
  "terrestrial": {"noise_floor_dbuv": -20, "carriers": [
    {"standard": "analog", "frequency_mhz": 48.25, "level_dbuv": 70, "cn_db": 45.0, "va_db": 10,
     "sound_offset_mhz": 5.5},)") +
           uhf + R"(
    {"standard": "DVB-T", "frequency_mhz": 858, "constellation": "64QAM", "level_dbuv": 60,
     "cn_db": 30.0, "mer_db": 29.5}]}})";
}

// The learning of the 100 CCIR channels, slow under the sanitizers.
constexpr int kLearningWaitMs = 180000;

class SceneEdgesTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock: the scan's and the learning's passes wait in its time.
    SceneEdgesTest() { test_clock_ = true; }

    // The channels a list screen charts, by their frequency in kHz ("row:height:verdict:kHz|...").
    static std::set<long> charted_khz(const shown_screen& s) {
        std::set<long> out;
        const auto bars = s.marks.find("bars");
        if (bars == s.marks.end()) return out;
        static const std::regex one(R"((?:^|\|)\d+:-?\d+:-?\d+:(\d+))");
        for (std::sregex_iterator it(bars->second.begin(), bars->second.end(), one), end; it != end; ++it)
            out.insert(std::stol((*it)[1]));
        return out;
    }
    // Opens the Learning Plan from the remote side and waits until it has gone through the plan;
    // the finished screen.
    shown_screen learned() {
        remote(REMOTE_LEARNING_PLAN);
        // The screen may show the last learning's end until this one has started.
        const shown_screen running = showing_in_meter_time(
            [](const shown_screen& s) { return s.name == "Learning Plan" && s.value("state") == 0; },
            kLearningWaitMs);
        if (running.value("state") != 0) return running;
        // The state is the list's own; its bars are as last drawn: done once they chart every row.
        return showing_in_meter_time(
            [](const shown_screen& s) {
                return s.name == "Learning Plan" && s.value("state") == 1 &&
                       static_cast<int>(charted_khz(s).size()) == s.value("rows");
            },
            kLearningWaitMs);
    }
    // The learning kept the channels of the carriers given and none where no carrier is.
    void expect_kept(const shown_screen& s, const std::set<long>& carriers, long empty_khz) {
        ASSERT_EQ(s.name, "Learning Plan") << describe(s);
        ASSERT_EQ(s.value("state"), 1) << "the learning never ended: " << describe(s);
        const std::set<long> kept = charted_khz(s);
        const std::string bars = s.marks.count("bars") ? s.marks.at("bars") : "";
        for (const long khz : carriers) EXPECT_EQ(kept.count(khz), 1u) << khz << " kHz not kept: " << bars;
        EXPECT_EQ(kept.count(empty_khz), 0u) << empty_khz << " kHz kept without a carrier: " << bars;
    }
    void put_scene(int uhf_channel) {
        const std::string path = real("/tmp/moved.json");
        std::ofstream(path) << scene(uhf_channel);
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " scene " + root_ + " " + path, &out, true), 0)
            << out;
    }
    // Shows a list screen from the remote side until it has measured a few of the plan's rows.
    void list_screen_measures(uint8_t mode, const char* name) {
        remote(mode);
        const shown_screen s = showing_in_meter_time(
            [&](const shown_screen& s) { return s.name == name && s.number("progress") >= 3; },
            kLearningWaitMs);
        ASSERT_EQ(s.name, name) << describe(s);
    }
    // The user plan files whose name holds CUSTOM, decoded by protoc.
    std::vector<std::string> saved_custom_plans() {
        std::vector<std::string> out;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(real("/usr/share/plans/user"), error))
            if (entry.path().filename().string().find("CUSTOM") != std::string::npos)
                out.push_back(protoc_decode("QV7.Plan", entry.path().string()));
        return out;
    }
    // Learns on the satellite plan of that list index from the remote side, until the learning ends.
    void learn_on_satellite_plan(uint8_t plan) {
        ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
            cfg.band = BAND_SATELLITE;
            cfg.lnb_sat = SUPPLY_AUTO;
        }));
        ASSERT_EQ(ask(CMD_SETPLAN, {plan}).size(), 0u);
        remote(REMOTE_LEARNING_PLAN);
        shown_screen s = showing_in_meter_time(
            [](const shown_screen& s) { return s.name == "Learning Plan" && s.value("state") == 0; },
            kLearningWaitMs);
        ASSERT_EQ(s.value("state"), 0) << "the learning never started: " << describe(s);
        s = showing_in_meter_time(
            [](const shown_screen& s) { return s.name == "Learning Plan" && s.value("state") == 1; },
            kLearningWaitMs);
        ASSERT_EQ(s.value("state"), 1) << "the learning never ended: " << describe(s);
    }
    // Ends remote mode and leaves the finished Learning Plan with the keys for the save-plan window.
    void leave_for_save_window() {
        remote(REMOTE_OFF);
        // The first key after remote mode may only end it; then BACK leaves the screen for the
        // save-plan window over the home screen.
        shown_screen s;
        for (int i = 0; i < 4 && s.name != "SAVING PLAN"; ++i) {
            keys("BACK");
            s = showing([](const shown_screen& s) { return s.name == "SAVING PLAN"; }, 5000);
        }
        ASSERT_EQ(s.name, "SAVING PLAN") << describe(s);
    }
};

// Learned on the plan as loaded; then the UHF carrier moves, the remote side shows the System Scan
// until it has measured (and so classified) the plan's first channels, and the Learning Plan again:
// the plan is learned afresh, with the first and last channels' carriers kept both times and the UHF
// carrier where it is now.
TEST_F(SceneEdgesTest, TheLearningPlanComeBackToFromTheSystemScanLearnsTheSceneAsItIsNow) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene(kFirstUhf)));
    {
        SCOPED_TRACE("the plan as loaded");
        expect_kept(learned(), {kE2Khz, centre_khz(kFirstUhf), kCh69Khz}, centre_khz(kMovedUhf));
    }
    ASSERT_NO_FATAL_FAILURE(put_scene(kMovedUhf));
    ASSERT_NO_FATAL_FAILURE(list_screen_measures(REMOTE_SYSTEM_SCAN, "System Scan"));
    {
        SCOPED_TRACE("come back to from the System Scan");
        expect_kept(learned(), {kE2Khz, centre_khz(kMovedUhf), kCh69Khz}, centre_khz(kFirstUhf));
    }
    EXPECT_EQ(quit_qv7(), 0);
}

// A terrestrial learning finished, the band changed to satellite before the user leaves the screen
// (the remote side's CMD_SETBAND), and the user leaves it with the keys, taking whatever is offered:
// no plan of terrestrial channels joins the satellite plans, and Channel Info tunes a satellite
// channel of a satellite plan.
TEST_F(SceneEdgesTest, ALearningLeftOnTheOtherBandAddsNoPlanOfItsChannelsToThatBand) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene(kFirstUhf)));
    expect_kept(learned(), {kE2Khz, centre_khz(kFirstUhf), kCh69Khz}, centre_khz(kMovedUhf));
    ASSERT_EQ(ask(CMD_SETBAND, {2}).size(), 0u);
    remote(REMOTE_OFF);
    // The first key after remote mode may only end it; then BACK leaves the screen for the home
    // screen, or for the save-plan window over it, whose OK stores the plan as proposed.
    shown_screen s;
    for (int i = 0; i < 4 && s.name != "HOME" && s.name != "SAVING PLAN"; ++i) {
        keys("BACK");
        s = showing([](const shown_screen& s) { return s.name == "HOME" || s.name == "SAVING PLAN"; }, 5000);
    }
    ASSERT_TRUE(s.name == "HOME" || s.name == "SAVING PLAN") << describe(s);
    if (s.name == "SAVING PLAN") {
        keys("OK");
        s = showing([](const shown_screen& s) { return s.name == "HOME"; });
        ASSERT_EQ(s.name, "HOME") << describe(s);
    }
    remote(REMOTE_CHANNEL_INFO);
    s = showing([](const shown_screen& s) { return s.name == "Channel Info" && !s.header[1].empty(); });
    EXPECT_NE(s.title.rfind("CUSTOM", 0), 0u) << describe(s);
    EXPECT_NE(s.header[1].find("GHz"), std::string::npos) << describe(s);
    EXPECT_EQ(quit_qv7(), 0);
}

// The plans a satellite learning runs on and the one made current before the user leaves the screen
// (the remote side's CMD_SETPLAN), by satellite-list index; the saved plan keeps the position of the
// plan learned on (packed as the plan file writes it).
struct plan_change_case {
    const char* what;
    uint8_t learned_on, current_at_save;
    unsigned orbital;
};

void PrintTo(const plan_change_case& c, std::ostream* out) {
    *out << c.what;
}

constexpr plan_change_case kPlanChanges[] = {
    {"Astra 19.2E learned, Hotbird 13.0E current at the save", 1, 0, 192},
};

class LearnedPlanSaveTest : public SceneEdgesTest, public testing::WithParamInterface<plan_change_case> {};

// A satellite learning finished, another satellite plan made current, and the user leaves the screen
// with the keys and saves what is offered: the saved CUSTOM plan is a satellite plan at the orbital
// position of the plan learned on.
TEST_P(LearnedPlanSaveTest, TheSavedPlanKeepsThePositionOfThePlanLearnedOn) {
    const plan_change_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on(carriers_scene("learned on", 60, 7)));
    ASSERT_NO_FATAL_FAILURE(learn_on_satellite_plan(c.learned_on));
    ASSERT_EQ(ask(CMD_SETPLAN, {c.current_at_save}).size(), 0u);
    ASSERT_NO_FATAL_FAILURE(leave_for_save_window());
    // OK stores the plan as proposed.
    keys("OK");
    shown_screen s = showing([](const shown_screen& s) { return s.name == "HOME"; });
    ASSERT_EQ(s.name, "HOME") << describe(s);
    const std::vector<std::string> saved = saved_custom_plans();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("tipo: 1\n"), std::string::npos) << saved[0];
    EXPECT_NE(saved[0].find("orbital: " + std::to_string(c.orbital) + "\n"), std::string::npos) << saved[0];
    EXPECT_EQ(quit_qv7(), 0);
}

INSTANTIATE_TEST_SUITE_P(PlanChanges, LearnedPlanSaveTest, testing::ValuesIn(kPlanChanges));

// A satellite learning finished and the user has left the screen for the save-plan window; the band
// changes to terrestrial while the window is open (the remote side's CMD_SETBAND) and the user
// presses OK: the terrestrial list has no place for a satellite plan, the save is refused, the
// window stays open and the console says so, and the user plans folder holds no file of it. Back on
// the satellite band the same window's OK stores the plan whole.
TEST_F(SceneEdgesTest, ASaveRefusedAfterABandChangeLeavesNoPlanFileBehind) {
    ASSERT_NO_FATAL_FAILURE(start_on(carriers_scene("band at the save", 60, 7)));
    ASSERT_NO_FATAL_FAILURE(learn_on_satellite_plan(1));
    ASSERT_NO_FATAL_FAILURE(leave_for_save_window());
    ASSERT_EQ(ask(CMD_SETBAND, {1}).size(), 0u);
    keys("OK");
    EXPECT_TRUE(wait_until([&] {
        return read_text("/tmp/qv7.out").find("Error saving plan") != std::string::npos;
    })) << read_text("/tmp/qv7.out");
    shown_screen s = screen();
    EXPECT_EQ(s.name, "SAVING PLAN") << describe(s);
    EXPECT_EQ(saved_custom_plans().size(), 0u)
        << "a refused save left its plan file in the user plans folder";

    ASSERT_EQ(ask(CMD_SETBAND, {2}).size(), 0u);
    keys("OK");
    s = showing([](const shown_screen& s) { return s.name == "HOME"; });
    ASSERT_EQ(s.name, "HOME") << describe(s);
    const std::vector<std::string> saved = saved_custom_plans();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_NE(saved[0].find("tipo: 1\n"), std::string::npos) << saved[0];
    EXPECT_NE(saved[0].find("orbital: 192\n"), std::string::npos) << saved[0];
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
