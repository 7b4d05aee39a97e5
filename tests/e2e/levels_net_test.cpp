// One signal, one level on every screen: QV7 on a bench root with a DVB-C, a DVB-T and a DVB-T2
// carrier and a DVB-S2 and a DVB-S one at 40, 55 and 70 dBµV, driven from outside through
// the remote-control protocol (the channel, the remote mode's screen, the span) in a private
// network namespace. Channel Info and the Spectrum screen (in every span, whichever screen it was
// opened from) read the scene's level, as CMD_GETCHANNEL and the drawn cells say; after the remote
// side has shown the home screen, Channel Info measures again and follows the channels chosen; a
// terrestrial carrier's graph screens and Channel Info read it from their first drawing on after the
// remote side left the Spectrum screen in the middle of a sweep, whatever the remote mode changes
// between; the Learning Plan then keeps the terrestrial carriers, and only them, at the scene's level. A
// second table holds one carrier of every terrestrial and cable standard (ISDB-T, J.83 annex B and an analog
// channel among them) at 40, 55 and 70 dBuV, read on Channel Info, the Spectrum, Constellation and
// Echoes screens in turn, the System Scan and the Learning Plan. A last test loops the satellite
// Constellation chosen straight after the Spectrum screen and the Spectrum screen soon after it.
// Channel Info moved off a carrier by keys, channel command or frequency draws none of its C/N, MER
// or link margin for the new channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/scene_power.h"
#include "tests/support/proto_fixture.h"

namespace {

// The remote modes of the screens (launcher item + 1) and of the home screen.
// The screen kinds the meter reports for them (their launcher items).
constexpr int kKindChannelInfo = 0, kKindSpectrum = 1, kKindConstellation = 6, kKindEchoes = 7;
// CCIR plan indices: S21 (306 MHz), CH21 (474 MHz), CH23 (490 MHz); Astra 19.2E is the second
// satellite plan, 11362 H its channel 39 and 12012 V its channel 75.
constexpr uint8_t kS21 = 30, kCh21 = 51, kCh23 = 53;
constexpr uint8_t kAstra19 = 1, k11362H = 39, k12012V = 75;
// Channels with nothing on them: CH30 (546 MHz), the first channel of Astra 19.2E.
constexpr uint8_t kEmptyTerrestrial = 60, kEmptySatellite = 0;
constexpr int kSpans = 8;
// How far a reading may lie from the scene, in tenths of a dB, on every screen.
constexpr int kTolerance = 5, kSatelliteSpectrumTolerance = 5;
constexpr double kSatelliteFloorDbuvPer8Mhz = 25;

// The scene's power (tenths of a dBuV) in a band of band_mhz around a satellite carrier of the
// scenes here, over the cable's floor.
int satellite_power(int level_dbuv, double cn_db, double symbol_rate_mhz, double band_mhz) {
    return satellite_band_power(level_dbuv, cn_db, symbol_rate_mhz, band_mhz, kSatelliteFloorDbuvPer8Mhz);
}

std::string scene_at(int level_dbuv) {
    return carriers_scene("levels", level_dbuv, 3);
}

// The Learning Plan's remote mode, the wait for a learning of the hundred or so channels of a plan,
// and its web state file: the header's row being learned, and each channel learned with its power.
constexpr int kLearningWaitMs = 240000;

class LevelsE2ETest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    LevelsE2ETest() { test_clock_ = true; }
    int tolerance_ = kTolerance;
    // CMD_GETCHANNEL: locked flag, level (tenths of a dBµV) and C/N (tenths of a dB).
    using reading = record_reading;
    reading measurement() { return record_now(); }
    // Waits until the meter's level holds near the scene's for three readings 300 ms apart (the
    // first passes of a channel, its ranging and its running average, behind it); the last one.
    int settled_level(int level) {
        reading r;
        int near = 0;
        for (int i = 0; i < 300 && near < 3; ++i) {
            r = measurement();
            near = std::abs(r.level - level) <= tolerance_ ? near + 1 : 0;
            meter_sleep(300);
        }
        return r.level;
    }
    // The level cell that the focused screen draws (tenths of a dBµV): once it has come near the
    // scene's, within `near` (a bound of a minute), the drawing farthest from it over the next ten
    // draws, 300 ms apart; the last one read when it never came near.
    int drawn_level(const char* label, int level, int near = kTolerance) {
        auto drawn = [&](const shown_screen& s) {
            const auto cell = s.cells.find(label);
            return cell == s.cells.end() ? -10000 : static_cast<int>(std::lround(cell->second.number() * 10));
        };
        int shown = -10000;
        showing(
            [&](const shown_screen& s) {
                shown = drawn(s);
                return std::abs(shown - level) <= near;
            },
            60000);
        if (std::abs(shown - level) > near) return shown;
        int farthest = shown;
        for (int i = 0; i < 10; ++i) {
            meter_sleep(300);
            const int now = drawn(screen());
            if (std::abs(now - level) > std::abs(farthest - level)) farthest = now;
        }
        return farthest;
    }
    // What a level cell drew from a screen's first number on: the drawing farthest from the level
    // looked for (-10000 when the screen drew no number), how many readings after the first number
    // drew none ("___"), and each change of the drawing as " ms:value" from the first.
    struct drawings {
        int farthest = -10000;
        int gaps = 0;
        std::string changes;
    };
    // The level cell of a screen of the given kind from its first drawn number on (waited for
    // within first_wait_ms), read every `period` of the meter's time until the deadline (of the
    // meter's clock) that `until` gives for the moment of that first number.
    template <class Deadline>
    drawings drawn_from_first(int kind, const char* label, int level, std::chrono::milliseconds period,
                              int first_wait_ms, Deadline until) {
        // -10000 for a cell drawn with no number, kNotShown when the screen or the cell is not there.
        constexpr int kNotShown = -20000;
        auto drawn = [&](const shown_screen& s) {
            const auto cell = s.cells.find(label);
            if (s.kind != kind || cell == s.cells.end()) return kNotShown;
            const double n = cell->second.number();
            return n <= -1000 ? -10000 : static_cast<int>(std::lround(n * 10));
        };
        const auto start = meter_now();
        drawings d;
        int last = -10000;
        auto note = [&](int now) {
            if (now == kNotShown) return;
            if (now == -10000 && d.farthest != -10000) ++d.gaps;
            if (now == last) return;
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(meter_now() - start);
            d.changes +=
                " " + std::to_string(ms.count()) + ":" + (now == -10000 ? "___" : std::to_string(now));
            last = now;
            if (now != -10000 &&
                (d.farthest == -10000 || std::abs(now - level) > std::abs(d.farthest - level)))
                d.farthest = now;
        };
        note(drawn(showing([&](const shown_screen& s) { return drawn(s) > -10000; }, first_wait_ms)));
        if (d.farthest == -10000) return d;
        const auto deadline = until(meter_now());
        while (meter_now() < deadline) {
            meter_sleep(static_cast<int>(period.count()));
            note(drawn(screen()));
        }
        return d;
    }
    // The level cell of a screen of the given kind from its first drawing on, every 100 ms for
    // 2.5 s (past its first measuring pass on the channel): the drawing farthest from the scene's
    // level; -10000 when the screen never drew a number there (a bound of 30 s).
    int every_drawn_level(int kind, const char* label, int level) {
        return drawn_from_first(kind, label, level, std::chrono::milliseconds(100), kEventWaitMs,
                                [](auto first) { return first + std::chrono::milliseconds(2500); })
            .farthest;
    }
    // What the satellite cable carries, for a failure's message: a carrier out of the tuner's view
    // (its IF, the LNB supply or the tone) reads the bare floor.
    std::string cable_text() {
        const satellite_cable c = read_satellite_cable(root_);
        return " (satellite IF " + std::to_string(c.if_hz) + " Hz, supply " + std::to_string(c.supply_dv) +
               " dV, tone " + std::to_string(c.tone) + ")";
    }
    // Shows the Learning Plan and waits until its learning has reached the plan's last row; false
    // when it never did. Its web state file, as last read.
    bool learned_plan(std::string* text, const std::string& plan = "CCIR", int rows = 100) {
        remote(REMOTE_LEARNING_PLAN);
        const std::regex end("^" + plan + ";" + std::to_string(rows) + R"(;(-?\d+);)");
        std::smatch m;
        return wait_until(
            [&] {
                *text = read_text("/tmp/data_lplan");
                return std::regex_search(*text, m, end) && m[1] == std::to_string(rows - 1);
            },
            kLearningWaitMs);
    }
    void channel(uint8_t index) { ASSERT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u); }
    // Another channel of the plan, tuned by the remote side, once the focused screen draws its
    // header: a drawing before that is the channel before's (at the same level as the carrier, in
    // the scenes here).
    void channel_drawn(uint8_t index) {
        const std::string before = screen().header[0];
        channel(index);
        ASSERT_NE(showing([&](const shown_screen& s) { return s.header[0] != before; }).header[0], before)
            << "channel " << int{index} << " never drawn";
    }
    void span(uint8_t index) { ASSERT_EQ(ask(CMD_SETSPAN, {index}).size(), 0u); }
    // The satellite band with the supply chosen by the channel, and the Astra 19.2E plan.
    void satellite_band() {
        ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
            cfg.band = BAND_SATELLITE;
            cfg.lnb_sat = SUPPLY_AUTO;
        }));
        ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);
    }
};

struct carrier_case {
    const char* what;
    uint8_t channel;
    double symbol_rate_mhz = 0, cn_db = 0;  // satellite carriers
};
constexpr carrier_case kTerrestrial[] = {{"DVB-C S21", kS21}, {"DVB-T CH21", kCh21}, {"DVB-T2 CH23", kCh23}};
// Satellite carriers on both polarisations and both bands of the LNB.
constexpr carrier_case kSatellite[] = {{"DVB-S2 11362 H", k11362H, 22.0, 14.5},
                                       {"DVB-S 12012 V", k12012V, 27.5, 12.0}};
// The terrestrial carriers' frequencies as the learned plan's file writes them.
constexpr const char* kTerrestrialMhz[] = {"306.000", "474.000", "490.000"};
// The satellite carriers' IFs (the LNB's low and high band), as the learned plan's file writes them.
constexpr const char* kSatelliteIfMhz[] = {"1612.000", "1412.000"};

// Each channel learned with its power, in the Learning Plan's web state file.
const std::regex kLearnedPower(R"(Frequency;(\d+\.\d{3}) MHz;[^;|]*;\d+\|Power;(-?[\d.]+);)");

// One scene level on one input: each of its carriers read on Channel Info and on the Spectrum screen
// in every order, and after the remote side has shown the home screen.
struct level_case {
    int level_dbuv;
    bool satellite;
};

void PrintTo(const level_case& c, std::ostream* out) {
    *out << (c.satellite ? "satellite " : "terrestrial ") << c.level_dbuv << " dBuV";
}

// The orders in which a remote client changes modes before it asks for a screen (the home screen,
// remote mode off with the meter's own screen going on, a screen and then the home screen), split
// between the two satellite carriers.
const std::vector<std::vector<uint8_t>> kModeChanges[] = {
    {{REMOTE_HOME}, {REMOTE_OFF}, {REMOTE_HOME, REMOTE_CHANNEL_INFO, REMOTE_HOME}},
    {{REMOTE_HOME, REMOTE_OFF}, {REMOTE_OFF, REMOTE_HOME}, {REMOTE_CHANNEL_INFO, REMOTE_OFF}},
};
// The satellite plan's name and size as the Learning Plan's web state file heads it.
constexpr const char* kAstra19Name = "Astra19";
constexpr int kAstra19Channels = 108;

// The screens a terrestrial carrier is read on after the remote side left the Spectrum screen: the
// graph screens that show it (the Echoes screen only an OFDM carrier's) and Channel Info, with the
// cell each draws its level in; and the mode changes of each carrier's share.
struct read_after_spectrum {
    uint8_t remote_mode;
    int kind;  // the screen kind the meter reports for it
    const char* cell;
    bool ofdm_only;
};
constexpr read_after_spectrum kReadAfterSpectrum[] = {
    {REMOTE_CONSTELLATION, kKindConstellation, "Pwr", false},
    {REMOTE_ECHOES, kKindEchoes, "Pwr", true},
    {REMOTE_CHANNEL_INFO, kKindChannelInfo, "Power", false}};
const std::vector<std::vector<uint8_t>> kTerrestrialModeChanges[] = {
    {{REMOTE_HOME}, {REMOTE_OFF, REMOTE_HOME}},
    {{REMOTE_HOME, REMOTE_CHANNEL_INFO, REMOTE_HOME}, {REMOTE_OFF}},
    {{REMOTE_HOME, REMOTE_OFF}, {REMOTE_CHANNEL_INFO, REMOTE_OFF}},
};

class LevelsAcrossScreensTest : public LevelsE2ETest, public ::testing::WithParamInterface<level_case> {
  protected:
    // Each terrestrial carrier on the Spectrum screen in its widest span, left by the mode changes of
    // its share while a sweep runs (the focus moves on in the middle of a pass), then each screen
    // that reads it: every drawing within the tolerance of the scene's level, from the screen's first
    // drawing on.
    void terrestrial_mode_changes(int level_dbuv) {
        constexpr long long kAwayHz = 20000000;
        const int level = level_dbuv * 10;
        span(kSpans - 1);
        for (size_t k = 0; k < std::size(kTerrestrial); ++k) {
            const carrier_case& c = kTerrestrial[k];
            SCOPED_TRACE(c.what);
            const bool ofdm = c.channel != kS21;
            const long long hz = std::llround(std::stod(kTerrestrialMhz[k]) * 1e6);
            for (const std::vector<uint8_t>& changes : kTerrestrialModeChanges[k]) {
                std::string what = "after the Spectrum screen and modes";
                for (uint8_t mode : changes) what += " " + std::to_string(mode);
                SCOPED_TRACE(what);
                for (const read_after_spectrum& screen : kReadAfterSpectrum) {
                    if (screen.ofdm_only && !ofdm) continue;
                    remote(REMOTE_SPECTRUM);
                    channel(c.channel);
                    showing([&](const shown_screen& s) {
                        const auto pwr = s.cells.find("Pwr");
                        return s.kind == kKindSpectrum && pwr != s.cells.end() &&
                               std::abs(pwr->second.number() * 10 - level) <= tolerance_;
                    });
                    // The remote side leaves while a sweep runs: the tuner away from the channel.
                    EXPECT_TRUE(wait_until([&] {
                        return std::llabs(read_tuned(root_, false) - hz) > kAwayHz;
                    })) << "no sweep seen";
                    for (uint8_t mode : changes) remote(mode);
                    remote(screen.remote_mode);
                    EXPECT_NEAR(every_drawn_level(screen.kind, screen.cell, level), level, tolerance_)
                        << "screen kind " << screen.kind;
                }
            }
        }
    }
    // Each satellite carrier after every mode change of its share, read on Channel Info, the
    // Constellation and the Spectrum screen in turn; then the Learning Plan of the satellite plan
    // learns both carriers, and nothing else, at Channel Info's level.
    void satellite_mode_changes_and_learning(int level_dbuv) {
        for (size_t k = 0; k < std::size(kSatellite); ++k) {
            const carrier_case& c = kSatellite[k];
            SCOPED_TRACE(c.what);
            const int level = satellite_power(level_dbuv, c.cn_db, c.symbol_rate_mhz, c.symbol_rate_mhz);
            const int band =
                satellite_power(level_dbuv, c.cn_db, c.symbol_rate_mhz, 1.35 * c.symbol_rate_mhz);
            remote(REMOTE_CHANNEL_INFO);
            channel(c.channel);
            for (const std::vector<uint8_t>& changes : kModeChanges[k]) {
                std::string what = "after modes";
                for (uint8_t mode : changes) what += " " + std::to_string(mode);
                SCOPED_TRACE(what);
                auto change_modes = [&] {
                    for (uint8_t mode : changes) remote(mode);
                };
                change_modes();
                remote(REMOTE_CHANNEL_INFO);
                EXPECT_NEAR(settled_level(level), level, tolerance_) << "Channel Info" << cable_text();
                EXPECT_NEAR(drawn_level("Power", level), level, tolerance_)
                    << "Channel Info's cell" << cable_text();
                change_modes();
                remote(REMOTE_CONSTELLATION);
                EXPECT_NEAR(drawn_level("Pwr", level), level, tolerance_) << "Constellation" << cable_text();
                change_modes();
                remote(REMOTE_SPECTRUM);
                EXPECT_NEAR(drawn_level("Pwr", band, kSatelliteSpectrumTolerance), band,
                            kSatelliteSpectrumTolerance)
                    << "Spectrum" << cable_text();
            }
        }
        std::string text;
        ASSERT_TRUE(learned_plan(&text, kAstra19Name, kAstra19Channels)) << text;
        std::vector<std::pair<std::string, int>> learned;
        for (std::sregex_iterator it(text.begin(), text.end(), kLearnedPower), end; it != end; ++it)
            learned.emplace_back((*it)[1], static_cast<int>(std::lround(std::stod((*it)[2]) * 10)));
        ASSERT_EQ(learned.size(), std::size(kSatellite)) << text;
        for (size_t i = 0; i < learned.size(); ++i) {
            const carrier_case& c = kSatellite[i];
            EXPECT_EQ(learned[i].first, kSatelliteIfMhz[i]) << text;
            EXPECT_NEAR(learned[i].second,
                        satellite_power(level_dbuv, c.cn_db, c.symbol_rate_mhz, c.symbol_rate_mhz),
                        kTolerance)
                << "Learning Plan, " << c.what;
        }
    }
};

TEST_P(LevelsAcrossScreensTest, EveryScreenReadsTheScenesLevelWhateverTheWayThere) {
    const level_case& p = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on(scene_at(p.level_dbuv)));
    if (p.satellite) {
        ASSERT_NO_FATAL_FAILURE(satellite_band());
    }
    bool first = true;
    for (const carrier_case& c : p.satellite ? std::span<const carrier_case>(kSatellite)
                                             : std::span<const carrier_case>(kTerrestrial)) {
        SCOPED_TRACE(c.what);
        // Channel Info's level and the Spectrum screen's power: on the satellite input, each its own
        // band's.
        const int level = p.satellite
                              ? satellite_power(p.level_dbuv, c.cn_db, c.symbol_rate_mhz, c.symbol_rate_mhz)
                              : p.level_dbuv * 10;
        const int band =
            p.satellite ? satellite_power(p.level_dbuv, c.cn_db, c.symbol_rate_mhz, 1.35 * c.symbol_rate_mhz)
                        : level;
        const int spectrum_tolerance = p.satellite ? kSatelliteSpectrumTolerance : kTolerance;
        // The Spectrum screen first, in the 20 MHz span, tuned there.
        span(2);
        remote(REMOTE_SPECTRUM);
        ASSERT_NO_FATAL_FAILURE(channel_drawn(c.channel));
        EXPECT_NEAR(drawn_level("Pwr", band, spectrum_tolerance), band, spectrum_tolerance)
            << "Spectrum first";
        // Channel Info, from its first drawing on, then the Spectrum screen again, in every span for
        // the first carrier. Until its first pass Channel Info draws the channel's level as the
        // Spectrum screen measured it last (on the satellite input, over the Spectrum screen's band).
        remote(REMOTE_CHANNEL_INFO);
        EXPECT_NEAR(every_drawn_level(kKindChannelInfo, "Power", level), level,
                    p.satellite ? std::abs(band - level) + kSatelliteSpectrumTolerance : tolerance_)
            << "Channel Info's first drawings after the Spectrum screen";
        EXPECT_NEAR(settled_level(level), level, tolerance_) << "Channel Info" << cable_text();
        EXPECT_NEAR(drawn_level("Power", level), level, tolerance_) << "Channel Info's cell" << cable_text();
        remote(REMOTE_SPECTRUM);
        EXPECT_NEAR(drawn_level("Pwr", band, spectrum_tolerance), band, spectrum_tolerance)
            << "Spectrum after Channel Info";
        for (int index = 0; first && index < kSpans; ++index) {
            SCOPED_TRACE("span " + std::to_string(index));
            span(static_cast<uint8_t>(index));
            EXPECT_NEAR(drawn_level("Pwr", band, spectrum_tolerance), band, spectrum_tolerance);
        }
        first = false;
        // The remote side shows the home screen, then Channel Info again, on a channel with nothing
        // on it and then on the carrier's: the readings follow.
        remote(REMOTE_HOME);
        channel(p.satellite ? kEmptySatellite : kEmptyTerrestrial);
        remote(REMOTE_CHANNEL_INFO);
        EXPECT_TRUE(wait_until([&] { return measurement().level < level - 50; }, 60000))
            << "Channel Info after the home screen still reads " << measurement().level;
        channel(c.channel);
        EXPECT_NEAR(settled_level(level), level, tolerance_)
            << "Channel Info after the home screen" << cable_text();
        if (p.satellite) {
            // The Constellation screen, after Channel Info, measures the channel as Channel Info
            // does; the Spectrum screen after it reads its band.
            remote(REMOTE_CONSTELLATION);
            EXPECT_NEAR(drawn_level("Pwr", level), level, tolerance_) << "Constellation" << cable_text();
            remote(REMOTE_SPECTRUM);
            EXPECT_NEAR(drawn_level("Pwr", band, spectrum_tolerance), band, spectrum_tolerance)
                << "Spectrum after Constellation" << cable_text();
        }
    }
    if (p.satellite) {
        satellite_mode_changes_and_learning(p.level_dbuv);
        return;
    }
    terrestrial_mode_changes(p.level_dbuv);
    const int level = p.level_dbuv * 10;
    // Then the Learning Plan learns the plan: it keeps the carriers and nothing else, each at the
    // scene's level, as its web state file lists them once the learning has reached the last row.
    std::string text;
    ASSERT_TRUE(learned_plan(&text)) << text;
    std::vector<std::pair<std::string, int>> learned;
    for (std::sregex_iterator it(text.begin(), text.end(), kLearnedPower), end; it != end; ++it)
        learned.emplace_back((*it)[1], static_cast<int>(std::lround(std::stod((*it)[2]) * 10)));
    ASSERT_EQ(learned.size(), std::size(kTerrestrial)) << text;
    for (size_t i = 0; i < learned.size(); ++i) {
        EXPECT_EQ(learned[i].first, kTerrestrialMhz[i]) << text;
        EXPECT_NEAR(learned[i].second, level, kTolerance) << "Learning Plan, " << kTerrestrial[i].what;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, LevelsAcrossScreensTest,
                         ::testing::Values(level_case{40, false}, level_case{55, false},
                                           level_case{70, false}, level_case{40, true}, level_case{55, true},
                                           level_case{70, true}),
                         [](const ::testing::TestParamInfo<level_case>& info) {
                             return std::string(info.param.satellite ? "Satellite" : "Terrestrial") +
                                    std::to_string(info.param.level_dbuv) + "dBuV";
                         });

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Every terrestrial and cable standard on every screen that reads a level: a scene of one carrier of
// each standard at one level (DVB-C, J.83 annex B, DVB-T, DVB-T2, ISDB-T and an analog channel, read
// by its vision carrier), each carrier read on Channel Info, on the Spectrum screen, the Constellation
// and the Echoes screen in more than one order (the screen opened first and tuned there, after
// Channel Info, the Spectrum screen after both), then the System Scan and the
// Learning Plan of the whole plan, as their web state files list the carriers.
namespace {

// CCIR plan indices of the channels the scene fills: S23 (322 MHz), CH25 (506 MHz), CH30 (546 MHz,
// its vision carrier at 543.25 MHz).
constexpr uint8_t kS23 = 32, kCh25 = 55, kCh30 = 60;

std::string every_standard_scene_at(int level_dbuv) {
    char scene[2048];
    snprintf(scene, sizeof scene, R"({"name": "every standard %d", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6900, "constellation": "256QAM",
     "level_dbuv": %d, "cn_db": 35.0, "mer_db": 34.0},
    {"standard": "J.83B", "frequency_mhz": 322, "level_dbuv": %d, "cn_db": 35.0, "mer_db": 34.0},
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": %d,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T2", "frequency_mhz": 490, "constellation": "256QAM", "level_dbuv": %d,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "ISDB-T", "frequency_mhz": 506, "level_dbuv": %d, "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": %d, "cn_db": 45.0, "va_db": 12.0}]}})",
             level_dbuv, level_dbuv, level_dbuv, level_dbuv, level_dbuv, level_dbuv, level_dbuv);
    return scene;
}

// One carrier of the scene: its channel, the frequency the plan's state files write for it, how it
// is tuned (J.83 annex B only with the cable network's J.83B standard), and which screens show it.
struct standard_case {
    const char* what;
    uint8_t channel;
    const char* mhz;
    bool annex_b, analog, ofdm;
};
constexpr standard_case kEveryStandard[] = {
    {"DVB-C S21", kS21, "306.000", false, false, false},
    {"J.83B S23", kS23, "322.000", true, false, false},
    {"DVB-T CH21", kCh21, "474.000", false, false, true},
    {"DVB-T2 CH23", kCh23, "490.000", false, false, true},
    {"ISDB-T CH25", kCh25, "506.000", false, false, true},
    {"analog CH30", kCh30, "543.250", false, true, false},
};

class EveryStandardTest : public LevelsE2ETest, public ::testing::WithParamInterface<int> {
  protected:
    // The terrestrial network (Auto: the terrestrial standards and DVB-C) or the cable network with
    // J.83 annex B.
    void cable_annex_b(bool on) {
        bytes record = ask(CMD_GETCONFIG);
        ASSERT_FALSE(record.empty());
        config_record cfg{};
        ASSERT_GE(deserialize_config(record.data(), record.size(), &cfg), 0);
        cfg.ter_network = on ? NETWORK_CABLE : NETWORK_AERIAL;
        cfg.cable_standard = on ? CABLE_J83B : CABLE_J83A;
        bytes out(kConfigFileMax);
        out.resize(static_cast<size_t>(serialize_config(&cfg, out.data())));
        ASSERT_EQ(ask(CMD_SETCONFIG, out).size(), 0u);
    }
    // The level of each carrier in a state file's rows ("Frequency;F MHz;NAME;ROW|" then its Power,
    // or Video for an analog channel), by frequency; rows with no number are left out.
    static std::vector<std::pair<std::string, int>> listed_levels(const std::string& text) {
        static const std::regex row(R"(Frequency;(\d+\.\d{3}) MHz;[^;|]*;\d+\|(?:Power|Video);(-?[\d.]+);)");
        std::vector<std::pair<std::string, int>> rows;
        for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it)
            rows.emplace_back((*it)[1], static_cast<int>(std::lround(std::stod((*it)[2]) * 10)));
        return rows;
    }
    static int listed(const std::vector<std::pair<std::string, int>>& rows, const char* mhz) {
        for (const auto& [frequency, level] : rows)
            if (frequency == mhz) return level;
        return -10000;
    }
};

TEST_P(EveryStandardTest, EveryScreenReadsEachStandardsLevelAsTheSceneHoldsIt) {
    const int level = GetParam() * 10;
    ASSERT_NO_FATAL_FAILURE(start_on(every_standard_scene_at(GetParam())));
    int turn = 0;
    for (const standard_case& c : kEveryStandard) {
        SCOPED_TRACE(c.what);
        if (c.annex_b) {
            ASSERT_NO_FATAL_FAILURE(cable_annex_b(true));
        }
        const char* level_cell = c.analog ? "Video" : "Power";
        const char* spectrum_cell = c.analog ? "Lev" : "Pwr";
        if (c.analog) {
            // Opened first and tuned there: the Spectrum screen.
            remote(REMOTE_SPECTRUM);
            ASSERT_NO_FATAL_FAILURE(channel_drawn(c.channel));
            EXPECT_NEAR(drawn_level(spectrum_cell, level), level, tolerance_) << "Spectrum first";
            remote(REMOTE_CHANNEL_INFO);
            EXPECT_NEAR(settled_level(level), level, tolerance_) << "Channel Info";
            EXPECT_NEAR(drawn_level(level_cell, level), level, tolerance_) << "Channel Info's cell";
            remote(REMOTE_SPECTRUM);
            EXPECT_NEAR(drawn_level(spectrum_cell, level), level, tolerance_)
                << "Spectrum after Channel Info";
        } else {
            // The graph screens take turns at being opened first (and tuned there) and after Channel
            // Info; the Spectrum screen last.
            const remote_mode_code first = c.ofdm && turn % 2 ? REMOTE_ECHOES : REMOTE_CONSTELLATION;
            const remote_mode_code second = first == REMOTE_ECHOES ? REMOTE_CONSTELLATION
                                            : c.ofdm               ? REMOTE_ECHOES
                                                                   : first;
            ++turn;
            remote(first);
            ASSERT_NO_FATAL_FAILURE(channel_drawn(c.channel));
            EXPECT_NEAR(drawn_level("Pwr", level), level, tolerance_)
                << (first == REMOTE_ECHOES ? "Echoes" : "Constellation") << " first";
            remote(REMOTE_CHANNEL_INFO);
            EXPECT_NEAR(settled_level(level), level, tolerance_) << "Channel Info";
            EXPECT_NEAR(drawn_level(level_cell, level), level, tolerance_) << "Channel Info's cell";
            remote(second);
            EXPECT_NEAR(drawn_level("Pwr", level), level, tolerance_)
                << (second == REMOTE_ECHOES ? "Echoes" : "Constellation") << " after Channel Info";
            remote(REMOTE_SPECTRUM);
            EXPECT_NEAR(drawn_level(spectrum_cell, level), level, tolerance_) << "Spectrum";
        }
        if (c.annex_b) {
            ASSERT_NO_FATAL_FAILURE(cable_annex_b(false));
        }
    }

    // The System Scan measures the plan's rows in turn; its state file lists each row's level (0.0
    // until the scan has reached it).
    remote(REMOTE_SYSTEM_SCAN);
    std::string text;
    std::vector<std::pair<std::string, int>> rows;
    auto measured = [&] {
        text = read_text("/tmp/data_scan");
        rows = listed_levels(text);
        for (const standard_case& c : kEveryStandard)
            if (listed(rows, c.mhz) < level - 100) return false;
        return true;
    };
    ASSERT_TRUE(wait_until(measured, kLearningWaitMs)) << text;
    for (const standard_case& c : kEveryStandard)
        EXPECT_NEAR(listed(rows, c.mhz), level, tolerance_) << "System Scan, " << c.what;

    // The Learning Plan keeps the carriers, and only them, at the scene's level.
    ASSERT_TRUE(learned_plan(&text)) << text;
    rows = listed_levels(text);
    ASSERT_EQ(rows.size(), std::size(kEveryStandard)) << text;
    for (const standard_case& c : kEveryStandard)
        EXPECT_NEAR(listed(rows, c.mhz), level, tolerance_) << "Learning Plan, " << c.what << "\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Scenes, EveryStandardTest, ::testing::Values(40, 55, 70),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "dBuV";
                         });

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The satellite input judged on the Satellite Test: a scene of four transponders (DVB-S and DVB-S2,
// both polarisations, both bands of the LNB, 40 to 70 dBuV) and an empty slot, listed in several
// orders (a strong transponder before a weak one and the reverse, the empty slot first and last)
// and opened after Channel Info, after the Spectrum screen and after the remote side's home screen:
// every row reads Channel Info's level and the scene's C/N, the empty slot no signal and no good C/N.
namespace {

constexpr int kItemSatelliteTest = 4;  // on the home screen
// Astra 19.2E plan indices: V10729 (nothing on it), V11156, H12188.
constexpr uint8_t kV10729 = 0, k11156V = 27, k12188H = 84;
constexpr int kCnTolerance = 15;

// Four transponders: 11362 H and 12012 V at the levels given, 12188 H and 11156 V at 55 dBuV.
std::string satellite_test_scene(int h11362_dbuv, int v12012_dbuv) {
    char scene[2048];
    snprintf(scene, sizeof scene, R"({"name": "satellite test", "seed": 7,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 60,
     "cn_db": 30.0, "mer_db": 29.5}]},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": %d, "cn_db": 14.5, "mer_db": 14.0},
    {"standard": "DVB-S", "frequency_mhz": 12012, "polarisation": "V", "symbol_rate_ksps": 27500,
     "code_rate": "3/4", "level_dbuv": %d, "cn_db": 12.0, "mer_db": 11.5},
    {"standard": "DVB-S2", "frequency_mhz": 12188, "polarisation": "H", "symbol_rate_ksps": 27500,
     "constellation": "QPSK", "code_rate": "3/4", "level_dbuv": 55, "cn_db": 13.0, "mer_db": 12.5},
    {"standard": "DVB-S", "frequency_mhz": 11156, "polarisation": "V", "symbol_rate_ksps": 22000,
     "code_rate": "5/6", "level_dbuv": 55, "cn_db": 11.5, "mer_db": 11.0}]}})",
             h11362_dbuv, v12012_dbuv);
    return scene;
}

// One slot of the test list: its plan channel and what the scene holds there (level 0: nothing).
struct test_slot {
    const char* what;
    uint8_t channel;
    const char* khz;  // the downlink as the list's chart names it
    int level_dbuv = 0;
    double symbol_rate_mhz = 0, cn_db = 0;
};
constexpr test_slot kH70{"DVB-S2 11362 H 70", k11362H, "11362000", 70, 22.0, 14.5},
    kV40{"DVB-S 12012 V 40", k12012V, "12012000", 40, 27.5, 12.0},
    kH40{"DVB-S2 11362 H 40", k11362H, "11362000", 40, 22.0, 14.5},
    kH65{"DVB-S2 11362 H 65", k11362H, "11362000", 65, 22.0, 14.5},
    kV45{"DVB-S 12012 V 45", k12012V, "12012000", 45, 27.5, 12.0},
    kV70{"DVB-S 12012 V 70", k12012V, "12012000", 70, 27.5, 12.0},
    kH55{"DVB-S2 12188 H 55", k12188H, "12188000", 55, 27.5, 13.0},
    kV55{"DVB-S 11156 V 55", k11156V, "11156000", 55, 22.0, 11.5},
    kNothing{"empty V10729", kV10729, "10729000"};

// The channels of the chart's bars ("row:height:verdict:kHz|..."), in their order.
std::vector<std::string> charted(const shown_screen& s) {
    std::vector<std::string> out;
    const auto bars = s.marks.find("bars");
    if (bars == s.marks.end()) return out;
    static const std::regex bar(R"((?:^|\|)\d+:-?\d+:-?\d+:(-?\d+))");
    for (std::sregex_iterator it(bars->second.begin(), bars->second.end(), bar), end; it != end; ++it)
        out.push_back((*it)[1]);
    return out;
}

// The level Channel Info reads for a slot (tenths of a dBuV).
int channel_info_level(const test_slot& s) {
    return satellite_power(s.level_dbuv, s.cn_db, s.symbol_rate_mhz, s.symbol_rate_mhz);
}

// How the Satellite Test is reached: from the screen the remote side showed last, from Channel Info
// or the Spectrum screen on one of the transponders, or from the home screen.
enum class way_there { channel_info, spectrum, home };

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SatelliteScreensTest : public LevelsE2ETest {
  protected:
    // The satellite band with the test list (every polarisation shown; the details keep their level
    // and C/N rows after each cycle).
    void test_list(const std::vector<test_slot>& slots) {
        ASSERT_NO_FATAL_FAILURE(configure([&](config_record& cfg) {
            cfg.band = BAND_SATELLITE;
            cfg.lnb_sat = SUPPLY_AUTO;
            cfg.pol_filter = POL_FILTER_ALL;
            cfg.scan_digital = 0;
            cfg.scan_channels = static_cast<int32_t>(slots.size());
            for (size_t i = 0; i < slots.size(); ++i) cfg.scan_channel_list[i] = slots[i].channel;
        }));
    }
    // Selects a row of the test's list with the arrow keys; false when the list never showed it.
    bool select_row(int row) {
        for (int tries = 0; tries < 12; ++tries) {
            const int selected = screen().number("selected");
            if (selected == row) return true;
            keys(selected >= 0 && selected > row ? "LEFT" : "RIGHT");
            showing([&](const shown_screen& s) { return s.number("selected") != selected; }, 5000);
        }
        return screen().number("selected") == row;
    }
    struct row_reading {
        int level = -10000, cn = -10000, cn_verdict = -2;
        std::string seen;  // what the row showed, for a failure's message
    };
    static row_reading read_row(const shown_screen& s) {
        row_reading r;
        const auto power = s.cells.find("Power"), cn = s.cells.find("C/N");
        if (power != s.cells.end()) r.level = static_cast<int>(std::lround(power->second.number() * 10));
        if (cn != s.cells.end()) {
            r.cn = static_cast<int>(std::lround(cn->second.number() * 10));
            r.cn_verdict = cn->second.verdict;
        }
        return r;
    }
    // The selected row as drawn once the test has gone through a cycle of its channels (its details
    // shown) and the row has come near its level and C/N (a bound of a minute: the C/N comes with the
    // first lock of a list's first cycle), then the drawing farthest from them over the next ten
    // draws, 300 ms apart. An empty slot: the drawing with the highest level.
    row_reading judged_row(int row, const test_slot& slot) {
        const int level = slot.level_dbuv ? channel_info_level(slot) : 0;
        auto on_row = [&](const shown_screen& s) {
            return s.number("selected") == row && s.number("detail") == 1 && read_row(s).level > -10000;
        };
        auto near = [&](const row_reading& r) {
            return !slot.level_dbuv || (std::abs(r.level - level) <= tolerance_ &&
                                        std::abs(r.cn - slot.cn_db * 10) <= kCnTolerance);
        };
        shown_screen s = showing_in_meter_time(
            [&](const shown_screen& t) { return on_row(t) && near(read_row(t)); }, 60000);
        row_reading farthest = read_row(s);
        if (!on_row(s) || !near(farthest)) {
            farthest.seen = " [" + (s.marks.count("bars") ? s.marks.at("bars") : "") + "]";
            return farthest;
        }
        for (int i = 0; i < 10; ++i) {
            meter_sleep(300);
            s = screen();
            if (!on_row(s)) continue;
            const row_reading now = read_row(s);
            farthest.seen += " " + std::to_string(now.level) + "/" + std::to_string(now.cn) + " [" +
                             (s.marks.count("bars") ? s.marks.at("bars") : "") + "]";
            const bool worse = slot.level_dbuv
                                   ? std::abs(now.level - level) > std::abs(farthest.level - level)
                                   : now.level > farthest.level;
            if (worse) farthest.level = now.level;
            if (std::abs(now.cn - slot.cn_db * 10) > std::abs(farthest.cn - slot.cn_db * 10))
                farthest.cn = now.cn;
            if (now.cn_verdict == 0) farthest.cn_verdict = 0;
        }
        return farthest;
    }
};

struct list_order {
    const char* what;
    way_there way;
    std::vector<test_slot> slots;
    test_slot before;  // the transponder shown before (not for the home screen)
};

// One scene, the lists tested on it in turn.
struct satellite_test_case {
    const char* name;
    int h11362_dbuv, v12012_dbuv;
    std::vector<list_order> orders;
};

void PrintTo(const satellite_test_case& c, std::ostream* out) {
    *out << c.name;
}

class SatelliteTestRowsTest : public SatelliteScreensTest,
                              public ::testing::WithParamInterface<satellite_test_case> {};

TEST_P(SatelliteTestRowsTest, EveryRowReadsTheScenesLevelWhateverTheOrderAndTheWayThere) {
    const satellite_test_case& p = GetParam();
    // Zone and language set: the first-start window would take the home screen's keys.
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    ASSERT_NO_FATAL_FAILURE(start_on(satellite_test_scene(p.h11362_dbuv, p.v12012_dbuv)));
    ASSERT_NO_FATAL_FAILURE(test_list({p.orders[0].slots[0]}));
    ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);
    const std::vector<list_order>& orders = p.orders;
    for (const list_order& order : orders) {
        SCOPED_TRACE(order.what);
        // The screen before, on a transponder of another polarisation than the list's first.
        remote(REMOTE_HOME);
        ASSERT_TRUE(showing("HOME")) << screen().name;
        ASSERT_NO_FATAL_FAILURE(test_list(order.slots));
        if (order.way != way_there::home) {
            const test_slot& before = order.before;
            remote(order.way == way_there::spectrum ? REMOTE_SPECTRUM : REMOTE_CHANNEL_INFO);
            channel(before.channel);
            if (order.way == way_there::channel_info) {
                EXPECT_NEAR(settled_level(channel_info_level(before)), channel_info_level(before),
                            tolerance_);
            } else {
                const int band = satellite_power(before.level_dbuv, before.cn_db, before.symbol_rate_mhz,
                                                 1.35 * before.symbol_rate_mhz);
                EXPECT_NEAR(drawn_level("Pwr", band, kSatelliteSpectrumTolerance), band,
                            kSatelliteSpectrumTolerance);
            }
        }
        // Opened by the remote side, or from the home screen with the meter's keys; the rows are then
        // browsed with the keys, which reach the screen once remote mode is off.
        if (order.way == way_there::home) {
            remote(REMOTE_OFF);
            // Keys pressed while the meter still leaves remote mode are dropped: pressed again. One
            // key at a time, each given a second to move the item, so that a slow redraw does not
            // make the keys overshoot back and forth.
            shown_screen last;
            ASSERT_TRUE(wait_until([&] {
                last = screen();
                if (last.name == "HOME" && last.item != kItemSatelliteTest) {
                    keys(last.item < kItemSatelliteTest ? "DOWN" : "UP");
                    wait_until([&] { return screen().item != last.item; }, 1000);
                }
                return screen().item == kItemSatelliteTest;
            })) << "last seen: "
                << last.name << ", item " << last.item;
            ASSERT_TRUE(wait_until([&] {
                if (screen().name == "Satellite Test") return true;
                keys("OK");
                return showing([](const shown_screen& t) { return t.name == "Satellite Test"; }, 3000).name ==
                       "Satellite Test";
            }));
        } else {
            remote(REMOTE_SATELLITE_TEST);
            ASSERT_TRUE(showing("Satellite Test")) << screen().name;
            remote(REMOTE_OFF);
        }
        std::vector<std::string> listed;
        for (const test_slot& slot : order.slots) listed.push_back(slot.khz);
        const shown_screen shown = showing(
            [&](const shown_screen& s) { return s.name == "Satellite Test" && charted(s) == listed; }, 30000);
        ASSERT_EQ(shown.name, "Satellite Test");
        ASSERT_EQ(charted(shown), listed)
            << "the list is not the one configured; entered "
            << count_of(read_text("/tmp/qv7.out"), "Enter sat test") << " times";
        for (size_t row = 0; row < order.slots.size(); ++row) {
            const test_slot& slot = order.slots[row];
            SCOPED_TRACE(slot.what);
            ASSERT_TRUE(select_row(static_cast<int>(row)));
            const row_reading r = judged_row(static_cast<int>(row), slot);
            if (slot.level_dbuv) {
                EXPECT_NEAR(r.level, channel_info_level(slot), tolerance_) << "level; seen" << r.seen;
                EXPECT_NEAR(r.cn, slot.cn_db * 10, kCnTolerance) << "C/N";
            } else {
                EXPECT_GT(r.level, -10000) << "no level drawn";
                EXPECT_LT(r.level, 379) << "a level on a slot with nothing on it; seen" << r.seen;
                EXPECT_NE(r.cn_verdict, 0) << "a good C/N on a slot with nothing on it (" << r.cn << ")";
            }
        }
    }
}

// A strong transponder before a weak one and the reverse, the empty slot last, first and between,
// after Channel Info, the Spectrum screen and the home screen.
INSTANTIATE_TEST_SUITE_P(
    Lists, SatelliteTestRowsTest,
    ::testing::Values(satellite_test_case{"StrongH11362",
                                          70,
                                          40,
                                          {{"strong first, the empty slot last, after Channel Info",
                                            way_there::channel_info,
                                            {kH70, kV40, kH55, kNothing},
                                            kV55}}},
                      satellite_test_case{
                          "WeakV12012",
                          65,
                          45,
                          {{"the empty slot first, weak before strong, after the Spectrum screen",
                            way_there::spectrum,
                            {kNothing, kV45, kV55, kH65},
                            kH55}}},
                      satellite_test_case{"StrongV12012",
                                          40,
                                          70,
                                          {{"the empty slot between, after the home screen",
                                            way_there::home,
                                            {kH55, kNothing, kH40, kV70},
                                            kH55},
                                           {"weak first, the empty slot last, after the Spectrum screen",
                                            way_there::spectrum,
                                            {kH40, kV70, kV55, kNothing},
                                            kV70}}}),
    [](const ::testing::TestParamInfo<satellite_test_case>& info) { return std::string(info.param.name); });

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The satellite Constellation screen chosen by the remote side straight after the Spectrum screen,
// and the Spectrum screen chosen again soon after it, draw the scene's level from their first number
// on, round after round. Each round the Spectrum screen is shown for 2.5 s, then the Constellation
// screen for 0.55 to 0.93 s, 20 ms longer from round to round: the demodulator's thread, idle in whole
// seconds on the Spectrum screen, wakes within a second of the Constellation screen's coming and
// re-initialises the demodulator as that screen's retune asked, so the Spectrum screen comes back at
// varied moments before and after that re-initialisation. Each level cell is read every 50 ms.
namespace {

// Rounds enough for the fault this guards against to show on the code before its mend.
constexpr int kGraphRounds = 40;

// How far a number drawn from the first on may lie from the scene: a gain state that the level
// correction does not match (the Spectrum screen's gain word left on, or taken from under the sweep
// by the demodulator's AGC) puts it 5 dB and more off, while the first passes after a retune, a
// capture or two each, lie within a few dB of it.
constexpr int kGainStateTolerance = 50;
// The Spectrum screen's sweep is set up afresh with each retune: its first pass reads the band.
constexpr int kSweepTolerance = 20;

class GraphAfterSpectrumTest : public LevelsE2ETest {
  protected:
    // The level cell of a screen of the given kind, from its first drawn number on (waited for
    // within a minute) and then every 50 ms until `until` (of the meter's clock).
    drawings drawn_until(int kind, const char* label, int level,
                         std::chrono::steady_clock::time_point until) {
        return drawn_from_first(kind, label, level, std::chrono::milliseconds(50), 60000,
                                [until](auto) { return until; });
    }
};

TEST_F(GraphAfterSpectrumTest, SatelliteConstellationAndSpectrumDrawTheScenesLevelFromTheirFirstNumber) {
    using std::chrono::milliseconds;
    constexpr int kLevelDbuv = 70;
    ASSERT_NO_FATAL_FAILURE(start_on(scene_at(kLevelDbuv)));
    ASSERT_NO_FATAL_FAILURE(satellite_band());
    const carrier_case& c = kSatellite[0];
    const int level = satellite_power(kLevelDbuv, c.cn_db, c.symbol_rate_mhz, c.symbol_rate_mhz);
    const int band = satellite_power(kLevelDbuv, c.cn_db, c.symbol_rate_mhz, 1.35 * c.symbol_rate_mhz);
    remote(REMOTE_CHANNEL_INFO);
    channel(c.channel);
    ASSERT_NEAR(settled_level(level), level, tolerance_);
    for (int round = 0; round < kGraphRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto chosen = meter_now();
        remote(REMOTE_SPECTRUM);
        const drawings swept = drawn_until(kKindSpectrum, "Pwr", band, chosen + milliseconds(2500));
        ASSERT_NEAR(swept.farthest, band, kSweepTolerance)
            << "Spectrum after the Constellation screen, drawn" << swept.changes;
        chosen = meter_now();
        remote(REMOTE_CONSTELLATION);
        const int shown_ms = 550 + round * 20 % 400;
        const drawings measured =
            drawn_until(kKindConstellation, "Pwr", level, chosen + milliseconds(shown_ms));
        ASSERT_NEAR(measured.farthest, level, kGainStateTolerance)
            << "Constellation after the Spectrum screen, drawn" << measured.changes;
    }
    EXPECT_NEAR(drawn_level("Pwr", level), level, tolerance_) << "Constellation, held";
}

// ---------------------------------------------------------------------------------------------------
// A satellite frequency or channel chosen after one of the other LNB band: the LNB supply chosen by
// the channel (13 V vertical, 18 V horizontal, the 22 kHz tone for the high band above 11.7 GHz), one
// transponder in each polarisation and band. Whichever way the user tunes (a frequency entered by the
// remote side's configuration or its frequency command, stepped to with the keys, the channel keys,
// the remote side's channel command), the tuner goes to the IF of the band that frequency lies in,
// the cable carries that band's tone and the supply of the polarisation asked for, the console says
// so, and Channel Info reads the transponder's level.

// A transponder of the scene: its plan channel, frequency, polarisation and level.
struct band_carrier {
    const char* what;
    uint8_t channel;
    uint32_t khz;
    bool horizontal;
    int level_dbuv;
    double symbol_rate_mhz, cn_db;
};
constexpr band_carrier kVerticalLow{"11686 V", 59, 11686000, false, 50, 22.0, 14.5},
    kHorizontalHigh{"11719 H", 60, 11719000, true, 60, 27.5, 12.0},
    kHorizontalLow{"11362 H", k11362H, 11362000, true, 55, 22.0, 14.5},
    kVerticalHigh{"12012 V", k12012V, 12012000, false, 65, 27.5, 12.0};

std::string band_scene() {
    std::string carriers;
    for (const band_carrier* c : {&kVerticalLow, &kHorizontalHigh, &kHorizontalLow, &kVerticalHigh}) {
        char one[400];
        const bool s2 = c->symbol_rate_mhz < 25;
        snprintf(one, sizeof one,
                 R"(%s{"standard": "%s", "frequency_mhz": %u, "polarisation": "%s", "symbol_rate_ksps": %d,
     %s"level_dbuv": %d, "cn_db": %.1f, "mer_db": %.1f})",
                 carriers.empty() ? "" : ",\n    ", s2 ? "DVB-S2" : "DVB-S", c->khz / 1000,
                 c->horizontal ? "H" : "V", static_cast<int>(c->symbol_rate_mhz * 1000),
                 s2 ? R"("constellation": "8PSK", "code_rate": "2/3", )" : R"("code_rate": "3/4", )",
                 c->level_dbuv, c->cn_db, c->cn_db - 0.5);
        carriers += one;
    }
    return R"({"name": "LNB bands", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    )" + carriers +
           "]}}";
}

// The ways to a transponder. A frequency entered by the remote side's configuration keeps the
// polarisation of the channel before; the remote frequency command names an IF of the LNB's low
// band and a vertical channel; the keys step the frequency on the Spectrum screen, keeping the
// polarisation; the channel keys and the remote channel command take the plan channel's.
enum class band_way { entered, frequency_command, frequency_keys, channel_keys, channel_command };

struct band_case {
    const char* what;
    band_way way;
    const band_carrier* from;
    const band_carrier* to;
};
const band_case kBandCases[] = {
    {"frequency entered, low after high, V", band_way::entered, &kVerticalHigh, &kVerticalLow},
    {"frequency entered, high after low, V", band_way::entered, &kVerticalLow, &kVerticalHigh},
    {"frequency entered, low after high, H", band_way::entered, &kHorizontalHigh, &kHorizontalLow},
    {"frequency entered, high after low, H", band_way::entered, &kHorizontalLow, &kHorizontalHigh},
    {"frequency command after a high V channel", band_way::frequency_command, &kVerticalHigh, &kVerticalLow},
    {"frequency command after a high H channel", band_way::frequency_command, &kHorizontalHigh,
     &kVerticalLow},
    {"frequency command after a low H channel", band_way::frequency_command, &kHorizontalLow, &kVerticalLow},
    {"frequency keys, low after high, V", band_way::frequency_keys, &kVerticalHigh, &kVerticalLow},
    {"frequency keys, high after low, V", band_way::frequency_keys, &kVerticalLow, &kVerticalHigh},
    {"frequency keys, low after high, H", band_way::frequency_keys, &kHorizontalHigh, &kHorizontalLow},
    {"frequency keys, high after low, H", band_way::frequency_keys, &kHorizontalLow, &kHorizontalHigh},
    {"channel keys, high H after low V", band_way::channel_keys, &kVerticalLow, &kHorizontalHigh},
    {"channel keys, low V after high H", band_way::channel_keys, &kHorizontalHigh, &kVerticalLow},
    {"channel command, low H after high V", band_way::channel_command, &kVerticalHigh, &kHorizontalLow},
    {"channel command, high V after low H", band_way::channel_command, &kHorizontalLow, &kVerticalHigh},
    {"channel command, high H after low V", band_way::channel_command, &kVerticalLow, &kHorizontalHigh},
    {"channel command, low V after high H", band_way::channel_command, &kHorizontalHigh, &kVerticalLow},
};

// A universal LNB: 9750 MHz below 11.7 GHz, 10600 MHz above, with the tone.
constexpr uint32_t kSwitchKhz = 11700000, kLowLoKhz = 9750000, kHighLoKhz = 10600000;
bool high_band(uint32_t khz) {
    return khz >= kSwitchKhz;
}
long long if_hz(uint32_t khz) {
    return (static_cast<long long>(khz) - (high_band(khz) ? kHighLoKhz : kLowLoKhz)) * 1000;
}
// The 13 V and 18 V supplies, as set with the cable's loss made up.
constexpr int kSupplySplitDv = 160;
// The Spectrum screen's frequency steps at speed 0 (MHz) by span setting, widest first.
constexpr std::pair<int, uint8_t> kKeySteps[] = {{200, 7}, {100, 6}, {40, 5}, {20, 4},
                                                 {10, 3},  {4, 2},   {1, 1}};

class BandEntryTest : public LevelsE2ETest {
  protected:
    config_record config_now() {
        config_record cfg{};
        const bytes record = ask(CMD_GETCONFIG);
        if (record.empty() || deserialize_config(record.data(), record.size(), &cfg) < 0)
            cfg.sat_frequency = 0;
        return cfg;
    }
    // The plan channel by the remote side's command, in channel mode with the real frequency shown,
    // measured: its IF on the cable and its level on Channel Info.
    void on_channel(const band_carrier& c) {
        ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
            cfg.mode = MODE_CHANNEL;
            cfg.sat_freq_display = SAT_DISPLAY_REAL;
        }));
        remote(REMOTE_CHANNEL_INFO);
        channel(c.channel);
        ASSERT_TRUE(wait_until([&] {
            return std::llabs(read_satellite_cable(root_).if_hz - if_hz(c.khz)) <= 1000000;
        })) << "never tuned "
            << c.what << ": IF " << read_satellite_cable(root_).if_hz;
        const int level = satellite_power(c.level_dbuv, c.cn_db, c.symbol_rate_mhz, c.symbol_rate_mhz);
        ASSERT_NEAR(settled_level(level), level, tolerance_) << c.what;
    }
    // Presses the key toward the wanted value until the configuration holds it: one key at a time,
    // each waited for (a key that came before the meter left the remote mode is pressed again; a
    // step too many is stepped back). False when it never got there.
    template <class Now, class Press>
    bool press_until(long long wanted, Now now, Press press) {
        for (int keys_pressed = 0; keys_pressed < 60; ++keys_pressed) {
            const long long at = now();
            if (at == wanted) return true;
            press(wanted - at);
            wait_until([&] { return now() != at; }, 2000);
        }
        return now() == wanted;
    }
    // A screen opened with the keys from the home screen (shown by the remote side, which then
    // leaves the remote mode): its launcher item selected and OK pressed, each key waited for.
    void open_with_keys(int item) {
        remote(REMOTE_HOME);
        ASSERT_TRUE(showing("HOME")) << screen().name;
        remote(REMOTE_OFF);
        const bool selected = press_until(
            item, [&] { return static_cast<long long>(screen().item); },
            [&](long long left) { keys(left > 0 ? "DOWN" : "UP"); });
        ASSERT_TRUE(selected) << "the home screen never selected item " << item << ": " << screen().item;
        ASSERT_TRUE(wait_until([&] {
            if (screen().kind == item) return true;
            keys("OK");
            return wait_until([&] { return screen().kind == item; }, 2000);
        })) << screen().name;
    }
    // The frequency stepped to with the keys on the Spectrum screen, in the widest span whose step
    // still fits the way left.
    void step_with_keys(uint32_t to_khz) {
        ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.mode = MODE_FREQUENCY; }));
        ASSERT_NO_FATAL_FAILURE(open_with_keys(kKindSpectrum));
        const bool there = press_until(
            to_khz, [&] { return static_cast<long long>(config_now().sat_frequency); },
            [&](long long left) {
                for (const auto& [mhz, span_index] : kKeySteps) {
                    if (std::llabs(left) < 1000LL * mhz) continue;
                    span(span_index);
                    break;
                }
                keys(left > 0 ? "RIGHT" : "LEFT");
            });
        ASSERT_TRUE(there) << "the keys never stepped to " << to_khz
                           << " kHz: " << config_now().sat_frequency;
    }
    // The plan channel stepped to with the channel keys on Channel Info.
    void channel_with_keys(uint8_t to) {
        ASSERT_NO_FATAL_FAILURE(open_with_keys(kKindChannelInfo));
        const bool there = press_until(
            to, [&] { return static_cast<long long>(config_now().sat_channel); },
            [&](long long left) { keys(left > 0 ? "RIGHT" : "LEFT"); });
        ASSERT_TRUE(there) << "the keys never moved to channel " << int{to} << ": "
                           << config_now().sat_channel;
    }
    // The last LNB supply (tenths of a volt) and tone the console reports.
    void console_supply(int* dv, std::string* tone) {
        const std::string out = read_text("/tmp/qv7.out");
        static const std::regex supply(R"(LNB: Seleccionamos \d+\.\d voltios \((\d+)\))"),
            tone_line(R"(LNB: Tono 22KHz (ON|OFF)\n)");
        *dv = -1;
        tone->clear();
        for (std::sregex_iterator it(out.begin(), out.end(), supply), end; it != end; ++it)
            *dv = std::stoi((*it)[1]);
        for (std::sregex_iterator it(out.begin(), out.end(), tone_line), end; it != end; ++it)
            *tone = (*it)[1];
    }
};

TEST_F(BandEntryTest, AFrequencyOrChannelOfTheOtherBandTunesItsOwnBandAndSupply) {
    // Zone and language set: the first-start window would take the home screen's keys.
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    ASSERT_NO_FATAL_FAILURE(start_on(band_scene()));
    ASSERT_NO_FATAL_FAILURE(satellite_band());
    for (const band_case& c : kBandCases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(on_channel(*c.from));
        // What the way asks for: the frequency, and the polarisation it keeps or chooses.
        bool horizontal = c.to->horizontal;
        switch (c.way) {
            case band_way::entered:
                horizontal = c.from->horizontal;
                ASSERT_NO_FATAL_FAILURE(configure([&](config_record& cfg) {
                    cfg.mode = MODE_FREQUENCY;
                    cfg.sat_frequency = c.to->khz;
                }));
                break;
            case band_way::frequency_command: {
                horizontal = false;
                const uint32_t f = static_cast<uint32_t>(if_hz(c.to->khz));
                ASSERT_EQ(ask(CMD_SETFRE, {static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8),
                                           static_cast<uint8_t>(f >> 16), static_cast<uint8_t>(f >> 24)})
                              .size(),
                          0u);
                break;
            }
            case band_way::frequency_keys:
                horizontal = c.from->horizontal;
                ASSERT_NO_FATAL_FAILURE(step_with_keys(c.to->khz));
                break;
            case band_way::channel_keys:
                ASSERT_NO_FATAL_FAILURE(channel_with_keys(c.to->channel));
                break;
            case band_way::channel_command:
                channel(c.to->channel);
                break;
        }
        ASSERT_EQ(horizontal, c.to->horizontal) << "a case whose transponder the meter cannot see";
        const long long want_if = if_hz(c.to->khz);
        const bool want_tone = high_band(c.to->khz);
        satellite_cable cable;
        EXPECT_TRUE(wait_until([&] {
            cable = read_satellite_cable(root_);
            return std::llabs(cable.if_hz - want_if) <= 1000000 && cable.tone == want_tone &&
                   (cable.supply_dv > kSupplySplitDv) == horizontal;
        })) << "the cable carries IF "
            << cable.if_hz << " Hz, " << cable.supply_dv << " dV, tone " << cable.tone << "; wanted IF "
            << want_if << ", " << (horizontal ? "18" : "13") << " V, tone " << want_tone;
        // The console's last supply and tone lines say the same (its output comes in blocks).
        int dv = -1;
        std::string tone;
        EXPECT_TRUE(wait_until([&] {
            console_supply(&dv, &tone);
            return (dv > kSupplySplitDv) == horizontal && tone == (want_tone ? "ON" : "OFF");
        })) << "the console's last supply: "
            << dv << " dV, tone " << tone;
        remote(REMOTE_CHANNEL_INFO);
        const int level =
            satellite_power(c.to->level_dbuv, c.to->cn_db, c.to->symbol_rate_mhz, c.to->symbol_rate_mhz);
        EXPECT_NEAR(settled_level(level), level, tolerance_) << "Channel Info on " << c.to->what;
        EXPECT_NEAR(drawn_level("Power", level), level, tolerance_)
            << "Channel Info's cell on " << c.to->what;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Channel Info moved from a channel with nothing on it onto a carrier, by each way a user changes
// channel (the channel keys, the remote side's channel command, a frequency entered in frequency
// mode): from its first drawing of the carrier on, every level drawn is the scene's or none at all,
// at 40, 55 and 70 dBµV, on the satellite input (DVB-S2 and DVB-S, both polarisations and both bands
// of the LNB) and on the terrestrial one (DVB-T, DVB-C). The empty channel's readings have settled
// before the change, so that the carrier's first passes start from its gain state.
namespace {

enum class channel_change { keys, remote_channel, frequency };

// A carrier of the scene and the channels the user comes from: the plan's channel below it for the
// keys (on the satellite input of the other polarisation: 11347 V below 11362 H, 11992 H below
// 12012 V), an empty one for the remote side's command, and for a frequency entered a channel of the
// carrier's class, then a frequency below the carrier with nothing there.
struct empty_to_carrier_carrier {
    const char* what;
    uint8_t channel, below, empty, same_class;
    uint32_t frequency, empty_frequency;  // kHz on the satellite input, Hz on the terrestrial one
    double symbol_rate_mhz = 0, cn_db = 0;
};
constexpr empty_to_carrier_carrier kSatelliteCarriers[] = {
    {"DVB-S2 11362 H", k11362H, k11362H - 1, kEmptySatellite, k11362H - 2, 11362000, 11302000, 22.0, 14.5},
    {"DVB-S 12012 V", k12012V, k12012V - 1, kEmptySatellite, k12012V - 2, 12012000, 11952000, 27.5, 12.0},
};
constexpr empty_to_carrier_carrier kTerrestrialCarriers[] = {
    {"DVB-T CH21", kCh21, kCh21 - 1, kEmptyTerrestrial, kEmptyTerrestrial, 474000000, 450000000},
    {"DVB-C S21", kS21, kS21 - 1, kEmptyTerrestrial, kEmptyTerrestrial, 306000000, 282000000},
};
constexpr channel_change kChanges[] = {channel_change::keys, channel_change::remote_channel,
                                       channel_change::frequency};
constexpr const char* kChangeNames[] = {"channel keys", "remote channel command", "frequency entered"};

struct empty_to_carrier_case {
    int level_dbuv;
    bool satellite;
};

void PrintTo(const empty_to_carrier_case& c, std::ostream* out) {
    *out << (c.satellite ? "satellite " : "terrestrial ") << c.level_dbuv << " dBuV";
}

class EmptyToCarrierTest : public LevelsE2ETest, public ::testing::WithParamInterface<empty_to_carrier_case> {
  protected:
    // The meter on the case's scene, on its input.
    void start_on_input() {
        ASSERT_NO_FATAL_FAILURE(start_on(scene_at(GetParam().level_dbuv)));
        if (GetParam().satellite) {
            ASSERT_NO_FATAL_FAILURE(satellite_band());
        }
    }
    // The carriers of the case's input, and the level each reads as the scene holds it.
    std::span<const empty_to_carrier_carrier> carriers() const {
        if (GetParam().satellite) return kSatelliteCarriers;
        return kTerrestrialCarriers;
    }
    int level_of(const empty_to_carrier_carrier& carrier) const {
        const int level_dbuv = GetParam().level_dbuv;
        return GetParam().satellite ? satellite_power(level_dbuv, carrier.cn_db, carrier.symbol_rate_mhz,
                                                      carrier.symbol_rate_mhz)
                                    : level_dbuv * 10;
    }
    // A frequency entered in frequency mode (the real frequency shown on the satellite input, its
    // supply by the class of the channel tuned before).
    void enter_frequency(bool satellite, uint32_t frequency) {
        ASSERT_NO_FATAL_FAILURE(configure([&](config_record& cfg) {
            cfg.mode = MODE_FREQUENCY;
            if (satellite) {
                cfg.sat_freq_display = SAT_DISPLAY_REAL;
                cfg.sat_frequency = frequency;
            } else {
                cfg.ter_frequency = frequency;
            }
        }));
    }
    // The plan's channel, tuned by the remote side's command, once the configuration names it and
    // the screen has left the header it had.
    void tune_channel(bool satellite, uint8_t index, const std::string& header) {
        ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.mode = MODE_CHANNEL; }));
        channel(index);
        ASSERT_TRUE(wait_until([&] {
            config_record cfg{};
            const bytes record = ask(CMD_GETCONFIG);
            return deserialize_config(record.data(), record.size(), &cfg) >= 0 &&
                   (satellite ? cfg.sat_channel : cfg.ter_channel) == index && screen().header[0] != header;
        })) << "channel "
            << int{index} << " never tuned";
    }
    // Channel Info, showing the header `before`, moved by one of the ways: the channel key (remote
    // mode off), the remote side's channel command to the plan's index, or the frequency entered.
    void change_channel(channel_change way, const std::string& before, const char* key, uint8_t index,
                        bool satellite, uint32_t frequency) {
        switch (way) {
            case channel_change::keys:
                remote(REMOTE_OFF);
                ASSERT_TRUE(wait_until([&] {
                    if (screen().header[0] != before) return true;
                    keys(key);
                    return wait_until([&] { return screen().header[0] != before; }, 1000);
                })) << "the key never moved the channel";
                break;
            case channel_change::remote_channel:
                channel(index);
                break;
            case channel_change::frequency:
                ASSERT_NO_FATAL_FAILURE(enter_frequency(satellite, frequency));
                break;
        }
    }
    // The plan channel the configuration names on the input (-1 when none answers).
    int channel_index(bool satellite) {
        config_record cfg{};
        const bytes record = ask(CMD_GETCONFIG);
        if (deserialize_config(record.data(), record.size(), &cfg) < 0) return -1;
        return satellite ? cfg.sat_channel : cfg.ter_channel;
    }
    // The header Channel Info draws for the channel tuned: a slow, sanitized meter may draw the
    // channel before for a while after the configuration names the new one, so the header counts
    // once a second of the meter's passes leaves it as it was.
    std::string settled_header() {
        std::string last = screen().header[0];
        for (int tries = 0; tries < 30; ++tries) {
            meter_sleep(1000);
            const std::string now = screen().header[0];
            if (now == last) return now;
            last = now;
        }
        ADD_FAILURE() << "Channel Info's header never settled: " << last;
        return last;
    }
    // Channel Info's level cell once it draws a header other than `before`: from its first number
    // on (waited for within 30 s, a sanitized meter's first passes being slow), every 100 ms for
    // 2.5 s, judged against the level looked for.
    drawings drawn_after(const std::string& before, int level) {
        showing([&](const shown_screen& s) { return s.kind == kKindChannelInfo && s.header[0] != before; },
                30000);
        return drawn_from_first(kKindChannelInfo, "Power", level, std::chrono::milliseconds(100), 30000,
                                [](auto first) { return first + std::chrono::milliseconds(2500); });
    }
};

TEST_P(EmptyToCarrierTest, ChannelInfoDrawsTheCarriersLevelOrNoneFromItsFirstDrawing) {
    const empty_to_carrier_case& p = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on_input());
    remote(REMOTE_CHANNEL_INFO);
    for (const empty_to_carrier_carrier& carrier : carriers()) {
        const int level = level_of(carrier);
        for (size_t k = 0; k < std::size(kChanges); ++k) {
            const channel_change way = kChanges[k];
            SCOPED_TRACE(std::string(kChangeNames[k]) + " onto " + carrier.what);
            // The empty channel, its readings settled low.
            remote(REMOTE_CHANNEL_INFO);
            ASSERT_TRUE(wait_until([&] { return screen().kind == kKindChannelInfo; })) << screen().name;
            const std::string shown = screen().header[0];
            switch (way) {
                case channel_change::keys:
                    ASSERT_NO_FATAL_FAILURE(tune_channel(p.satellite, carrier.below, shown));
                    break;
                case channel_change::remote_channel:
                    ASSERT_NO_FATAL_FAILURE(tune_channel(p.satellite, carrier.empty, shown));
                    break;
                case channel_change::frequency:
                    ASSERT_NO_FATAL_FAILURE(tune_channel(p.satellite, carrier.same_class, shown));
                    ASSERT_NO_FATAL_FAILURE(enter_frequency(p.satellite, carrier.empty_frequency));
                    break;
            }
            int low = 0;
            EXPECT_TRUE(wait_until(
                [&] {
                    low = measurement().level < level - 50 ? low + 1 : 0;
                    return low >= 3;
                },
                60000))
                << "the empty channel reads " << measurement().level;
            // The plan chosen at the start may be applied late on a slow, sanitized meter and put its
            // first channel back: the keys start from the channel below the carrier.
            if (way == channel_change::keys && channel_index(p.satellite) != carrier.below) {
                ASSERT_NO_FATAL_FAILURE(tune_channel(p.satellite, carrier.below, screen().header[0]));
                ASSERT_TRUE(wait_until([&] { return measurement().level < level - 50; }, 60000));
            }
            ASSERT_TRUE(wait_until([&] { return screen().kind == kKindChannelInfo; })) << screen().name;
            const std::string before = settled_header();
            // Onto the carrier.
            ASSERT_NO_FATAL_FAILURE(
                change_channel(way, before, "RIGHT", carrier.channel, p.satellite, carrier.frequency));
            const drawings seen = drawn_after(before, level);
            EXPECT_NE(seen.farthest, -10000) << "no level drawn";
            EXPECT_EQ(seen.gaps, 0) << "drawn:" << seen.changes;
            EXPECT_NEAR(seen.farthest, level, tolerance_)
                << "drawn:" << seen.changes << " on " << screen().header[0] << " / " << screen().header[1]
                << ", from " << before;
        }
    }
}

// The cells of Channel Info that a measuring pass fills beside the level: the spectrum's C/N, the
// demodulator's MER and link margin (DVB-T2, DVB-S2).
constexpr const char* kMeasuredCells[] = {"C/N", "MER", "LKM"};
// How near a drawing must come to a value of the channel before to be taken for it (dB), at most:
// half the distance to the new channel's own value when that is nearer.
constexpr double kSameValueDb = 1.5;

// Channel Info on a carrier with its C/N and MER settled, then moved by each way onto an empty
// channel and (but for the keys, which step to the channel beside) onto the input's other carrier, of
// another C/N: from the first drawing of the new channel on, for 2.5 s, no cell draws the value it
// had on the carrier; and the remote side reads no C/N of the carrier at once after its command.
TEST_P(EmptyToCarrierTest, ANewChannelDrawsNoValueOfTheChannelBefore) {
    const empty_to_carrier_case& p = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on_input());
    const std::span<const empty_to_carrier_carrier> all = carriers();
    auto numbers_of = [](const shown_screen& s) {
        std::map<std::string, double> values;
        for (const char* label : kMeasuredCells) {
            const auto cell = s.cells.find(label);
            if (cell != s.cells.end() && cell->second.number() > -1000) values[label] = cell->second.number();
        }
        return values;
    };
    for (size_t from = 0; from < all.size(); ++from) {
        const empty_to_carrier_carrier& carrier = all[from];
        const empty_to_carrier_carrier& other = all[1 - from];
        for (size_t k = 0; k < std::size(kChanges); ++k) {
            const channel_change way = kChanges[k];
            for (bool onto_empty : {true, false}) {
                if (!onto_empty && way == channel_change::keys) continue;
                SCOPED_TRACE(std::string(kChangeNames[k]) + " from " + carrier.what + " onto " +
                             (onto_empty ? "an empty channel" : other.what));
                remote(REMOTE_CHANNEL_INFO);
                ASSERT_TRUE(wait_until([&] { return screen().kind == kKindChannelInfo; })) << screen().name;
                // On the carrier, its values settled: three drawings 300 ms apart within 0.5 dB.
                if (way == channel_change::frequency) {
                    if (channel_index(p.satellite) != carrier.same_class) {
                        ASSERT_NO_FATAL_FAILURE(
                            tune_channel(p.satellite, carrier.same_class, screen().header[0]));
                    }
                    ASSERT_NO_FATAL_FAILURE(enter_frequency(p.satellite, carrier.frequency));
                } else if (channel_index(p.satellite) != carrier.channel) {
                    ASSERT_NO_FATAL_FAILURE(tune_channel(p.satellite, carrier.channel, screen().header[0]));
                }
                std::map<std::string, double> old;
                int steady = 0;
                ASSERT_TRUE(wait_until(
                    [&] {
                        const std::map<std::string, double> now = numbers_of(screen());
                        const bool same = now.count("C/N") && old.count("C/N") && now.size() == old.size() &&
                                          std::ranges::all_of(now, [&](const auto& v) {
                                              return std::abs(v.second - old[v.first]) <= 0.5;
                                          });
                        steady = same && now.at("C/N") > 5 ? steady + 1 : 0;
                        old = now;
                        if (steady >= 3) return true;
                        meter_sleep(300);
                        return false;
                    },
                    60000))
                    << "the carrier's values never settled";
                const std::string before = screen().header[0];
                ASSERT_NO_FATAL_FAILURE(
                    change_channel(way, before, "LEFT", onto_empty ? carrier.empty : other.channel,
                                   p.satellite, onto_empty ? carrier.empty_frequency : other.frequency));
                if (way != channel_change::keys) {
                    const int cn = measurement().cn;
                    EXPECT_TRUE(cn == kLevelUnmeasured ||
                                std::abs(std::abs(cn) - old["C/N"] * 10) > kSameValueDb * 10)
                        << "CMD_GETCHANNEL reads the carrier's C/N " << cn;
                }
                // Every drawing of the new channel, from its first, against the carrier's values.
                showing(
                    [&](const shown_screen& s) {
                        return s.kind == kKindChannelInfo && s.header[0] != before;
                    },
                    30000);
                struct drawing {
                    std::string label, text;
                    double number;
                    bool level_measured;  // the drawing's level is a reading, not "___"
                };
                std::vector<drawing> drawn;
                std::map<std::string, double> settled;  // the new channel's values, as last drawn
                const auto until = meter_now() + std::chrono::milliseconds(2500);
                while (meter_now() < until) {
                    const shown_screen s = screen();
                    if (s.kind == kKindChannelInfo && s.header[0] != before) {
                        const auto level = s.cells.find("Power");
                        const bool level_measured = level != s.cells.end() && level->second.number() > -1000;
                        for (const auto& [label, value] : numbers_of(s)) {
                            drawn.push_back({label, s.cells.at(label).value, value, level_measured});
                            settled[label] = value;
                        }
                    }
                    meter_sleep(50);
                }
                // The pass that measures the new channel's level measures its C/N with it: a C/N
                // drawn beside a level not measured yet is the carrier's. Otherwise a drawing is the
                // carrier's when it lies near its value and away from the new channel's own, and is
                // drawn before the level is measured (the first readings of a satellite carrier's C/N
                // at 40 dBuV pass through the other carrier's, ruled by the same floor); a value that
                // the two channels share within 2 dB tells nothing.
                std::string old_drawn;
                for (const drawing& d : drawn) {
                    if (d.level_measured || !old.count(d.label)) continue;
                    if (d.label == "C/N") {
                        old_drawn += " " + d.label + " " + d.text;
                        continue;
                    }
                    const double apart =
                        settled.count(d.label) ? std::abs(settled[d.label] - old[d.label]) : 99;
                    if (apart < 2.0) continue;
                    if (std::abs(d.number - old[d.label]) <= std::min(kSameValueDb, apart / 2))
                        old_drawn += " " + d.label + " " + d.text;
                }
                EXPECT_EQ(old_drawn, "") << "the carrier's values drawn on " << screen().header[0] << " (C/N "
                                         << old["C/N"] << " dB before)";
            }
        }
    }
}

// The Constellation and Echoes screens opened from the home screen on an empty channel (no Channel
// Info before) and tuned there onto the carrier: once they have drawn a level, every drawing for the
// next 3 s, read every 50 ms, is the scene's level, never none again. The Echoes screen shows only
// the OFDM carrier, and no satellite one.
TEST_P(EmptyToCarrierTest, GraphScreensOpenedFirstKeepTheirLevelOnceDrawn) {
    const empty_to_carrier_case& p = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_on_input());
    struct graph_screen {
        uint8_t remote_mode;
        int kind;
        const char* name;
    };
    constexpr graph_screen kGraphs[] = {{REMOTE_CONSTELLATION, kKindConstellation, "Constellation"},
                                        {REMOTE_ECHOES, kKindEchoes, "Echoes"}};
    for (const empty_to_carrier_carrier& carrier : carriers()) {
        const int level = level_of(carrier);
        for (const graph_screen& graph : kGraphs) {
            if (graph.kind == kKindEchoes && (p.satellite || carrier.channel != kCh21)) continue;
            SCOPED_TRACE(std::string(graph.name) + " opened first, tuned onto " + carrier.what);
            remote(REMOTE_HOME);
            channel(carrier.empty);
            remote(graph.remote_mode);
            ASSERT_TRUE(wait_until([&] {
                const shown_screen s = screen();
                return s.kind == graph.kind && !s.header[0].empty();
            })) << screen().name;
            ASSERT_NO_FATAL_FAILURE(channel_drawn(carrier.channel));
            const drawings d =
                drawn_from_first(graph.kind, "Pwr", level, std::chrono::milliseconds(50), 60000,
                                 [](auto first) { return first + std::chrono::milliseconds(3000); });
            EXPECT_EQ(d.gaps, 0) << "drawn:" << d.changes;
            EXPECT_NEAR(d.farthest, level, tolerance_) << "drawn:" << d.changes;
        }
    }
}

// The remote side's datalog taken at once after its channel command moved Channel Info from an
// empty channel onto a carrier: it holds the carrier's level, not the empty channel's nor none.
TEST_P(EmptyToCarrierTest, ARemoteDatalogTakenAsTheChannelChangesHoldsTheCarriersLevel) {
    ASSERT_NO_FATAL_FAILURE(start_on_input());
    // The datalog files the remote saves wrote.
    auto remote_logs = [&] {
        std::vector<std::string> logs;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(real("/media/data/logs"), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("RLOG_", 0) == 0 && entry.path().extension() == ".log") logs.push_back(name);
        }
        std::sort(logs.begin(), logs.end());
        return logs;
    };
    const std::regex stored_level(R"(\blevel: (-?\d+))");
    remote(REMOTE_CHANNEL_INFO);
    for (const empty_to_carrier_carrier& carrier : carriers()) {
        SCOPED_TRACE(carrier.what);
        const int level = level_of(carrier);
        channel(carrier.empty);
        int low = 0;
        ASSERT_TRUE(wait_until(
            [&] {
                const int now = measurement().level;
                low = now != kLevelUnmeasured && now < level - 50 ? low + 1 : 0;
                return low >= 3;
            },
            60000))
            << "the empty channel reads " << measurement().level;
        const std::vector<std::string> before = remote_logs();
        channel(carrier.channel);
        const auto asked = meter_now();
        ASSERT_EQ(ask(CMD_SAVELOG).size(), 0u);
        const auto saving = meter_now() - asked;
        std::vector<std::string> added;
        std::ranges::set_difference(remote_logs(), before, std::back_inserter(added));
        ASSERT_EQ(added.size(), 1u);
        const std::string text = protoc_decode("QV7.Log", real("/media/data/logs/" + added[0]));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, stored_level)) << text;
        const int stored = std::stoi(m[1]);
        // A meter too slow to measure the channel within the save's wait (a sanitized one) stores it
        // with no level, once the wait is over; any other save stores the carrier's.
        if (stored == kLevelUnmeasured) {
            EXPECT_GE(saving, std::chrono::milliseconds(2000)) << "saved with no level at once";
            continue;
        }
        EXPECT_NEAR(stored, level, tolerance_) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, EmptyToCarrierTest,
                         ::testing::Values(empty_to_carrier_case{40, true}, empty_to_carrier_case{55, true},
                                           empty_to_carrier_case{70, true}, empty_to_carrier_case{40, false},
                                           empty_to_carrier_case{55, false},
                                           empty_to_carrier_case{70, false}),
                         [](const ::testing::TestParamInfo<empty_to_carrier_case>& info) {
                             return std::string(info.param.satellite ? "Satellite" : "Terrestrial") +
                                    std::to_string(info.param.level_dbuv) + "dBuV";
                         });

}  // namespace
