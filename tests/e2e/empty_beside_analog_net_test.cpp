// An empty channel beside an analog carrier, driven from outside: QV7 on a bench root whose input
// carries analog carriers of each sound-carrier spacing the scene offers (5.5, 6.0 and 6.5 MHz from
// vision: B/G, I, D/K and L) at a strong and a weak level, four channels apart over a low floor. On
// the 8 MHz raster a carrier's vision and sound carriers both lie inside its own channel (its vision
// carrier 1.25 MHz over the lower edge, its sound carrier at most 0.25 MHz under the upper one), so
// the channel below and the channel above it hold no carrier of their own: Channel Info, chosen there
// straight after the carrier, and the Spectrum screen likewise draw no analog cell (no Video, Audio
// or V/A), whatever of the neighbour's skirt, vision or sound carrier the channel's trace sees past
// its edges; the System Scan lists neither as analog.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr uint8_t kCh21 = 51;  // CCIR plan index of CH21; CHn is n - 21 rows further
constexpr double kVaDb = 12.0;

struct analog_case {
    const char* standard;
    int channel;  // CCIR channel number
    double level_dbuv, sound_offset_mhz;
    uint8_t index() const { return static_cast<uint8_t>(kCh21 + channel - 21); }
    double vision_mhz() const { return channel * 8 + 306 - 2.75; }
};
constexpr analog_case kCases[] = {
    {"B/G", 24, 75, 5.5}, {"B/G", 28, 45, 5.5}, {"I", 32, 75, 6.0},
    {"I", 36, 45, 6.0},   {"D/K", 40, 75, 6.5}, {"D/K", 44, 45, 6.5},
};

std::string scene() {
    std::string carriers;
    for (const analog_case& c : kCases) {
        char one[256];
        snprintf(one, sizeof one,
                 R"(%s{"standard": "analog", "frequency_mhz": %.2f, "level_dbuv": %.1f, "cn_db": 40,
     "va_db": %.1f, "sound_offset_mhz": %.1f})",
                 carriers.empty() ? "" : ", ", c.vision_mhz(), c.level_dbuv, kVaDb, c.sound_offset_mhz);
        carriers += one;
    }
    return R"({"name": "empty beside analog", "seed": 9, "terrestrial": {"noise_floor_dbuv": -10, "carriers": [)" +
           carriers + "]}}";
}

class EmptyBesideAnalogTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    EmptyBesideAnalogTest() { test_clock_ = true; }
    void channel(uint8_t index) { ASSERT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u); }
    static bool analog_cells(const shown_screen& s) {
        return s.cells.count("Video") || s.cells.count("Audio") || s.cells.count("V/A");
    }
    static std::string header_of(int channel) { return "CH " + std::to_string(channel); }
};

struct shown_on {
    uint8_t mode;
    const char* name;
};

class EmptyBesideAnalogOnScreenTest : public EmptyBesideAnalogTest,
                                      public ::testing::WithParamInterface<shown_on> {};

TEST_P(EmptyBesideAnalogOnScreenTest, TheChannelsBesideAnAnalogCarrierShowNoAnalogCells) {
    const shown_on on = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    remote(on.mode);
    for (const analog_case& c : kCases) {
        for (const int side : {-1, 1}) {
            const int empty = c.channel + side;
            SCOPED_TRACE(std::string(c.standard) + " carrier on CH" + std::to_string(c.channel) + " at " +
                         std::to_string(static_cast<int>(c.level_dbuv)) + " dBuV, the empty channel " +
                         (side < 0 ? "below" : "above") + ", CH" + std::to_string(empty));
            channel(c.index());
            const shown_screen carrier = showing(
                [&](const shown_screen& s) {
                    return s.name == on.name && s.header[0] == header_of(c.channel) && s.cells.count("V/A");
                },
                40000);
            ASSERT_TRUE(carrier.cells.count("V/A")) << "the carrier itself: " << describe(carrier);
            channel(static_cast<uint8_t>(c.index() + side));
            showing(
                [&](const shown_screen& s) { return s.name == on.name && s.header[0] == header_of(empty); });
            // Every drawing of the empty channel over 4 s of its passes (some 25 of them).
            std::string drawn;
            const auto until = meter_now() + std::chrono::milliseconds(4000);
            while (meter_now() < until) {
                const shown_screen s = screen();
                if (s.name == on.name && s.header[0] == header_of(empty) && analog_cells(s) && drawn.empty())
                    drawn = describe(s);
                meter_sleep(100);
            }
            EXPECT_EQ(drawn, "") << "analog cells drawn on the empty channel";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, EmptyBesideAnalogOnScreenTest,
                         ::testing::Values(shown_on{REMOTE_CHANNEL_INFO, "Channel Info"},
                                           shown_on{REMOTE_SPECTRUM, "Spectrum"}),
                         [](const ::testing::TestParamInfo<shown_on>& info) {
                             return info.param.mode == REMOTE_CHANNEL_INFO ? "ChannelInfo" : "Spectrum";
                         });

// The System Scan's list, once it holds a first reading for every carrier and the channels beside
// it: each carrier's row analog, each empty channel beside one not.
TEST_F(EmptyBesideAnalogTest, TheSystemScanListsNoChannelBesideAnAnalogCarrierAsAnalog) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    remote(REMOTE_SYSTEM_SCAN);
    static const std::regex row(R"(Frequency;\d+\.\d{3} MHz;[^;|]*;(\d+)\|(([^;|]*);([^;|]*);[^\n]*))");
    std::string text;
    std::map<int, std::string> listed;
    auto scanned = [&] {
        text = read_text("/tmp/data_scan");
        listed.clear();
        for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it)
            if ((*it)[4] != "___") listed[std::stoi((*it)[1])] = (*it)[2];
        for (const analog_case& c : kCases)
            if (!listed.count(c.index() - 1) || !listed.count(c.index()) || !listed.count(c.index() + 1))
                return false;
        return true;
    };
    ASSERT_TRUE(wait_until(scanned, 120000)) << text;
    for (const analog_case& c : kCases) {
        SCOPED_TRACE(std::string(c.standard) + " carrier on CH" + std::to_string(c.channel) + " at " +
                     std::to_string(static_cast<int>(c.level_dbuv)) + " dBuV");
        EXPECT_NE(listed[c.index()].find("V/A"), std::string::npos) << "the carrier: " << listed[c.index()];
        for (const int side : {-1, 1})
            EXPECT_EQ(listed[c.index() + side].find("V/A"), std::string::npos)
                << "CH" << c.channel + side << ": " << listed[c.index() + side];
    }
}

}  // namespace
