// The spectrum and constellation threads of the running meter, from outside: QV7 on a bench root in
// a private network namespace, remote mode showing the Spectrum screen, its trace read with
// CMD_GETPLOT, and the scene changed with `qv7-bench scene` while it runs: the trace follows the
// scene's carrier. On the Constellation screen the web export's constellation file fills with the
// points of the locked carrier.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/remote_meter.h"

namespace {

std::string scene_with_carrier_at(int mhz) {
    return R"({"name": "moving carrier", "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": )" +
           std::to_string(mhz) + R"(, "bandwidth_mhz": 8, "constellation": "64QAM", "code_rate": "2/3",
         "guard_interval": "1/4", "fft": "8K", "level_dbuv": 65.0, "cn_db": 32.0, "mer_db": 31.0}]}})";
}

std::string cable_scene() {
    return R"({"name": "cable", "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6875, "constellation": "64QAM",
         "level_dbuv": 62.0, "cn_db": 30.0, "mer_db": 28.0}]}})";
}

// CCIR plan indices of channels 21 (474 MHz) and S21 (306 MHz).
constexpr int kCh21 = 51, kS21 = 30;
constexpr int kSpan50MHz = 3;

class SpectrumE2ETest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    SpectrumE2ETest() { test_clock_ = true; }
    // The Spectrum screen's trace (264 values, 1/32 dB), or empty.
    std::vector<int> plot() {
        const bytes v = request(0x52);
        if (v.size() != 533) return {};
        std::vector<int> trace(264);
        for (size_t i = 0; i < trace.size(); ++i)
            trace[i] = static_cast<int16_t>(v[2 + 2 * i] | v[3 + 2 * i] << 8);
        return trace;
    }
    // The middle of the points above half the trace's height, or -1.
    static double carrier_centre(const std::vector<int>& t) {
        if (t.empty()) return -1;
        const int top = *std::max_element(t.begin(), t.end());
        const int bottom = *std::min_element(t.begin() + 10, t.end() - 10);
        if (top - bottom < 15 * 32) return -1;
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] > (top + bottom) / 2) sum += static_cast<double>(i), ++n;
        return n ? sum / n : -1;
    }
    // Polls the trace until its carrier is centred near the point (at most 30 s); the last centre.
    double centre_comes_to(double point) {
        double c = -1;
        for (int i = 0; i < 300; ++i) {
            c = carrier_centre(plot());
            if (std::abs(c - point) <= 3) return c;
            meter_sleep(100);
        }
        return c;
    }
};

TEST_F(SpectrumE2ETest, TheSpectrumTraceFollowsTheSceneWhileTheMeterRuns) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene_with_carrier_at(474)));
    ASSERT_EQ(request(0x0d, {kCh21}).size(), 0u);
    ASSERT_EQ(request(0x25, {kSpan50MHz}).size(), 0u);
    ASSERT_EQ(request(0x0f, {2}).size(), 0u);  // remote mode: the Spectrum screen
    EXPECT_NEAR(centre_comes_to(132), 132, 3);
    // The scene's carrier moves 16 MHz up while QV7 runs: 16 x 264 / 50 points to the right.
    const std::string moved = real("/tmp/moved.json");
    std::ofstream(moved) << scene_with_carrier_at(490);
    std::string out;
    ASSERT_EQ(run_capture(program_command("qv7-bench") + " scene " + root_ + " " + moved, &out, true), 0)
        << out;
    EXPECT_NEAR(centre_comes_to(132 + 16.0 * 264 / 50), 132 + 16.0 * 264 / 50, 3);
}

TEST_F(SpectrumE2ETest, TheConstellationScreensPointsReachTheWebExportOnTheCarriersLattice) {
    ASSERT_NO_FATAL_FAILURE(start_on(cable_scene()));
    ASSERT_EQ(request(0x0d, {kS21}).size(), 0u);
    ASSERT_EQ(request(0x0f, {7}).size(), 0u);  // remote mode: the Constellation screen
    std::vector<uint16_t> points;
    for (int i = 0; i < 300 && points.size() < 1000; ++i) {
        std::ifstream in(real("/tmp/constellation.bin"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        points.assign(bytes.size() / 2, 0);
        std::copy_n(bytes.data(), points.size() * 2, reinterpret_cast<char*>(points.data()));
        meter_sleep(100);
    }
    ASSERT_GE(points.size(), 1000u);
    // Each point within a few units of a point of the 64QAM lattice (28 dB: sigma 3.4 units).
    const int levels[] = {-100, -70, -42, -13, 15, 44, 72, 101};
    auto off_lattice = [&](int v) {
        int best = 255;
        for (int l : levels) best = std::min(best, std::abs(v - l));
        return best;
    };
    int far = 0;
    for (uint16_t p : points)
        far +=
            off_lattice(static_cast<int8_t>(p & 0xFF)) > 13 || off_lattice(static_cast<int8_t>(p >> 8)) > 13;
    EXPECT_EQ(far, 0);
}

}  // namespace
