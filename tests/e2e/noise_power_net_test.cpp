// An empty terrestrial channel's power on Channel Info and on the Spectrum screen, QV7 on a bench
// root whose input carries only its noise floor, driven through the remote-control protocol in a
// private network namespace. Channel Info ranges its gains for the channel and reads the floor; the
// Spectrum screen measures with the gains of its reference level, so it reads the floor together with
// the receiver's own noise at those gains: a figure of the gain state alone, the same at every span.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr uint8_t kRemoteChannelInfo = 1, kRemoteSpectrum = 2;
constexpr int kKindChannelInfo = 0, kKindSpectrum = 1;
constexpr uint8_t kEmptyChannel = 60;  // CCIR CH30, 546 MHz

const char* const kBareInput = R"({"name": "bare input", "seed": 3,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": []}})";
constexpr int kFloor = 50;  // tenths of a dBuV in 8 MHz

// The fixed reference levels (their settings 1..3) and what the Spectrum screen's power reads at
// each on the bare input (tenths of a dBuV): the floor plus the receiver's own noise referred to the
// input through the gains of the reference's row. The ADC's noise (1 LSB rms and the rounding's
// 1/12 LSB^2, white over the half band, lifted by the IF ripple correction by up to 2.4 dB towards
// the band's edge) over the channel's 8 MHz is that of a 49.9 dBuV input at 0 dB gain; the gain
// from the input to the ADC is 35.2 dB at 50 dBuV (BGA path, first tuner gain code 6), 23.8 dB at
// 60 (BGA path, code 2) and 29.9 dB at 70 (direct path, code 10, third gain a step down), so the
// own noise is 14.7, 26.1 and 20.0 dBuV.
struct reference_case {
    uint8_t setting;
    int reference_dbuv;
    int power;
};
constexpr reference_case kReferences[] = {{1, 50, 151}, {2, 60, 261}, {3, 70, 202}};
// The narrowest, a middle and the widest span.
constexpr uint8_t kSpans[] = {0, 3, 7};
constexpr int kTolerance = 5;
// How far the readings of one gain state may lie apart across the spans and the draws.
constexpr int kSpanSpread = 3;

class NoisePowerTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock: the readings below wait in its time.
    NoisePowerTest() { test_clock_ = true; }
    // The level cell (tenths of a dBuV) of a screen of the kind, -10000 while another screen, or the
    // Spectrum screen at another reference level (0: any), is shown.
    static int cell_level(const shown_screen& s, int kind, const char* label, int reference_dbuv) {
        const auto cell = s.cells.find(label);
        const bool shown = s.kind == kind && cell != s.cells.end() &&
                           (reference_dbuv == 0 || s.number("window", 1) == reference_dbuv);
        return shown ? static_cast<int>(std::lround(cell->second.number() * 10)) : -10000;
    }
    // What the cell reads: the first drawing within the tolerance of `expected` (waited for a
    // minute; the last one read when none came) and, after it, eight more 300 ms apart.
    std::vector<int> readings(int kind, const char* label, int expected, int reference_dbuv = 0) {
        int first = -10000;
        showing(
            [&](const shown_screen& s) {
                first = cell_level(s, kind, label, reference_dbuv);
                return std::abs(first - expected) <= kTolerance;
            },
            60000);
        std::vector<int> seen{first};
        while (std::abs(first - expected) <= kTolerance && seen.size() < 9) {
            meter_sleep(300);
            seen.push_back(cell_level(screen(), kind, label, reference_dbuv));
        }
        return seen;
    }
};

TEST_F(NoisePowerTest, AnEmptyChannelsSpectrumPowerIsTheReceiversNoiseAtItsReferenceGainsAtEverySpan) {
    ASSERT_NO_FATAL_FAILURE(start_on(kBareInput));
    remote(kRemoteChannelInfo);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {kEmptyChannel}).size(), 0u);
    for (int level : readings(kKindChannelInfo, "Power", kFloor))
        EXPECT_NEAR(level, kFloor, kTolerance) << "Channel Info";

    remote(kRemoteSpectrum);
    for (const reference_case& r : kReferences) {
        SCOPED_TRACE("reference " + std::to_string(r.reference_dbuv) + " dBuV");
        ASSERT_EQ(ask(CMD_SETREFLEV, {r.setting}).size(), 0u);
        int lowest = 10000, highest = -10000;
        for (uint8_t span : kSpans) {
            SCOPED_TRACE("span " + std::to_string(span));
            ASSERT_EQ(ask(CMD_SETSPAN, {span}).size(), 0u);
            for (int power : readings(kKindSpectrum, "Pwr", r.power, r.reference_dbuv)) {
                EXPECT_NEAR(power, r.power, kTolerance);
                lowest = std::min(lowest, power);
                highest = std::max(highest, power);
            }
        }
        EXPECT_LE(highest - lowest, kSpanSpread) << "the spans read " << lowest << " to " << highest;
    }
}

}  // namespace
