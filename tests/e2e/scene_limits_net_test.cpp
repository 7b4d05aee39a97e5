// Error ratios at the display's limits, on the screen and over the wire: QV7 on a bench root whose
// input carries DVB-T, ISDB-T and DVB-T2 carriers without a single error, with every bit in error
// and with ratios between, and a J.83 annex B carrier on a cable network, driven through the
// remote-control protocol in a private network namespace. Channel Info shows each carrier's ratios
// at the scene's figures (the lowest figure shown for none, ">1.0E-2" for all), and the remote
// side's CMD_GETCHANNEL, read on the same channel, sends the same ratios in its packed form and the
// MER the scene holds, up to the screens' limit of each standard. And a
// DVB-S2 transponder at exactly 11.7 GHz behind a universal LNB, which lies in the LNB's high band:
// however the user comes to that frequency (entered by the remote side's configuration, or stepped
// to with the keys, from either band), the meter tunes it through the high band's LO with the tone,
// and Channel Info and the wire read it locked at its level.
// And the limits of what a reading shows: an empty satellite channel reads no carrier at the IFs
// beyond the LNB's range (the tuner's top and below its range) as it does inside; and the
// Constellation screen's title on an ISDB-T channel keeps no figure of the cable channel before.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/scene_power.h"

namespace {

// One carrier with its error ratios: the scene's (before and after correction), the Channel Info
// cells that show them and the texts they must read there ("" for a figure judged by its exponent
// only, which is what a mid-range ratio's last digit may not keep through the chip's counters).
struct ratio_case {
    const char* what;
    const char* carrier;  // the scene's carrier, less its frequency
    int mhz;
    const char* before_cell;
    const char* after_cell;
    const char* before_text;
    const char* after_text;
    int before_exponent, after_exponent;  // of a mid-range figure; 0 when the text is given
    // What CMD_GETCHANNEL sends, packed; 0 for the screen's figure. Its clamps' lowest figures are
    // 1.0E-6 before correction (1.0E-8 for DVB-C) and 1.0E-8 after, where J.83-B's "PreBER" cell
    // reads down to 1.0E-8: the two differ there by their own rules.
    int wire_before = 0, wire_after = 0;
    int mer = 300;  // the scene's MER (its C/N), tenths of a dB
};
// How far the wire's MER may lie from the scene's, in tenths of a dB.
constexpr int kMerTolerance = 10;

constexpr const char* kDvbt =
    R"("standard": "DVB-T", "constellation": "64QAM", "level_dbuv": 60, "cn_db": 30)";
constexpr const char* kIsdbt = R"("standard": "ISDB-T", "level_dbuv": 60, "cn_db": 30)";

const ratio_case kTerrestrial[] = {
    {"DVB-T without errors", R"(, "cber": 0, "ber": 0, "per": 0)", 474, "CBER", "VBER", "<1.0E-6", "<1.0E-8",
     0, 0},
    {"DVB-T with every bit in error", R"(, "cber": 1, "ber": 1, "per": 1)", 490, "CBER", "VBER", ">1.0E-2",
     ">1.0E-2", 0, 0},
    {"DVB-T between", R"(, "cber": 3.5e-4, "ber": 2.5e-7)", 506, "CBER", "VBER", "", "", 4, 7},
    {"ISDB-T without errors", R"(, "cber": 0, "ber": 0, "per": 0)", 522, "CBER A", "VBER A", "<1.0E-6",
     "<1.0E-8", 0, 0},
    {"ISDB-T with every bit in error", R"(, "cber": 1, "ber": 1, "per": 1)", 538, "CBER A", "VBER A",
     ">1.0E-2", ">1.0E-2", 0, 0},
    {"ISDB-T between", R"(, "cber": 3.5e-4, "ber": 2.5e-7)", 554, "CBER A", "VBER A", "", "", 4, 7},
};

// The J.83 annex B carrier, on its own channel of the plan: the meter locks it on a cable network.
const ratio_case kCable = {"J.83B without errors",
                           R"(, "ber": 0, "per": 0)",
                           586,
                           "PreBER",
                           "PstBER",
                           "<1.0E-8",
                           "<1.0E-8",
                           0,
                           0,
                           610,
                           810,
                           350};
constexpr const char* kJ83b = R"("standard": "J.83B", "level_dbuv": 60, "cn_db": 35)";

std::string scene() {
    std::string carriers;
    auto add = [&](const char* base, const ratio_case& c) {
        carriers += (carriers.empty() ? "" : ",\n    ") + std::string("{") + base +
                    ", \"frequency_mhz\": " + std::to_string(c.mhz) + c.carrier + "}";
    };
    for (const ratio_case& c : kTerrestrial)
        add(std::string(c.what).starts_with("DVB-T") ? kDvbt : kIsdbt, c);
    add(kJ83b, kCable);
    return R"({"name": "ratio limits", "seed": 5, "terrestrial": {"noise_floor_dbuv": -20, "carriers": [
    )" + carriers +
           "]}}";
}

// A ratio's text as the remote side packs it (exponent x 100 + mantissa in tenths): a lowest
// figure shown ("<1.0E-6") and ">1.0E-2" as the clamps of CMD_GETCHANNEL give them (610, 210),
// "___" (none) as 0; -1 for a text that is none of these.
int packed_of_text(const std::string& text) {
    if (text == "___") return 0;
    if (text == ">1.0E-2") return 210;
    int a = 0, b = 0, e = 0;
    if (sscanf(text.c_str(), "<%d.%dE-%d", &a, &b, &e) == 3 && a == 1 && b == 0) return e * 100 + 10;
    if (sscanf(text.c_str(), "%d.%dE-%d", &a, &b, &e) == 3) return e * 100 + a * 10 + b;
    return -1;
}

class SceneLimitsTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    SceneLimitsTest() { test_clock_ = true; }

    // QV7 on the scene, on the satellite band behind a universal LNB that it powers.
    void start_behind_universal_lnb(const char* scene) {
        ASSERT_NO_FATAL_FAILURE(start_on(scene));
        ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
            cfg.band = BAND_SATELLITE;
            cfg.lnb_type = LNB_TYPE_UNIVERSAL;
            cfg.lnb_sat = SUPPLY_AUTO;
        }));
    }
    // The frequency entered in frequency mode with the real frequency shown.
    void enter(uint32_t khz) {
        ASSERT_NO_FATAL_FAILURE(configure([&](config_record& cfg) {
            cfg.mode = MODE_FREQUENCY;
            cfg.sat_freq_display = SAT_DISPLAY_REAL;
            cfg.sat_frequency = khz;
        }));
    }

    static bool text_reads(const std::string& text, const char* expected, int exponent) {
        if (*expected) return text == expected;
        const int packed = packed_of_text(text);
        return packed > 0 && packed / 100 == exponent;
    }
    // Channel Info on the case's channel until both its cells read the scene's ratios; then the
    // wire on the same channel until it sends what the screen shows.
    void judge(const ratio_case& c) {
        SCOPED_TRACE(c.what);
        const uint8_t index = static_cast<uint8_t>(51 + (c.mhz - 474) / 8);
        ASSERT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u);
        const std::string header = "CH " + std::to_string(21 + (c.mhz - 474) / 8);
        shown_screen s = showing(
            [&](const shown_screen& s) {
                const auto before = s.cells.find(c.before_cell), after = s.cells.find(c.after_cell);
                return s.name == "Channel Info" && s.header[0] == header && before != s.cells.end() &&
                       after != s.cells.end() &&
                       text_reads(before->second.value, c.before_text, c.before_exponent) &&
                       text_reads(after->second.value, c.after_text, c.after_exponent);
            },
            60000);
        ASSERT_EQ(s.header[0], header) << describe(s);
        ASSERT_TRUE(s.cells.count(c.before_cell) && s.cells.count(c.after_cell)) << describe(s);
        const std::string before = s.cells.at(c.before_cell).value, after = s.cells.at(c.after_cell).value;
        EXPECT_TRUE(text_reads(before, c.before_text, c.before_exponent)) << describe(s);
        EXPECT_TRUE(text_reads(after, c.after_text, c.after_exponent)) << describe(s);
        // The wire's ratios once it sends the channel locked with the screen's figures (a bound of
        // 30 s: the screen and the wire read the same record, a pass apart).
        const int want_before = c.wire_before ? c.wire_before : packed_of_text(before);
        const int want_after = c.wire_after ? c.wire_after : packed_of_text(after);
        record_reading w;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto agrees = [&](const record_reading& w) {
            return w.locked == 1 && w.ber_before == want_before && w.ber_after == want_after &&
                   std::abs(w.mer - c.mer) <= kMerTolerance;
        };
        while (!agrees(w = record_now()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(w.locked, 1);
        EXPECT_EQ(w.ber_before, want_before) << "the screen reads " << before;
        EXPECT_EQ(w.ber_after, want_after) << "the screen reads " << after;
        EXPECT_NEAR(w.mer, c.mer, kMerTolerance) << "the screen reads MER " << s.cells["MER"].value;
    }
};

TEST_F(SceneLimitsTest, TheWireSendsTheErrorRatiosChannelInfoShowsAtTheirLimitsOnEveryStandard) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    remote(REMOTE_CHANNEL_INFO);
    for (const ratio_case& c : kTerrestrial) judge(c);
    ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
        cfg.ter_network = NETWORK_CABLE;
        cfg.cable_standard = CABLE_J83B;
    }));
    judge(kCable);
    EXPECT_EQ(quit_qv7(), 0);
}

// ---- the LNB's band switch ---------------------------------------------------------------------------

constexpr uint32_t kSwitchKhz = 11700000;
// The transponder at the switch, and the Astra 19.2E plan's 11362 H, whose class (horizontal) the
// frequencies entered after it keep.
constexpr int kSwitchLevelDbuv = 60;
constexpr double kSwitchSymbolRateMhz = 22.0, kSwitchCnDb = 14.5;
constexpr uint8_t kAstra19 = 1, k11362H = 39;
constexpr const char* kSwitchScene = R"({"name": "band switch", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11700, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 60, "cn_db": 14.5, "mer_db": 14.0}]}})";
// A universal LNB's IF of a frequency (kHz) in the band given.
long long universal_if_hz(uint32_t khz, bool high) {
    return (static_cast<long long>(khz) - (high ? 10600000 : 9750000)) * 1000;
}
// The 13 V and 18 V supplies, as set with the cable's loss made up.
constexpr int kSupplySplitDv = 160;
constexpr int kKindChannelInfo = 0;
// How far a level may lie from the scene's, in tenths of a dB.
constexpr int kSwitchTolerance = 10;

struct switch_case {
    const char* what;
    uint32_t from_khz;
    bool keys;  // stepped to with the keys; else entered by the remote side's configuration
};
const switch_case kSwitchCases[] = {
    {"entered after the low band", 11690000, false},
    {"entered after the high band", 11710000, false},
    {"stepped up to from the low band's top", 11699000, true},
    {"stepped down to from the high band", 11701000, true},
};

class BandSwitchTest : public SceneLimitsTest {
  protected:
    uint32_t sat_frequency() {
        config_record cfg{};
        const bytes record = ask(CMD_GETCONFIG);
        if (record.empty() || deserialize_config(record.data(), record.size(), &cfg) < 0) return 0;
        return cfg.sat_frequency;
    }
    // Waits until the satellite cable carries the IF, tone and horizontal supply of the band given.
    bool cable_carries(uint32_t khz, bool high, satellite_cable* cable) {
        return wait_until([&] {
            *cable = read_satellite_cable(root_);
            return std::llabs(cable->if_hz - universal_if_hz(khz, high)) <= 1000000 && cable->tone == high &&
                   cable->supply_dv > kSupplySplitDv;
        });
    }
    // Steps the frequency to the one given with Channel Info's keys (1 MHz a key), each key waited
    // for: a key that only ended the remote mode is pressed again, a step too many stepped back.
    void step_to(uint32_t khz) {
        remote(REMOTE_OFF);
        for (int pressed = 0; pressed < 12 && sat_frequency() != khz; ++pressed) {
            const uint32_t at = sat_frequency();
            keys(at < khz ? "RIGHT" : "LEFT");
            wait_until([&] { return sat_frequency() != at; }, 2000);
        }
        ASSERT_EQ(sat_frequency(), khz) << "the keys never stepped there";
        remote(REMOTE_CHANNEL_INFO);
    }
};

TEST_F(BandSwitchTest, ATransponderAtTheSwitchIsTunedInTheHighBandFromEitherSide) {
    ASSERT_NO_FATAL_FAILURE(start_behind_universal_lnb(kSwitchScene));
    ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);
    remote(REMOTE_CHANNEL_INFO);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {k11362H}).size(), 0u);
    const int level =
        satellite_band_power(kSwitchLevelDbuv, kSwitchCnDb, kSwitchSymbolRateMhz, kSwitchSymbolRateMhz, 25);
    for (const switch_case& c : kSwitchCases) {
        SCOPED_TRACE(c.what);
        satellite_cable cable;
        ASSERT_NO_FATAL_FAILURE(enter(c.from_khz));
        const bool from_high = c.from_khz >= kSwitchKhz;
        ASSERT_TRUE(cable_carries(c.from_khz, from_high, &cable))
            << "never tuned " << c.from_khz << " kHz: IF " << cable.if_hz << " Hz, tone " << cable.tone;
        if (c.keys)
            ASSERT_NO_FATAL_FAILURE(step_to(kSwitchKhz));
        else
            ASSERT_NO_FATAL_FAILURE(enter(kSwitchKhz));
        EXPECT_TRUE(cable_carries(kSwitchKhz, true, &cable))
            << "the cable carries IF " << cable.if_hz << " Hz, tone " << cable.tone << ", " << cable.supply_dv
            << " dV";
        shown_screen s = reading_within(kKindChannelInfo, "11.700", "Power", level, kSwitchTolerance, 60000);
        EXPECT_NEAR(std::lround(s.cells["Power"].number() * 10), level, kSwitchTolerance) << describe(s);
        record_reading r;
        wait_until(
            [&] { return (r = record_now()).locked == 1 && std::abs(r.level - level) <= kSwitchTolerance; });
        EXPECT_EQ(r.locked, 1);
        EXPECT_NEAR(r.level, level, kSwitchTolerance);
    }
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace

// ---- an empty satellite band at the edges of the LNB's IF range --------------------------------------

// An LNB powered on an empty sky: the satellite input carries its noise floor and no carrier. Its
// universal LNB gives IFs of 950 to 2150 MHz; a frequency entered outside that reaches the tuner at
// an IF beyond them: 12.800 GHz at 2200 MHz (the tuner's top, still tuned), 10.600 GHz at 850 MHz.
constexpr const char* kEmptySkyScene = R"({"name": "empty sky", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": []}})";

struct empty_case {
    const char* what;
    uint32_t khz;
    const char* shown;  // the frequency in the header
};
const empty_case kEmptyCases[] = {
    {"inside the IF range", 11500000, "11.500"},
    {"at the tuner's top, IF 2200 MHz", 12800000, "12.800"},
    {"below the tuner's range, IF 850 MHz", 10600000, "10.600"},
};

TEST_F(SceneLimitsTest, AnEmptySatelliteChannelReadsNoCarrierAtEitherEdgeOfTheTunersRange) {
    ASSERT_NO_FATAL_FAILURE(start_behind_universal_lnb(kEmptySkyScene));
    remote(REMOTE_CHANNEL_INFO);
    for (const empty_case& c : kEmptyCases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(enter(c.khz));
        // Its C/N once measured: first the header on the frequency with a C/N shown, then the
        // reading a few passes on, after the noise of the first sweep has settled.
        auto measured = [&](const shown_screen& s) {
            const auto cn = s.cells.find("C/N");
            return s.kind == kKindChannelInfo && s.header[0].find(c.shown) != std::string::npos &&
                   cn != s.cells.end() && !cn->second.value.empty() && cn->second.value != "___";
        };
        shown_screen s = showing(measured, 60000);
        ASSERT_TRUE(measured(s)) << describe(s);
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        s = showing([&](const shown_screen& now) {
            return measured(now) && std::chrono::steady_clock::now() > settled;
        });
        EXPECT_EQ(s.cells["C/N"].value, "<1.0") << describe(s);
    }
    EXPECT_EQ(quit_qv7(), 0);
}

// ---- the Constellation screen's title from one standard to another ----------------------------------

constexpr int kKindConstellation = 6;
constexpr const char* kTitleScene = R"({"name": "titles", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": -20, "carriers": [
    {"standard": "DVB-C", "frequency_mhz": 474, "symbol_rate_ksps": 6900, "constellation": "256QAM",
     "level_dbuv": 60, "cn_db": 35},
    {"standard": "ISDB-T", "frequency_mhz": 490, "level_dbuv": 60, "cn_db": 30}]}})";
constexpr uint8_t kCh21 = 51, kCh23 = 53;

// ISDB-T carries neither a symbol rate nor one constellation (each layer has its own): its title
// holds no figure, least of all those of the cable channel shown before it.
TEST_F(SceneLimitsTest, TheConstellationTitleOfAnIsdbtChannelKeepsNoFigureOfTheChannelBefore) {
    ASSERT_NO_FATAL_FAILURE(start_on(kTitleScene));
    remote(REMOTE_CONSTELLATION);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {kCh21}).size(), 0u);
    shown_screen s = showing(
        [](const shown_screen& s) { return s.kind == kKindConstellation && s.title == "256QAM 6900"; },
        60000);
    ASSERT_EQ(s.title, "256QAM 6900") << describe(s);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {kCh23}).size(), 0u);
    record_reading r;
    wait_until([&] { return (r = record_now()).locked == 1; }, 60000);
    ASSERT_EQ(r.locked, 1) << "the ISDB-T carrier never locked";
    s = showing([](const shown_screen& s) { return s.kind == kKindConstellation && s.title.empty(); }, 30000);
    EXPECT_EQ(s.title, "") << describe(s);
    EXPECT_EQ(quit_qv7(), 0);
}
