// An empty terrestrial channel's power on Channel Info and on the Spectrum screen, QV7 on a bench
// root whose input carries only its noise floor, driven through the remote-control protocol in a
// private network namespace. Channel Info ranges its gains for the channel and reads the floor; the
// Spectrum screen sweeps with the gains of its reference level, and its captures of the channel take
// the IF gain the ADC can take over them: it reads the floor as Channel Info does, not the receiver's
// own noise at the reference's gains, at every reference level and every span.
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

constexpr int kKindChannelInfo = 0, kKindSpectrum = 1;
constexpr uint8_t kEmptyChannel = 60;  // CCIR CH30, 546 MHz

const char* const kBareInput = R"({"name": "bare input", "seed": 3,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": []}})";
constexpr int kFloor = 50;  // tenths of a dBuV in 8 MHz

// The fixed reference levels (their settings 1..3). At the reference's gains alone the receiver's
// own noise (the ADC's, referred to the input through the gains of the reference's row) lies over the
// floor: 14.7, 26.1 and 20.0 dBuV in the channel's 8 MHz at 50, 60 and 70 dBuV.
struct reference_case {
    uint8_t setting;
    int reference_dbuv;
};
constexpr reference_case kReferences[] = {{1, 50}, {2, 60}, {3, 70}};
// The narrowest, a middle and the widest span.
constexpr uint8_t kSpans[] = {0, 3, 7};
constexpr int kTolerance = 5;
// How far the readings of one reference level may lie apart across the spans.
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

TEST_F(NoisePowerTest, AnEmptyChannelsSpectrumPowerIsItsFloorAtEveryReferenceLevelAndSpan) {
    ASSERT_NO_FATAL_FAILURE(start_on(kBareInput));
    remote(REMOTE_CHANNEL_INFO);
    ASSERT_EQ(ask(CMD_SETCHANNEL, {kEmptyChannel}).size(), 0u);
    for (int level : readings(kKindChannelInfo, "Power", kFloor))
        EXPECT_NEAR(level, kFloor, kTolerance) << "Channel Info";

    remote(REMOTE_SPECTRUM);
    for (const reference_case& r : kReferences) {
        SCOPED_TRACE("reference " + std::to_string(r.reference_dbuv) + " dBuV");
        ASSERT_EQ(ask(CMD_SETREFLEV, {r.setting}).size(), 0u);
        int lowest = 10000, highest = -10000;
        for (uint8_t span : kSpans) {
            SCOPED_TRACE("span " + std::to_string(span));
            ASSERT_EQ(ask(CMD_SETSPAN, {span}).size(), 0u);
            std::vector<int> seen = readings(kKindSpectrum, "Pwr", kFloor, r.reference_dbuv);
            for (int power : seen) EXPECT_NEAR(power, kFloor, kTolerance);
            // A span's reading is the median of its drawings: the first after a new reference level
            // still hold the running average of the last one's.
            std::nth_element(seen.begin(), seen.begin() + static_cast<long>(seen.size() / 2), seen.end());
            const int median = seen[seen.size() / 2];
            lowest = std::min(lowest, median);
            highest = std::max(highest, median);
        }
        EXPECT_LE(highest - lowest, kSpanSpread) << "the spans read " << lowest << " to " << highest;
    }
}

}  // namespace
