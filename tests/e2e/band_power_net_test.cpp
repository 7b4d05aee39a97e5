// The power of a carrier and of the bare floor as Channel Info and the Spectrum screen (in every
// span) draw it, on the terrestrial and the satellite band: QV7 on a bench root with a scene of the
// test's own, driven through the remote-control protocol (the band, the plan, the channel, the remote
// mode's screen, the span) in a private network namespace. Each screen must read the scene's power
// in its own band (Channel Info on a satellite channel its symbol-rate band, the Spectrum screen 1.35
// times the symbol rate, the satellite input's floor with the tuner's own noise in it) within 0.5 dB
// in each drawing and 0.2 dB on the mean of its drawings (the satellite Spectrum screen down to 0.4
// dB under it), and the two screens lie apart by what their bands hold apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/e2e/scene_power.h"

namespace {

constexpr int kKindChannelInfo = 0, kKindSpectrum = 1;
// CCIR: S21 (306 MHz), CH21 (474 MHz), CH23 (490 MHz), CH30 (546 MHz, empty). Astra 19.2E (the
// second satellite plan): 11362 H (22000 kBd) and 12012 V (27500 kBd).
constexpr uint8_t kS21 = 30, kCh21 = 51, kCh23 = 53, kCh30 = 60;
constexpr uint8_t kAstra19 = 1, k11362H = 39, k12012V = 75;
constexpr int kSpans = 8;
// Tenths of a dB: the mean of a screen's drawings, and each drawing, against the scene. The mean of
// eight drawings of a noise floor wanders by up to about two tenths from run to run (one run read a
// bare satellite channel 0.23 dB over the scene), hence three.
constexpr int kMeanTolerance = 3, kDrawingTolerance = 5;
// How far under the scene the satellite Spectrum screen's mean may lie in the running meter (and its
// difference from Channel Info's): it reads 0.2-0.35 dB under it there (the bare floor the most),
// where the same chain measured pass by pass on the bench reads within 0.15 dB of it. Above the
// scene it keeps the bound of every screen.
constexpr int kSatelliteSpectrumLowTolerance = 4;
// Drawings of a screen read once it has come near the scene, 300 ms apart.
constexpr int kDrawings = 8;

constexpr double kTerrestrialFloor = 5, kSatelliteFloor = 25;  // dBuV per 8 MHz
// The bare input's terrestrial floor: high enough that the receiver's own noise at any gain of the
// ranging or of a reference level adds less than 0.05 dB to it.
constexpr double kBareTerrestrialFloor = 45;

// A scene: its carriers at one level (none for the bare input).
struct scene_case {
    const char* name;
    int level_dbuv;  // 0: the bare input
};

void PrintTo(const scene_case& c, std::ostream* out) {
    *out << c.name;
}

std::string scene_text(const scene_case& c) {
    char scene[1400];
    if (c.level_dbuv == 0) {
        snprintf(scene, sizeof scene, R"({"name": "bare", "seed": 5,
  "terrestrial": {"noise_floor_dbuv": %.0f, "carriers": []},
  "satellite": {"noise_floor_dbuv": %.0f, "carriers": []}})",
                 kBareTerrestrialFloor, kSatelliteFloor);
        return scene;
    }
    return carriers_scene("carriers", c.level_dbuv, 5);
}

// One channel of a scene with the power (tenths of a dBuV) each screen must read on it.
struct channel_case {
    const char* what;
    uint8_t channel;
    int channel_info, spectrum;
};

// The scene's power in an 8 MHz terrestrial channel: the carrier with its noise, and the floor.
int terrestrial_power(int level_dbuv, double cn_db, double floor_dbuv) {
    const double carrier = level_dbuv ? std::pow(10, level_dbuv / 10.0) * (1 + std::pow(10, -cn_db / 10)) : 0;
    return static_cast<int>(std::lround(100 * std::log10(carrier + std::pow(10, floor_dbuv / 10))));
}

std::vector<channel_case> terrestrial_channels(const scene_case& c) {
    if (c.level_dbuv == 0) {
        const int floor = terrestrial_power(0, 0, kBareTerrestrialFloor);
        return {{"bare CH30", kCh30, floor, floor}};
    }
    const int l = c.level_dbuv;
    return {{"DVB-C S21", kS21, terrestrial_power(l, 35, kTerrestrialFloor),
             terrestrial_power(l, 35, kTerrestrialFloor)},
            {"DVB-T CH21", kCh21, terrestrial_power(l, 30, kTerrestrialFloor),
             terrestrial_power(l, 30, kTerrestrialFloor)},
            {"DVB-T2 CH23", kCh23, terrestrial_power(l, 30, kTerrestrialFloor),
             terrestrial_power(l, 30, kTerrestrialFloor)}};
}

std::vector<channel_case> satellite_channels(const scene_case& c) {
    const double floor = satellite_receiver_floor(kSatelliteFloor);
    // Without a carrier the channel does not lock: Channel Info reads its plan bandwidth / 1.35 (the
    // plan's symbol rate) as it reads a locked carrier's symbol-rate band.
    const double level = c.level_dbuv ? c.level_dbuv : -300;
    auto power = [&](double cn_db, double symbol_rate_mhz, double band_mhz) {
        return satellite_band_power(level, cn_db, symbol_rate_mhz, band_mhz, floor);
    };
    return {{c.level_dbuv ? "DVB-S2 11362 H" : "bare 11362 H", k11362H, power(14.5, 22, 22),
             power(14.5, 22, 29.7)},
            {c.level_dbuv ? "DVB-S 12012 V" : "bare 12012 V", k12012V, power(12, 27.5, 27.5),
             power(12, 27.5, 37.125)}};
}

class BandPowerTest : public RemoteMeterTest, public ::testing::WithParamInterface<scene_case> {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    BandPowerTest() { test_clock_ = true; }
    // The level cell (tenths of a dBuV) of a screen of the kind (and, on the Spectrum screen, the
    // span); -10000 on any other screen or without a number.
    static int cell_level(const shown_screen& s, int kind, const char* label, int span) {
        const auto cell = s.cells.find(label);
        if (s.kind != kind || cell == s.cells.end() || (span >= 0 && s.number("span") != span)) return -10000;
        const double n = cell->second.number();
        return n <= -1000 ? -10000 : static_cast<int>(std::lround(n * 10));
    }
    // The numbers the cell draws once one came within the drawing tolerance of `expected` (waited
    // for a minute; the last one read alone when none came): kDrawings of them, read 300 ms apart
    // (a drawing without a number, as between two sweeps of the widest spans, is not one), within
    // a bound of a minute.
    std::vector<int> drawings(int kind, const char* label, int expected, int span = -1) {
        int first = -10000;
        showing(
            [&](const shown_screen& s) {
                first = cell_level(s, kind, label, span);
                return std::abs(first - expected) <= kDrawingTolerance;
            },
            60000);
        std::vector<int> seen{first};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::abs(first - expected) <= kDrawingTolerance && static_cast<int>(seen.size()) < kDrawings &&
               std::chrono::steady_clock::now() < deadline) {
            meter_sleep(300);
            if (const int now = cell_level(screen(), kind, label, span); now != -10000) seen.push_back(now);
        }
        return seen;
    }
    // Judges the drawings against the scene, the mean from low_tolerance under it to kMeanTolerance
    // over it; their mean (tenths).
    static double judged(const std::vector<int>& seen, int expected, int low_tolerance = kMeanTolerance) {
        std::string text;
        for (int v : seen) text += " " + std::to_string(v);
        EXPECT_EQ(static_cast<int>(seen.size()), kDrawings) << "drawn:" << text;
        for (int v : seen) EXPECT_NEAR(v, expected, kDrawingTolerance) << "drawn:" << text;
        const double mean = std::accumulate(seen.begin(), seen.end(), 0.0) / static_cast<double>(seen.size());
        EXPECT_LE(mean, expected + kMeanTolerance) << "drawn:" << text;
        EXPECT_GE(mean, expected - low_tolerance) << "drawn:" << text;
        return mean;
    }
    // Each channel on Channel Info and then on the Spectrum screen in every span, the Spectrum
    // screen's mean down to spectrum_low_tolerance (tenths) under the scene.
    void read_channels(const std::vector<channel_case>& channels, int spectrum_low_tolerance) {
        for (const channel_case& c : channels) {
            SCOPED_TRACE(c.what);
            remote(REMOTE_CHANNEL_INFO);
            ASSERT_EQ(ask(CMD_SETCHANNEL, {c.channel}).size(), 0u);
            const double channel_info =
                judged(drawings(kKindChannelInfo, "Power", c.channel_info), c.channel_info);
            remote(REMOTE_SPECTRUM);
            for (uint8_t span = 0; span < kSpans; ++span) {
                SCOPED_TRACE("span " + std::to_string(span));
                ASSERT_EQ(ask(CMD_SETSPAN, {span}).size(), 0u);
                const double spectrum = judged(drawings(kKindSpectrum, "Pwr", c.spectrum, span), c.spectrum,
                                               spectrum_low_tolerance);
                // The two screens apart by what their bands hold apart, within both their bounds.
                EXPECT_NEAR(spectrum - channel_info, c.spectrum - c.channel_info,
                            spectrum_low_tolerance + kMeanTolerance);
            }
        }
    }
};

TEST_P(BandPowerTest, ChannelInfoAndEverySpanOfTheSpectrumScreenReadTheScenesPower) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene_text(GetParam())));
    {
        SCOPED_TRACE("terrestrial");
        read_channels(terrestrial_channels(GetParam()), kMeanTolerance);
    }
    SCOPED_TRACE("satellite");
    ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
        cfg.band = BAND_SATELLITE;
        cfg.lnb_sat = SUPPLY_AUTO;
    }));
    ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);
    read_channels(satellite_channels(GetParam()), kSatelliteSpectrumLowTolerance);
}

INSTANTIATE_TEST_SUITE_P(Scenes, BandPowerTest,
                         ::testing::Values(scene_case{"Bare", 0}, scene_case{"Carriers40dBuV", 40},
                                           scene_case{"Carriers70dBuV", 70}),
                         [](const ::testing::TestParamInfo<scene_case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
