// Tuning and the stepped sweep: the tuning frequency of each kind of channel, the sweep's band limits
// and trimmed steps, where a carrier lands in a sweep, and the tuner bridge held open around it.
#include "measure/tuning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "bench/models/tuners.h"
#include "core/config.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/level.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

class TuningTest : public MeasureTest {
  protected:
    // A sweep as the Spectrum screen makes it: centre tuned in the level mode, the gains of the
    // reference level, the tuner bridge held open around the steps.
    std::vector<int16_t> sweep(channel_record ch, uint32_t centre, int span) {
        std::vector<int16_t> out(kSweepMaxPoints, -1);
        current_channel = ch;
        const span_row* row = &span_table[ch.satellite ? 1 : 0][span];
        captured_stdout([&] {
            if (ch.satellite) {
                lnb_supply_for(ch);
                tune_frequency(centre, std::max<uint32_t>(row->step_hz, 5000000), BAND_SATELLITE,
                               TUNER_MODE_LEVEL, TUNE_FULL, &ch.rf_path);
            } else {
                tune_frequency(centre, 10000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL, TUNE_FULL, &ch.rf_path);
            }
            set_gains_for_level(spectrum_get_ref_level());
            tuner_bridge_hold(1);
            EXPECT_EQ(
                spectrum_sweep(centre, span, row, out.data(), nullptr, &current_channel, nullptr, 0, nullptr),
                264);
            tuner_bridge_hold(0);
        });
        return out;
    }
    void lnb_supply_for(channel_record& ch) {
        boot_demodulator();
        tune_for_measurement(&ch);
    }
    // The RF bus messages as in i2c.log without the bus number.
    std::vector<std::string> rf_messages() const {
        std::vector<std::string> out;
        for (const auto& line : bench_log_lines("i2c.log"))
            if (line.rfind("2 ", 0) == 0) out.push_back(line.substr(2));
        return out;
    }
};

TEST_F(TuningTest, TheTuningFrequencyOfEachKindOfChannel) {
    config.lnb_type = LNB_TYPE_UNIVERSAL;
    struct row {
        channel_record channel;
        int mode;
        uint32_t hz;
    } rows[] = {
        {terrestrial_channel(474000000, 8000000, 1), 0, 471250000},
        {terrestrial_channel(474000000, 8000000, 1), 1, 474000000},
        {terrestrial_channel(474000000, 8000000, 2), 0, 474000000},
        {terrestrial_channel(226500000, 7000000, 1), 0, 224250000},
        {satellite_channel(11362000, 1, 29700000), 0, 1612000000},
        {satellite_channel(12188000, 2, 37125000), 0, 1588000000},
    };
    for (const auto& r : rows) {
        config.mode = code_from<config_mode_code>(r.mode);
        EXPECT_EQ(channel_frequency(&r.channel), r.hz) << r.channel.frequency << " " << r.mode;
    }
    channel_record offset = terrestrial_channel(474000000, 8000000, 1);
    offset.video_offset = 250000;
    config.mode = MODE_CHANNEL;
    EXPECT_EQ(channel_frequency(&offset), 471500000u);
}

TEST_F(TuningTest, AWideSweepLeavesTheStepsBelowTheBandEmptyAndTrimsTheOneAtTheLimit) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 20, "carriers": []}})");
    // 500 MHz around 100 MHz: the steps from -146 MHz up to 50 MHz are not tuned.
    const auto out = sweep(terrestrial_channel(100000000, 8000000), 100000000, 6);
    const int limit = static_cast<int>((50.0 + 150.0) / 500.0 * 265);  // the 50 MHz point
    for (int i = 0; i < limit - 6; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 0) << i;
    for (int i = limit + 6; i < 265; ++i) EXPECT_GT(out[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(out[265], -1) << "the output ends at 264 + 1 points";
}

TEST_F(TuningTest, ACarrierLandsWhereItsFrequencyLiesInTheSweep) {
    load_scene(R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 484, "level_dbuv": 70, "cn_db": 35}]}})");
    spectrum_set_ref_level(80);
    const auto out = sweep(terrestrial_channel(474000000, 8000000), 474000000, 3);  // 50 MHz
    // 132 + 10 MHz x 264 / 50 MHz = 185: inside the carrier's 7.6 MHz (40 points) the trace is high.
    const int carrier = 132 + 10 * 264 / 50;
    for (int i = carrier - 15; i <= carrier + 15; ++i)
        EXPECT_GT(out[static_cast<size_t>(i)] - out[100], 20 * 32) << i;
    EXPECT_LT(std::abs(out[static_cast<size_t>(carrier - 10)] - out[static_cast<size_t>(carrier + 10)]),
              3 * 32);
    // Its plateau reads its power per point: 70 dBuV over 7.6 MHz in points of 50 MHz / 264.
    const double expected_db = 70 - 10 * std::log10(7.6e6 / (50e6 / 264));
    EXPECT_NEAR(out[static_cast<size_t>(carrier)] / 32.0, expected_db, 4.0);
}

TEST_F(TuningTest, TheBridgeIsHeldOpenForTheWholeSweep) {
    load_scene(R"({"terrestrial": {"carriers": []}})");
    channel_record ch = terrestrial_channel(474000000, 8000000);
    captured_stdout([&] {
        tune_frequency(474000000, 10000000, BAND_TERRESTRIAL, TUNER_MODE_LEVEL, TUNE_FULL, &ch.rf_path);
    });
    std::ofstream(real("/var/log/bench/i2c.log"), std::ios::trunc);
    std::vector<int16_t> out(kSweepMaxPoints);
    current_channel = ch;
    captured_stdout([&] {
        tuner_bridge_hold(1);
        spectrum_sweep(474000000, 3, &span_table[0][3], out.data(), nullptr, &current_channel, nullptr, 0,
                       nullptr);
        tuner_bridge_hold(0);
    });
    const auto messages = rf_messages();
    const auto on = std::count(messages.begin(), messages.end(), "0x65 W C0 0D 01");
    const auto off = std::count(messages.begin(), messages.end(), "0x65 W C0 0D 00");
    const auto tuner = std::count_if(messages.begin(), messages.end(),
                                     [](const std::string& m) { return m.rfind("0x60 ", 0) == 0; });
    EXPECT_EQ(on, 1);
    EXPECT_EQ(off, 1);
    EXPECT_GT(tuner, 5) << "the five steps were tuned through the open bridge";
    EXPECT_EQ(messages.front(), "0x65 W C0 0D 01");
}

TEST_F(TuningTest, ASatelliteSweepShowsTheTransponderAroundItsCentre) {
    load_scene(R"({"satellite": {"noise_floor_dbuv": 20, "carriers": [
        {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
         "level_dbuv": 68, "cn_db": 15}]}})");
    spectrum_set_ref_level(70);
    channel_record ch = satellite_channel(11362000, 1, 29700000);
    const auto out = sweep(ch, 1612000000, 3);  // 50 MHz
    // The 26.4 MHz transponder covers points 132 +- 70; the edges of the span lie in its noise.
    for (int i = 132 - 40; i <= 132 + 40; i += 10)
        EXPECT_GT(out[static_cast<size_t>(i)] - out[5], 8 * 32) << i;
    EXPECT_GT(out[132] - out[262], 8 * 32);
}

}  // namespace
