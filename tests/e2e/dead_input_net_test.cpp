// The satellite input with the LNB supply off, read on every screen that reads it: QV7 on a scene of
// three transponders, driven from outside through the remote-control protocol in a private network
// namespace. With the supply off the cable carries no transponder and no LNB noise, only the tuner's
// own noise: Channel Info, the Spectrum screen, every row of the Satellite Test (its first pass of
// each cycle among them) and the System Scan's rows read that floor, within a few dB of each other,
// and none draws a good verdict for its level or its C/N. With the supply back on, Channel Info, the
// Spectrum screen and the Satellite Test read the scene's transponder again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/scene_power.h"

namespace {

// Remote modes of the screens (launcher item + 1).
// Astra 19.2E (the second satellite plan): 11362 H, 12012 V, 11156 V and V10729 (nothing on it).
constexpr uint8_t kAstra19 = 1, k11362H = 39, k12012V = 75, k11156V = 27, kV10729 = 0;
constexpr uint8_t kTestList[] = {k11362H, k12012V, k11156V, kV10729};

constexpr const char* kScene = R"({"name": "dead input", "seed": 7,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 65, "cn_db": 14.5, "mer_db": 14.0},
    {"standard": "DVB-S", "frequency_mhz": 12012, "polarisation": "V", "symbol_rate_ksps": 27500,
     "code_rate": "3/4", "level_dbuv": 55, "cn_db": 12.0, "mer_db": 11.5},
    {"standard": "DVB-S", "frequency_mhz": 11156, "polarisation": "V", "symbol_rate_ksps": 22000,
     "code_rate": "5/6", "level_dbuv": 45, "cn_db": 11.5, "mer_db": 11.0}]}})";

// The 11362 H transponder's power with the supply on (tenths of a dBuV) in a band of band_mhz, over
// the LNB's floor of 25 dBuV per 8 MHz. Channel Info reads its symbol-rate band, the Spectrum screen
// 1.35 times that.
int transponder_power(double band_mhz) {
    return satellite_band_power(65, 14.5, 22, band_mhz, 25);
}

// A dead input reads the tuner's own noise: about 18 dBuV in a transponder's band. Every screen's
// reading lies within this of Channel Info's, and under the ceiling, far below any transponder.
constexpr int kFloorSpread = 30, kFloorCeiling = 250;
// The scene's level with the supply on (the Spectrum screen's swept power reads up to 0.7 dB off).
constexpr int kTolerance = 5, kSpectrumTolerance = 7;
constexpr int kGood = 0;

class DeadInputTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    DeadInputTest() { test_clock_ = true; }
    // The satellite band with the test list, every polarisation shown and the given supply.
    void satellite_band(int32_t supply) {
        const bytes stored = ask(CMD_GETCONFIG);
        ASSERT_FALSE(stored.empty());
        config_record cfg{};
        ASSERT_GE(deserialize_config(stored.data(), stored.size(), &cfg), 0);
        cfg.band = BAND_SATELLITE;
        cfg.lnb_sat = code_from<config_supply_code>(supply);
        cfg.pol_filter = POL_FILTER_ALL;
        cfg.scan_digital = 0;
        cfg.scan_channels = static_cast<int32_t>(std::size(kTestList));
        std::copy(std::begin(kTestList), std::end(kTestList), cfg.scan_channel_list);
        bytes sent(kConfigFileMax);
        sent.resize(static_cast<size_t>(serialize_config(&cfg, sent.data())));
        ASSERT_EQ(ask(CMD_SETCONFIG, sent).size(), 0u);
    }
    // A level cell as drawn: its number in tenths (-10000 without one) and verdict.
    struct drawn {
        int level = -10000, verdict = -2;
    };
    static drawn cell(const shown_screen& s, const char* label) {
        drawn d;
        const auto c = s.cells.find(label);
        if (c == s.cells.end() || c->second.number() <= -1000) return d;
        d.level = static_cast<int>(std::lround(c->second.number() * 10));
        d.verdict = c->second.verdict;
        return d;
    }
    // The drawings of a screen's level and C/N cells once it draws a number (a bound of a minute),
    // then every 300 ms for the given time; a failure names every drawing.
    struct readings {
        std::vector<drawn> levels, cns;
        std::string seen;
    };
    readings read_cells(const std::string& name, const char* level_label, int ms) {
        readings r;
        showing([&](const shown_screen& s) { return s.name == name && cell(s, level_label).level > -10000; },
                60000);
        const auto until = meter_now() + std::chrono::milliseconds(ms);
        do {
            const shown_screen s = screen();
            const drawn level = cell(s, level_label), cn = cell(s, "C/N");
            if (s.name != name || level.level == -10000) continue;
            r.levels.push_back(level);
            r.cns.push_back(cn);
            r.seen += " " + std::to_string(level.level) + "/" + std::to_string(level.verdict) + " C/N " +
                      std::to_string(cn.level) + "/" + std::to_string(cn.verdict);
            meter_sleep(300);
        } while (meter_now() < until);
        return r;
    }
    // Every drawing of a dead input: near the floor, neither its level nor its C/N judged good.
    static void expect_floor(const readings& r, int floor, const char* what) {
        ASSERT_FALSE(r.levels.empty()) << what << " drew no level";
        for (size_t i = 0; i < r.levels.size(); ++i) {
            EXPECT_NEAR(r.levels[i].level, floor, kFloorSpread) << what << "; drawn" << r.seen;
            EXPECT_NE(r.levels[i].verdict, kGood)
                << what << " judged a dead input's level good; drawn" << r.seen;
            EXPECT_NE(r.cns[i].verdict, kGood) << what << " judged a dead input's C/N good; drawn" << r.seen;
        }
    }
    // Channel Info's level once settled: the median of its drawings.
    static int median(const readings& r) {
        std::vector<int> v;
        for (const drawn& d : r.levels) v.push_back(d.level);
        if (v.empty()) return -10000;
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
};

// The chart's bars ("row:height:verdict:kHz|..."): height and verdict of each.
struct bar {
    int height, verdict;
};
std::vector<bar> bars_of(const shown_screen& s) {
    std::vector<bar> out;
    const auto marks = s.marks.find("bars");
    if (marks == s.marks.end()) return out;
    static const std::regex one(R"((?:^|\|)\d+:(-?\d+):(-?\d+):-?\d+)");
    for (std::sregex_iterator it(marks->second.begin(), marks->second.end(), one), end; it != end; ++it)
        out.push_back({std::stoi((*it)[1]), std::stoi((*it)[2])});
    return out;
}

// The System Scan's rows ("Frequency;...|Power;LEVEL;UNIT;VERDICT|C/N;VALUE;UNIT;VERDICT|") measured so
// far (a level other than 0.0).
struct scan_row {
    int level, level_verdict, cn_verdict;
};
std::vector<scan_row> scanned(const std::string& text) {
    static const std::regex row(R"(\|Power;(-?[\d.]+);[^;]*;(-?\d+)\|C/N;[^;]*;[^;]*;(-?\d+)\|)");
    std::vector<scan_row> rows;
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
        const int level = static_cast<int>(std::lround(std::stod((*it)[1]) * 10));
        if (level != 0) rows.push_back({level, std::stoi((*it)[2]), std::stoi((*it)[3])});
    }
    return rows;
}

TEST_F(DeadInputTest, WithTheLnbSupplyOffEveryScreenReadsTheTunersOwnNoise) {
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    ASSERT_NO_FATAL_FAILURE(satellite_band(SUPPLY_OFF));
    ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);

    // Channel Info on the strongest transponder: the floor the other screens are held to.
    remote(REMOTE_CHANNEL_INFO);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {k11362H}).size(), 0u);
    const readings info = read_cells("Channel Info", "Power", 3000);
    const int floor = median(info);
    EXPECT_LT(floor, kFloorCeiling) << "Channel Info read a carrier; drawn" << info.seen;
    expect_floor(info, floor, "Channel Info");

    remote(REMOTE_SPECTRUM);
    expect_floor(read_cells("Spectrum", "Pwr", 3000), floor, "Spectrum");

    // The Satellite Test over several cycles of its passes: every row's bar under the floor's height
    // and not judged good, the selected row's cells at the floor.
    remote(REMOTE_SATELLITE_TEST);
    ASSERT_TRUE(
        showing([](const shown_screen& s) { return s.name == "Satellite Test" && bars_of(s).size() == 4; },
                60000)
            .name == "Satellite Test");
    // The chart's automatic scale runs from 10.0 to 60.0 dBuV over 105 pixels.
    const int ceiling_height = 105 * (floor + kFloorSpread - 100) / 500;
    std::string charted;
    const auto until = meter_now() + std::chrono::seconds(25);
    while (meter_now() < until) {
        const shown_screen s = screen();
        for (const bar& b : bars_of(s)) {
            if (b.height > ceiling_height || b.verdict == kGood)
                charted += " [" + (s.marks.count("bars") ? s.marks.at("bars") : "") + "]";
        }
        meter_sleep(200);
    }
    EXPECT_TRUE(charted.empty()) << "rows over the floor (" << ceiling_height
                                 << " pixels) or judged good:" << charted;
    expect_floor(read_cells("Satellite Test", "Power", 3000), floor, "Satellite Test");

    // The System Scan of the satellite plan: its first rows.
    remote(REMOTE_SYSTEM_SCAN);
    std::string text;
    ASSERT_TRUE(wait_until(
        [&] {
            text = read_text("/tmp/data_scan");
            return scanned(text).size() >= 4;
        },
        120000))
        << text;
    for (const scan_row& r : scanned(text)) {
        EXPECT_NEAR(r.level, floor, kFloorSpread) << "System Scan\n" << text;
        EXPECT_NE(r.level_verdict, kGood) << "System Scan\n" << text;
        EXPECT_NE(r.cn_verdict, kGood) << "System Scan\n" << text;
    }

    // The supply back on (by the channel's class): the transponder reads the scene's power again.
    ASSERT_NO_FATAL_FAILURE(satellite_band(SUPPLY_AUTO));
    remote(REMOTE_CHANNEL_INFO);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {k11362H}).size(), 0u);
    const int level = transponder_power(22);
    auto near_level = [&](const char* name, const char* label, int want, int tolerance) {
        return showing(
            [&](const shown_screen& s) {
                return s.name == name && std::abs(cell(s, label).level - want) <= tolerance;
            },
            60000);
    };
    EXPECT_NEAR(cell(near_level("Channel Info", "Power", level, kTolerance), "Power").level, level,
                kTolerance)
        << "Channel Info with the supply back on";
    const readings back = read_cells("Channel Info", "Power", 3000);
    for (const drawn& d : back.levels)
        EXPECT_NEAR(d.level, level, kTolerance) << "Channel Info with the supply back on; drawn" << back.seen;
    remote(REMOTE_SPECTRUM);
    const int band = transponder_power(1.35 * 22);
    EXPECT_NEAR(cell(near_level("Spectrum", "Pwr", band, kSpectrumTolerance), "Pwr").level, band,
                kSpectrumTolerance)
        << "Spectrum with the supply back on";
    remote(REMOTE_SATELLITE_TEST);
    EXPECT_NEAR(cell(near_level("Satellite Test", "Power", level, kTolerance), "Power").level, level,
                kTolerance)
        << "Satellite Test with the supply back on";
}

}  // namespace
