// Screens, threads and the remote side together, as an installer goes from one to the next: QV7 on
// a bench root with a DVB-T carrier and a DVB-S2 transponder, driven through the remote-control
// protocol in a private network namespace. However the meter goes to the satellite band and back
// (the remote side's configuration record of the other band, its band command, or the Echoes
// screen, which shows terrestrial channels only and leaves the satellite band on its own), it comes
// back to the terrestrial plan and the channel the user left there, measured as the scene holds it;
// the Satellite Test, opened on the terrestrial band, moves it to the satellite plan likewise.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr int kKindChannelInfo = 0, kKindSatelliteTest = 4, kKindEchoes = 7;
// CCIR's CH21 (474 MHz) carries the DVB-T carrier; Astra 19.2E is the second satellite plan, 11362 H
// its channel 39.
constexpr uint8_t kCh21 = 51, kAstra19 = 1, k11362H = 39;
// Tenths of a dB: a level within 0.5 dB of the scene's, a MER within 1.5 dB.
constexpr int kLevelTolerance = 5, kMerTolerance = 15;

constexpr const char* kScene = R"({"name": "cross screen", "seed": 3,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 55,
     "cn_db": 30.0, "mer_db": 29.5}]},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 60, "cn_db": 14.5, "mer_db": 14.0}]}})";

class CrossScreenTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    CrossScreenTest() { test_clock_ = true; }
    void channel(uint8_t index) { ASSERT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u); }
    config_record configuration() {
        config_record cfg{};
        const bytes record = ask(CMD_GETCONFIG);
        if (record.empty() || deserialize_config(record.data(), record.size(), &cfg) < 0)
            cfg.band = code_from<config_band_code>(-1);
        return cfg;
    }
    void configure(const std::function<void(config_record&)>& change) {
        config_record cfg = configuration();
        ASSERT_NE(code_value(cfg.band), -1);
        change(cfg);
        bytes out(kConfigFileMax);
        out.resize(static_cast<size_t>(serialize_config(&cfg, out.data())));
        ASSERT_EQ(ask(CMD_SETCONFIG, out).size(), 0u);
    }
    // A screen of the kind on the channel named, its cell (tenths of a dB) within the tolerance of
    // the value; the last screen read.
    shown_screen reading(int kind, const std::string& channel, const char* cell, int value, int tolerance) {
        return reading_within(kind, channel, cell, value, tolerance, 60000);
    }
};

// How the meter goes to the satellite band and back: the remote side's configuration record of the
// other band, its band command, or (back only) the Echoes screen, which leaves the satellite band on
// its own.
enum class band_way { configuration, band_command, echoes };
struct band_round {
    const char* what;
    band_way onto, back;
};
constexpr band_round kBandRounds[] = {
    {"configuration, then the Echoes screen", band_way::configuration, band_way::echoes},
    {"band command, then the Echoes screen", band_way::band_command, band_way::echoes},
    {"configuration both ways", band_way::configuration, band_way::configuration},
    {"band command both ways", band_way::band_command, band_way::band_command},
};

TEST_F(CrossScreenTest, TheTerrestrialChannelLeftForTheSatelliteBandIsTheOneComeBackTo) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    for (const band_round& round : kBandRounds) {
        SCOPED_TRACE(round.what);
        // The terrestrial carrier on Channel Info.
        remote(REMOTE_CHANNEL_INFO);
        channel(kCh21);
        shown_screen s = reading(kKindChannelInfo, "CH 21", "Power", 550, kLevelTolerance);
        ASSERT_EQ(s.header[0], "CH 21") << describe(s);
        // The satellite band, the Astra 19.2E plan and its transponder.
        if (round.onto == band_way::configuration) {
            ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
                cfg.band = BAND_SATELLITE;
                cfg.lnb_sat = SUPPLY_AUTO;  // the supply chosen by the channel
            }));
        } else {
            ASSERT_EQ(ask(CMD_SETBAND, {2}).size(), 0u);
            ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.lnb_sat = SUPPLY_AUTO; }));
        }
        ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);
        channel(k11362H);
        s = reading(kKindChannelInfo, "CH H11362", "Power", 600, kLevelTolerance);
        ASSERT_EQ(s.header[0], "CH H11362") << describe(s);
        ASSERT_EQ(configuration().band, BAND_SATELLITE);

        // Back on the terrestrial band: CH21 of the CCIR plan, its carrier's level and MER.
        switch (round.back) {
            case band_way::echoes: {
                remote(REMOTE_ECHOES);
                s = reading(kKindEchoes, "CH 21", "Pwr", 550, kLevelTolerance);
                EXPECT_EQ(s.header[0], "CH 21") << describe(s);
                EXPECT_EQ(s.header[1].substr(0, 11), "474.000 MHz") << describe(s);
                EXPECT_NEAR(std::lround(s.cells["Pwr"].number() * 10), 550, kLevelTolerance) << describe(s);
                s = reading(kKindEchoes, "CH 21", "MER", 295, kMerTolerance);
                EXPECT_NEAR(std::lround(s.cells["MER"].number() * 10), 295, kMerTolerance) << describe(s);
                remote(REMOTE_CHANNEL_INFO);
                break;
            }
            case band_way::configuration:
                ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.band = BAND_TERRESTRIAL; }));
                break;
            case band_way::band_command:
                ASSERT_EQ(ask(CMD_SETBAND, {0}).size(), 0u);
                break;
        }
        const config_record cfg = configuration();
        EXPECT_EQ(cfg.band, BAND_TERRESTRIAL);
        EXPECT_EQ(cfg.ter_channel, kCh21);
        // Channel Info goes on with the terrestrial plan and channel.
        s = reading(kKindChannelInfo, "CH 21", "Power", 550, kLevelTolerance);
        EXPECT_EQ(s.title, "CCIR") << describe(s);
        EXPECT_EQ(s.header[0], "CH 21") << describe(s);
        EXPECT_NEAR(std::lround(s.cells["Power"].number() * 10), 550, kLevelTolerance) << describe(s);
    }
}

// The Satellite Test opened on the terrestrial band takes the meter to the satellite band on its own:
// it tests the channels of the satellite plan (with the default configuration, Astra 28.2E and its
// first channel in every slot), and Channel Info goes on with that plan.
TEST_F(CrossScreenTest, TheSatelliteTestOpenedOnTheTerrestrialBandTestsTheSatellitePlan) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_CHANNEL_INFO);
    channel(kCh21);
    shown_screen s = reading(kKindChannelInfo, "CH 21", "Power", 550, kLevelTolerance);
    ASSERT_EQ(s.header[0], "CH 21") << describe(s);
    const shown_screen left = s;
    remote(REMOTE_SATELLITE_TEST);
    // Its first drawings may still show the list it had; the test of the satellite plan follows.
    s = showing([](const shown_screen& s) {
        return s.kind == kKindSatelliteTest && s.title == "Astra28" && !s.header[0].empty();
    });
    EXPECT_EQ(s.title, "Astra28") << describe(s);
    EXPECT_EQ(s.header[0], "CH H10714") << describe(s);
    EXPECT_EQ(s.header[1], "10.714 GHz") << describe(s);
    EXPECT_EQ(configuration().band, BAND_SATELLITE);
    // Channel Info on the satellite band's channel, drawn in GHz. Until its first drawing since it came
    // back, the screen read holds its header as last drawn, the terrestrial channel left for the
    // Satellite Test (its title is read as it stands): a meter still on that channel never draws
    // another header, and fails below.
    remote(REMOTE_CHANNEL_INFO);
    s = showing([&left](const shown_screen& s) {
        return s.kind == kKindChannelInfo && !s.header[1].empty() &&
               (s.header[0] != left.header[0] || s.header[1] != left.header[1]);
    });
    EXPECT_EQ(s.title, "Astra28") << describe(s);
    EXPECT_NE(s.header[1].find(" GHz"), std::string::npos) << describe(s);
    EXPECT_EQ(configuration().band, BAND_SATELLITE);
}

}  // namespace
