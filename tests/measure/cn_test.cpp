// The C/N of terrestrial carriers against the scene: weak and strong, clean and with echoes, each
// within 1.5 dB of the scene's (the spectrum's noise is the floor beside the channel, which neither a
// floor under the integration nor the leakage of a strong band may hide); an empty channel shows no
// plausible C/N, whatever the level of its noise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/channel.h"
#include "measure/demod_cycle.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/measure_fixture.h"

namespace {

class CarrierToNoiseTest : public MeasureTest {
  protected:
    // The level side's passes on a DVB-T channel at 474 MHz of the scene, as Channel Info runs them.
    channel_record measure(const std::string& scene) {
        load_scene(scene);
        demod_cycle_reset();
        channel_record ch = terrestrial_channel(474000000, 8000000);
        captured_stdout([&] {
            boot_demodulator();
            tune_for_measurement(&ch);
            measure_level_passes(&ch, 4);
        });
        return ch;
    }
    // A scene of one DVB-T carrier at 474 MHz over a floor (dBuV in 8 MHz) far below its noise.
    static std::string carrier_scene(double level_dbuv, double cn_db, const std::string& echoes) {
        char text[512];
        snprintf(text, sizeof text,
                 R"({"terrestrial": {"noise_floor_dbuv": -30, "carriers": [{"standard": "DVB-T",
                    "frequency_mhz": 474, "level_dbuv": %.1f, "cn_db": %.1f%s}]}})",
                 level_dbuv, cn_db, echoes.empty() ? "" : (R"(, "echoes": )" + echoes).c_str());
        return text;
    }
};

TEST_F(CarrierToNoiseTest, CarriersFromWeakToStrongWithAndWithoutEchoesReadTheScenesCn) {
    const std::string echo_sets[] = {
        "", R"([{"delay_us": 5.0, "level_db": -9}])",
        R"([{"delay_us": 2.0, "level_db": -12}, {"delay_us": 12.0, "level_db": -15}])"};
    for (double level : {30.0, 44.0, 57.0, 70.0})
        for (double cn : {12.0, 20.0, 28.0, 35.0})
            for (const std::string& echoes : echo_sets) {
                SCOPED_TRACE(std::to_string(level) + " dBuV, C/N " + std::to_string(cn) + " dB, echoes " +
                             echoes);
                const channel_record ch = measure(carrier_scene(level, cn, echoes));
                EXPECT_EQ(ch.kind, 2);
                EXPECT_NEAR(ch.level, level * 10, 6);
                EXPECT_NEAR(ch.cn, cn * 10, 15);
            }
}

TEST_F(CarrierToNoiseTest, AnEmptyChannelShowsNoPlausibleCn) {
    // The input's noise alone, from well under 0 dBuV a bin to well over it.
    for (double floor_dbuv : {-10.0, 5.0, 23.6, 40.0}) {
        SCOPED_TRACE(floor_dbuv);
        char scene[128];
        snprintf(scene, sizeof scene, R"({"terrestrial": {"noise_floor_dbuv": %.1f, "carriers": []}})",
                 floor_dbuv);
        const channel_record ch = measure(scene);
        // Its level is the noise's; its C/N the spread of the noise about its minimum.
        EXPECT_NEAR(ch.level, floor_dbuv * 10, 15);
        EXPECT_LT(ch.cn, 30);
    }
}

}  // namespace
