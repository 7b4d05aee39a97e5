// Orders an installer takes across screens, threads and the remote side: QV7 on a bench root with
// two DVB-T carriers and a DVB-S2 transponder, driven through the remote-control protocol in a
// private network namespace. Requests that read or change the channel, the plan, the configuration
// and the captures, sent as each screen is entered, leave the meter answering and measuring the
// channel asked for as the scene holds it; a carrier that vanishes while a measurement screen shows
// it takes its lock and MER with it, and they come back with the carrier.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

// Remote-mode values: the screen's launcher item + 1, or the home screen.
constexpr int kKindChannelInfo = 0;
// CCIR's CH21 (474 MHz) and CH24 (498 MHz) carry the DVB-T carriers.
constexpr uint8_t kCh21 = 51, kCh24 = 54;
// Tenths of a dB: a level within 0.5 dB of the scene's, a C/N or MER within 1.5 dB.
constexpr int kLevelTolerance = 5, kRatioTolerance = 15;
// The reading of a screen just entered or of a carrier come back: the tuning, the attenuator's
// settling and the demodulator's lock, slow under the sanitizers.
constexpr int kReadingWaitMs = 60000;

constexpr const char* kCarriers = R"(
    {"standard": "DVB-T", "frequency_mhz": 498, "constellation": "64QAM", "level_dbuv": 68,
     "cn_db": 24.0, "mer_db": 23.5})";
constexpr const char* kCh21Carrier = R"(
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 55,
     "cn_db": 30.0, "mer_db": 29.5},)";
constexpr const char* kSatellite = R"(
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 60, "cn_db": 14.5, "mer_db": 14.0}]})";

// The scene, with or without the CH21 carrier.
std::string scene(bool ch21) {
    return std::string(
               R"({"name": "orders", "seed": 5, "terrestrial": {"noise_floor_dbuv": 5, "carriers": [)") +
           (ch21 ? kCh21Carrier : "") + kCarriers + "]}," + kSatellite + "}";
}

class OrdersTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    OrdersTest() { test_clock_ = true; }
    // A screen of the kind on the channel named whose cell (tenths of a dB) is within the tolerance
    // of the value; the last screen read.
    shown_screen reading(int kind, const std::string& channel, const char* cell, int value, int tolerance) {
        return reading_within(kind, channel, cell, value, tolerance, kReadingWaitMs);
    }
    static int tenths(const shown_screen& s, const char* cell) {
        const auto c = s.cells.find(cell);
        return c == s.cells.end() ? -10000 : static_cast<int>(std::lround(c->second.number() * 10));
    }
    void put_scene(bool ch21) {
        const std::string path = real(ch21 ? "/tmp/with.json" : "/tmp/without.json");
        std::ofstream(path) << scene(ch21);
        std::string out;
        ASSERT_EQ(run_capture(program_command("qv7-bench") + " scene " + root_ + " " + path, &out, true), 0)
            << out;
    }
};

// Every screen the remote side can choose (the Video camera and the Setup menu among them, the home
// screen, and again some measurement screens after it), each followed at once, on one connection,
// by the requests that read or change the channel, the configuration and the captures. The meter
// answers every round and ends on the channel last asked for, measured as the scene holds it.
TEST_F(OrdersTest, RequestsArrivingAsEachScreenIsEnteredLeaveTheChannelAskedForMeasured) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene(true)));
    const bytes configuration = ask(CMD_GETCONFIG);
    ASSERT_FALSE(configuration.empty());
    const uint8_t modes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, REMOTE_HOME, 1, 7, 2, 8, 6, 3};
    int round = 0;
    for (const uint8_t mode : modes) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(reconnect());
        const uint8_t channel = (round++ % 2) ? kCh24 : kCh21;
        request(CMD_SETREMOTE, {mode});
        request(CMD_SETCHANNEL, {channel});
        request(CMD_GETCHANNEL);
        request(CMD_GETPLOT);
        request(CMD_GETESPECTRO, {0, 0, 100, 0});
        request(CMD_SETCONFIG, configuration);
        request(CMD_SETCHANNEL, {channel});
        request(CMD_GETPROFILE);
        EXPECT_FALSE(request(CMD_GETCONFIG).empty()) << "no answer on " << describe(screen());
    }
    // The Satellite Test of the walk took the meter to the satellite band: back to CH24 of CCIR.
    ASSERT_TRUE(reconnect());
    request(CMD_SETREMOTE, {REMOTE_CHANNEL_INFO});
    request(CMD_SETBAND, {0});
    request(CMD_SETCHANNEL, {kCh24});
    shown_screen s = reading(kKindChannelInfo, "CH 24", "Power", 680, kLevelTolerance);
    EXPECT_EQ(s.title, "CCIR") << describe(s);
    EXPECT_NEAR(tenths(s, "Power"), 680, kLevelTolerance) << describe(s);
    s = reading(kKindChannelInfo, "CH 24", "MER", 235, kRatioTolerance);
    EXPECT_NEAR(tenths(s, "MER"), 235, kRatioTolerance) << describe(s);
    EXPECT_NEAR(tenths(s, "C/N"), 240, kRatioTolerance) << describe(s);
    EXPECT_EQ(quit_qv7(), 0);
}

// The CH21 carrier vanishes while each measurement screen shows it: the power falls to the input's
// noise, the lock and the MER go (no reading of the carrier stays drawn); it comes back and so do
// its level and MER.
TEST_F(OrdersTest, ACarrierThatVanishesUnderAScreenTakesItsReadingsWithItAndBringsThemBack) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene(true)));
    struct screen_case {
        uint8_t mode;
        int kind;
        const char* power;
        const char* mer;  // nullptr where the screen shows none
        int empty_below;  // tenths of dBuV: the power read without the carrier is below this
    };
    // The Spectrum screen's band power of the bare input lies above Channel Info's (15 dBuV on its
    // 20 MHz span).
    const screen_case cases[] = {
        {REMOTE_CHANNEL_INFO, 0, "Power", "MER", 100},
        {REMOTE_CONSTELLATION, 6, "Pwr", "MER", 100},
        {REMOTE_ECHOES, 7, "Pwr", "MER", 100},
        {REMOTE_SPECTRUM, 1, "Pwr", nullptr, 200},
    };
    for (const screen_case& c : cases) {
        SCOPED_TRACE(c.power + std::string(" of screen ") + std::to_string(c.kind));
        ASSERT_EQ(ask(CMD_SETREMOTE, {c.mode}).size(), 0u);
        ASSERT_EQ(ask(CMD_SETCHANNEL, {kCh21}).size(), 0u);
        shown_screen s = reading(c.kind, "CH 21", c.power, 550, kLevelTolerance);
        ASSERT_NEAR(tenths(s, c.power), 550, kLevelTolerance) << describe(s);
        if (c.mer) {
            s = reading(c.kind, "CH 21", c.mer, 295, kRatioTolerance);
            ASSERT_NEAR(tenths(s, c.mer), 295, kRatioTolerance) << describe(s);
        }

        ASSERT_NO_FATAL_FAILURE(put_scene(false));
        s = showing(
            [&](const shown_screen& s) {
                const auto mer = c.mer ? s.cells.find(c.mer) : s.cells.end();
                return s.kind == c.kind && tenths(s, c.power) < c.empty_below &&
                       (!c.mer || (mer != s.cells.end() && mer->second.value == "___"));
            },
            kReadingWaitMs);
        EXPECT_LT(tenths(s, c.power), c.empty_below) << describe(s);
        if (c.mer) {
            EXPECT_EQ(s.cells[c.mer].value, "___") << describe(s);
            if (c.kind != kKindChannelInfo) {
                EXPECT_EQ(s.title, "UNLOCK") << describe(s);
            }
        }
        EXPECT_EQ(s.header[0], "CH 21") << describe(s);

        ASSERT_NO_FATAL_FAILURE(put_scene(true));
        s = reading(c.kind, "CH 21", c.power, 550, kLevelTolerance);
        EXPECT_NEAR(tenths(s, c.power), 550, kLevelTolerance) << describe(s);
        if (c.mer) {
            s = reading(c.kind, "CH 21", c.mer, 295, kRatioTolerance);
            EXPECT_NEAR(tenths(s, c.mer), 295, kRatioTolerance) << describe(s);
        }
    }
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
