// QV7 on a bench root whose zone and language are set, driven only with qv7-bench keys: from the
// home screen every application opens (or is refused by the band), and on Channel Info the user
// changes the channel, the tuning mode, the frequency, the plan and the band. The screens are read
// back as drawn through the bench's "screen" request.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/factory.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

class ScreensTest : public QV7ProcessTest {
  protected:
    // The meter runs on the test clock.
    ScreensTest() { test_clock_ = true; }
    void SetUp() override {
        QV7ProcessTest::SetUp();
        // Zone and language set: no first-start window.
        set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    }
    long long tuned(bool satellite) { return read_tuned(root_, satellite); }
    bool tuned_to(bool satellite, long long hz, long long tolerance) {
        return wait_until([&] { return std::llabs(tuned(satellite) - hz) <= tolerance; });
    }
    // The frequency of the header's "F MHz" or "F GHz" text, in MHz.
    static double header_mhz(const std::string& text) {
        const double value = std::stod(text);
        return text.find("GHz") != std::string::npos ? value * 1000 : value;
    }
    void start() {
        // The stored start screen of a new meter is the main "Setup" menu.
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing("Setup"));
        keys("BACK");
        ASSERT_TRUE(showing("HOME"));
    }
};

TEST_F(ScreensTest, EveryEntryOfTheHomeScreenOpensItsScreen) {
    start();
    EXPECT_EQ(screen().item, 9);
    keys("UP UP UP UP UP UP UP UP UP");
    ASSERT_TRUE(wait_until([&] { return screen().item == 0; }));
    // The key that leaves each screen: HOME on Spectrum, whose BACK narrows the span; on Learning
    // Plan the first HOME stops a running learning, the next leaves (and a save-plan window for what
    // it found is cancelled).
    struct entry {
        const char* name;
        int kind;
        const char* leave = "BACK";
    };
    const entry entries[] = {
        {"Channel Info", 0},  {"Spectrum", 1, "HOME"}, {"Mpeg", 2},
        {"System Scan", 3},   {"Satellite Test", 4},   {"Learning Plan", 5, "HOME"},
        {"Constellation", 6}, {"Echoes", 7},           {"Video camera", -1},
    };
    for (int item = 0; item < 9; ++item) {
        const entry& e = entries[item];
        keys("OK");
        if (item == 4) {
            // The terrestrial band refuses the satellite test: its notice, and the home screen stays.
            meter_sleep(600);
            EXPECT_EQ(screen().name, "HOME");
            keys("BACK");
        } else {
            EXPECT_TRUE(showing(e.name)) << item << " shows " << screen().name;
            EXPECT_EQ(screen().kind, e.kind) << e.name;
            for (int tries = 0; tries < 3 && screen().name != "HOME"; ++tries) {
                keys(e.leave);
                wait_until([&] { return screen().name == "HOME" || screen().name == "SAVING PLAN"; }, 5000);
                if (screen().name == "SAVING PLAN") keys("BACK");
            }
            EXPECT_TRUE(showing("HOME")) << e.name;
        }
        keys("DOWN");
        ASSERT_TRUE(wait_until([&] { return screen().item == item + 1; })) << item;
    }
    keys("OK");
    EXPECT_TRUE(showing("Setup"));
    keys("BACK");
    EXPECT_TRUE(showing("HOME"));
    // END opens the main "Setup" menu from anywhere in the list.
    keys("UP END");
    EXPECT_TRUE(showing("Setup"));
}

TEST_F(ScreensTest, ChannelInfoFollowsTheChannelTheFrequencyThePlanAndTheBand) {
    start();
    keys("UP UP UP UP UP UP UP UP UP OK");
    ASSERT_TRUE(showing("Channel Info"));
    const shown_screen first = screen();
    EXPECT_EQ(first.title, "CCIR");
    EXPECT_EQ(first.header[0].rfind("CH ", 0), 0u) << first.header[0];
    EXPECT_NE(first.header[1].find(" MHz"), std::string::npos) << first.header[1];

    // The tuner goes where the screen says (the first channel may be analog: within its band).
    EXPECT_TRUE(tuned_to(false, std::llround(header_mhz(first.header[1]) * 1e6), 4000000)) << tuned(false);

    // RIGHT: the next channel of the plan.
    keys("RIGHT");
    ASSERT_TRUE(wait_until([&] { return screen().header[0] != first.header[0]; }));
    const shown_screen next = screen();
    EXPECT_TRUE(tuned_to(false, std::llround(header_mhz(next.header[1]) * 1e6), 4000000)) << tuned(false);

    // Tuning by frequency (the fourth row of the terrestrial menu), then one 50 kHz step up.
    keys("END DOWN DOWN DOWN OK BACK");
    ASSERT_TRUE(wait_until([&] { return screen().header[1].rfind("MHz", 0) == 0; })) << screen().header[1];
    const std::string mhz = screen().header[0];
    // The tuner at the frequency shown, then 50 kHz higher with the screen.
    ASSERT_TRUE(tuned_to(false, std::llround(std::stod(mhz) * 1e6), 5000)) << mhz << " " << tuned(false);
    const long long tuned_before = tuned(false);
    keys("RIGHT");
    ASSERT_TRUE(wait_until([&] { return screen().header[0] != mhz; }));
    const double before = std::stod(mhz), after = std::stod(screen().header[0]);
    EXPECT_NEAR(after - before, 0.050, 0.0005) << mhz << " -> " << screen().header[0];
    EXPECT_TRUE(tuned_to(false, tuned_before + 50000, 5000)) << tuned_before << " -> " << tuned(false);
    // The menu keeps its selection on "Tuning".
    keys("END OK BACK");
    ASSERT_TRUE(wait_until([&] { return screen().header[0].rfind("CH ", 0) == 0; }));

    // The second terrestrial plan, two rows up.
    keys("END UP UP OK DOWN OK BACK");
    ASSERT_TRUE(wait_until([&] { return screen().title == "CCIR+LTE"; })) << screen().title;
    EXPECT_TRUE(showing("Channel Info"));
    EXPECT_TRUE(tuned_to(false, std::llround(header_mhz(screen().header[1]) * 1e6), 4000000)) << tuned(false);

    // The satellite band: a satellite channel in GHz, and the satellite plan in the title.
    keys("END UP OK BACK");
    ASSERT_TRUE(wait_until([&] { return screen().header[1].find(" GHz") != std::string::npos; }))
        << screen().header[1];
    EXPECT_NE(screen().title, "CCIR+LTE");
    // The satellite tuner on the channel's IF: the downlink less the low or the high band's LO.
    const double downlink = header_mhz(screen().header[1]);
    const double lo = downlink >= 11700 ? 10600 : 9750;
    EXPECT_TRUE(tuned_to(true, std::llround((downlink - lo) * 1e6), 2000000))
        << downlink << " " << tuned(true);
    // And back: the terrestrial channel again.
    keys("END OK BACK");
    ASSERT_TRUE(wait_until([&] { return screen().title == "CCIR+LTE"; }));
    EXPECT_NE(screen().header[1].find(" MHz"), std::string::npos);
    (void)next;
}

}  // namespace
