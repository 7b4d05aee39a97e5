// Keys pressed at a user's pace right after a band change on a running QV7 (the default scene):
// with the LNB supply on and a DiSEqC port chosen, entering the satellite band switches the supply
// and the port on the GUI thread for half a second; the keys pressed meanwhile reach the Setup menu
// in their order. The menu's selected row is read off the screen (its highlight bar).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/stored_start.h"
#include "tests/support/gui_display.h"
#include "tests/support/qv7_process.h"

namespace {

constexpr int kItemChannelInfo = 0;
constexpr int kRounds = 6;

// The row of the open menu that carries the orange highlight bar, or -1.
int highlighted_row(const std::vector<uint8_t>& rgb) {
    if (rgb.size() != 400 * 240 * 3) return -1;
    for (int row = 0; row < 6; ++row) {
        const uint8_t* p = &rgb[(static_cast<size_t>(40 + 28 * row + 14) * 400 + 46) * 3];
        if (p[0] > 200 && p[1] > 130 && p[1] < 190 && p[2] < 60) return row;
    }
    return -1;
}

class BandChangeKeysE2ETest : public QV7ProcessTest {
  protected:
    void SetUp() override {
        QV7ProcessTest::SetUp();
        // The meter was last on Channel Info in the satellite band, on Astra 19.2E.
        ASSERT_TRUE(
            store_ccir_start(real("/dev/mtdblock3"), kItemChannelInfo, 474000000, [](config_record& c) {
                c.band = BAND_SATELLITE;
                c.sat_plan = 1;
                snprintf(c.sat_plan_name, sizeof c.sat_plan_name, "%s", "Astra19");
                c.sat_frequency = 11362000;
                c.pol_filter = POL_FILTER_ALL;
            }));
        ASSERT_NO_FATAL_FAILURE(start_qv7_showing("Channel Info"));
    }
    // Presses keys every ms milliseconds, without waiting for the meter to take them.
    void press(int ms, const std::string& names) {
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " press " + root_ + " " + std::to_string(ms) +
                                  " " + names,
                              &out, true),
                  0)
            << out;
    }
    // Waits until the open menu highlights the row; the row last seen.
    int row_becomes(int row) {
        int seen = -1;
        wait_until([&] { return (seen = highlighted_row(qv7_shot_rgb(root_))) == row; });
        return seen;
    }
};

TEST_F(BandChangeKeysE2ETest, KeysPressedRightAfterABandChangeAreNotLost) {
    // The Setup menu (Band, Sat. Plan, Powering, DiSEqC, SCR, ...): the supply to 13 V, port A.
    keys("END DOWN DOWN OK DOWN OK DOWN OK DOWN OK");
    ASSERT_EQ(row_becomes(3), 3);
    keys("UP UP UP");
    ASSERT_EQ(row_becomes(0), 0);
    keep_qv7_shot(root_, "e2e-band-change-before");
    for (int round = 0; round < kRounds; ++round) {
        // Band to terrestrial and back to satellite, then five rows down, a press every 120 ms.
        press(120, "OK OK DOWN DOWN DOWN DOWN DOWN");
        EXPECT_EQ(row_becomes(5), 5) << "round " << round << ": keys lost after the band change";
        keys("UP UP UP UP UP");
        ASSERT_EQ(row_becomes(0), 0);
    }
    keep_qv7_shot(root_, "e2e-band-change-after");
}

}  // namespace
