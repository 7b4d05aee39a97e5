// The battery while the bench's battery empties and charges again: the title bar's icon (its charge
// and its figure, inside the outline), meterlink -w and the web state's /tmp/battery give the
// gauge's one figure at every step. QV7 on a bench root in remote mode on Channel Info, driven from
// outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/stored_start.h"
#include "tests/support/gui_display.h"

namespace {

constexpr const char* kScene = R"({"name": "battery",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 60,
     "cn_db": 30.0, "mer_db": 29.5}]}})";
// Remote mode on Channel Info: the measurements, the redraws and the web state go on (on the home
// screen they rest).

// One state of the battery: what the power microcontroller reports (state byte in hex: bit 7 on
// the supply, bits 2-4 the charge code, bit 0 the charger; the battery and supply in millivolts),
// and what the meter's figure does then (the bench's calibration curves decide the figures).
enum class figure_goes { full, down, empty, up };
struct battery_step {
    const char* what;
    const char* state;
    int battery_mv, supply_mv;
    figure_goes goes;
    const char* word;    // meterlink's and the web state's word for the state
    bool charging_icon;  // the charging image stands in the figure's place
};

class BatteryE2ETest : public RemoteMeterTest {
  protected:
    void set_battery(const battery_step& step) {
        std::string out;
        const std::string args = std::string(step.state) + " " + std::to_string(step.battery_mv) + " " +
                                 std::to_string(step.supply_mv);
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " battery " + root_ + " " + args, &out, true), 0)
            << out;
    }
    // meterlink -w: its power line. The meter serves one client at a time: the test's own connection
    // makes way.
    std::string meterlink_power() {
        client_.reset();
        std::string out;
        run_capture(program_command("meterlink") + " -w", &out, true);
        return out;
    }
    // The width of the battery image the bench root's title bar draws (its PNG header).
    int battery_image_width() {
        std::ifstream png(real("/usr/share/icons/Bateria.png"), std::ios::binary);
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        return (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
    }
    // The charge on the icon of the screen as shown: the end of its top row, which lies above the
    // figure, in the charge's colour from 3 pixels inside the image that ends at x 395 (the charging
    // image's bolt may stand over it); -1 when no shot came.
    int charge_length(bool red) {
        const std::vector<uint8_t> shot = qv7_shot_rgb(root_);
        if (shot.size() != 400u * 240 * 3) return -1;
        const int left = 398 - battery_image_width();
        int length = 0;
        for (int x = left; x <= left + battery_image_width() - 8; ++x) {  // to the outline's inside
            const uint8_t* p = &shot[(5 * 400 + x) * 3];
            const bool charge =
                red ? p[0] > 200 && p[1] < 60 && p[2] < 60 : p[0] > 200 && p[1] > 200 && p[2] > 200;
            if (charge) length = x - left + 1;
        }
        return length;
    }
};

TEST_F(BatteryE2ETest, TheIconMeterlinkAndTheWebStateFollowTheBatteryAsItEmptiesAndCharges) {
    ASSERT_TRUE(store_ccir_start(real("/dev/mtdblock3"), -1, 474000000));
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_CHANNEL_INFO);
    const battery_step steps[] = {
        {"on the charger, full", "90", 8300, 12000, figure_goes::full, "FULLCHARGE", false},
        {"unplugged (held for 15 updates, then falling)", "04", 7800, 0, figure_goes::down, "VBAT", false},
        {"running down", "04", 7300, 0, figure_goes::down, "VBAT", false},
        {"low", "04", 6850, 0, figure_goes::down, "VBAT", false},
        {"empty, with the empty-battery alert", "04", 6400, 0, figure_goes::empty, "VBAT", false},
        {"on the charger again (held, then rising)", "89", 7400, 12000, figure_goes::up, "CHARGING", true},
        {"charging on", "89", 8000, 12000, figure_goes::up, "CHARGING", true},
        {"charged", "90", 8300, 12000, figure_goes::full, "FULLCHARGE", false},
    };
    const int inside = battery_image_width() - 8;
    int last = 100;
    for (const battery_step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(set_battery(step));
        const auto follows = [&](int level) {
            switch (step.goes) {
                case figure_goes::full:
                    return level == 100;
                case figure_goes::empty:
                    return level == 0;
                case figure_goes::down:
                    return level >= 0 && level < last;
                case figure_goes::up:
                    return level > last;
            }
            return false;
        };
        // The icon: the title bar's figure and charge.
        const shown_screen shown = showing([&](const shown_screen& s) { return follows(s.battery); });
        ASSERT_TRUE(follows(shown.battery)) << "the title bar stays at " << shown.battery << " from " << last;
        const int level = last = shown.battery;
        EXPECT_EQ(shown.battery_figure, step.charging_icon ? "" : std::to_string(level) + "%");
        EXPECT_EQ(charge_length(level <= 10), inside * level / 100) << level;
        // meterlink -w, with the same figure.
        char figure[8];
        snprintf(figure, sizeof figure, "%03d%%", level);
        const std::string power = meterlink_power();
        EXPECT_NE(power.find(std::string(figure) + " "), std::string::npos) << power;
        EXPECT_NE(power.find(step.word), std::string::npos) << power;
        // The web state.
        const std::string web = "Battery;" + std::to_string(level) + ";" + step.word + "|";
        EXPECT_TRUE(wait_until([&] { return read_text("/tmp/battery") == web; }))
            << read_text("/tmp/battery") << " for " << web;
    }
}

}  // namespace
