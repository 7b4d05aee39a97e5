// The STV6110 satellite tuner driver against the bench's tuner model behind the demodulator's
// pass-through: the initialisation, PLL programming by frequency (cached and direct), the baseband
// filter and gain, the level table and the failure paths.
#include "frontend/stv6110.h"

#include <gtest/gtest.h>

#include "bench/models/i2c_bus.h"
#include "bench/models/rf_scene.h"
#include "tests/frontend/tuner_fixture.h"
#include "tests/support/capture_stdout.h"

namespace {

class Stv6110Test : public TunerTest {
  protected:
    void SetUp() override {
        TunerTest::SetUp();
        stv6110_cache = stv6110_regs{};
        stv6110_set_ready(0, false);
    }
    void init() {
        ASSERT_EQ(stv6110_init(0), 0);
        clear_log();
    }
};

TEST_F(Stv6110Test, InitWritesBothSequencesThroughThePassThrough) {
    ASSERT_EQ(stv6110_init(0), 0);
    EXPECT_TRUE(stv6110_ready(0));
    const std::vector<std::string> expected = {"00 5F", "01 33", "02 30", "03 C7", "04 12", "05 06",
                                               "06 00", "07 00", "00 07", "01 03", "02 DC", "03 85",
                                               "04 17", "05 01", "06 E6", "07 1E"};
    EXPECT_EQ(writes_to("0x61"), expected);
    expect_every_transfer_bridged("0x61");
    for (int reg = 0; reg < 8; ++reg) EXPECT_EQ(sat->reg(reg), stv6110_cache.regs[reg]) << reg;
}

TEST_F(Stv6110Test, InitStopsAtTheFirstFailedWrite) {
    bench_i2c_bus_get(2)->set_fault(0x61, bench_i2c_fault::nack, 1);
    std::string out = captured_stdout([] { EXPECT_EQ(stv6110_init(0), -1); });
    EXPECT_NE(out.find("Error i2c escribiendo STV6110"), std::string::npos);
    EXPECT_FALSE(stv6110_ready(0));
    EXPECT_EQ(stv6110_set_frequency(0, 1550000, true), -1);
}

struct pll_case {
    uint32_t khz;
    int div4sel, presc32, r_div, n_div;
};

TEST_F(Stv6110Test, SetFrequencyProgramsDividersAndN) {
    init();
    const pll_case cases[] = {
        {1550000, 0, 0, 2, 1550}, {950000, 1, 0, 1, 950},   {1023000, 1, 0, 1, 1023},
        {1023001, 1, 1, 1, 1023}, {1200000, 1, 1, 1, 1200}, {1300001, 0, 0, 2, 1300},
        {2046000, 0, 0, 2, 2046}, {2100000, 0, 1, 2, 2100}, {2150000, 0, 1, 2, 2150},
        {1550500, 0, 0, 2, 1551},
    };
    for (bool cached : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.khz);
            SCOPED_TRACE(cached);
            ASSERT_EQ(stv6110_set_frequency(0, c.khz, cached), 0);
            const uint8_t reg3 = sat->reg(3);
            EXPECT_EQ((reg3 >> 4) & 1, c.div4sel);
            EXPECT_EQ((reg3 >> 5) & 1, c.presc32);
            EXPECT_EQ(reg3 >> 6, c.r_div);
            EXPECT_EQ((reg3 & 0x0F) << 8 | sat->reg(2), c.n_div);
            EXPECT_EQ(sat->reg(0) >> 3, 0);  // reference code of 16 MHz
            EXPECT_NEAR(sat->tuned_khz(), c.khz, 1000);
            EXPECT_NEAR(rf_scene_tuned(rf_input::satellite), int64_t{c.khz} * 1000, 1000000);
        }
    }
    expect_every_transfer_bridged("0x61");
}

TEST_F(Stv6110Test, CachedSetOfTheSameFrequencyWritesNothing) {
    init();
    ASSERT_EQ(stv6110_set_frequency(0, 1550000, true), 0);
    auto writes = writes_to("0x61");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().substr(0, 2), "00");  // one flush from register 0
    clear_log();
    ASSERT_EQ(stv6110_set_frequency(0, 1550000, true), 0);
    EXPECT_TRUE(rf_messages().empty());
    // Uncached, it is programmed again.
    ASSERT_EQ(stv6110_set_frequency(0, 1550000, false), 0);
    EXPECT_FALSE(writes_to("0x61").empty());
}

TEST_F(Stv6110Test, AVcoThatNeverSettlesIsAFailureAndIsProgrammedAgain) {
    init();
    sat->set_calibration_reads(-1);
    std::string out = captured_stdout([] { EXPECT_EQ(stv6110_set_frequency(0, 1550000, true), -1); });
    EXPECT_NE(out.find("tempo =10"), std::string::npos);
    sat->set_calibration_reads(3);
    const int before = sat->vco_calibrations();
    out = captured_stdout([] { EXPECT_EQ(stv6110_set_frequency(0, 1550000, true), 0); });
    EXPECT_EQ(sat->vco_calibrations(), before + 1);
    EXPECT_NE(out.find("tempo =3"), std::string::npos);
    EXPECT_EQ(sat->reg(5) & 1, 1);  // locked
}

TEST_F(Stv6110Test, BandwidthSetsTheCutOff) {
    init();
    const std::pair<uint32_t, int> cases[] = {{36000000, 13}, {9999999, 0},   {10000000, 0},  {20000000, 5},
                                              {71999999, 30}, {72000001, 31}, {72000002, 31}, {5000000, 0}};
    for (const auto& [hz, cutoff] : cases) {
        SCOPED_TRACE(hz);
        ASSERT_EQ(stv6110_set_bandwidth(0, hz), 0);
        EXPECT_EQ(sat->reg(4) & 0x1F, cutoff);
        EXPECT_EQ(sat->reg(4) & 0x40, 0x40);  // calibration done
        EXPECT_EQ(sat->reg(5) & 0x02, 0);
    }
    clear_log();
    ASSERT_EQ(stv6110_set_bandwidth(0, 5000000), 0);
    EXPECT_TRUE(rf_messages().empty());
    // A filter calibration that never ends is a failure, and the same bandwidth is tried again.
    sat->set_calibration_reads(-1);
    EXPECT_EQ(stv6110_set_bandwidth(0, 36000000), -1);
    sat->set_calibration_reads(1);
    clear_log();
    EXPECT_EQ(stv6110_set_bandwidth(0, 36000000), 0);
    EXPECT_FALSE(writes_to("0x61").empty());
}

TEST_F(Stv6110Test, BasebandGain) {
    init();
    ASSERT_EQ(stv6110_set_gain(0, 8), 0);
    EXPECT_EQ(sat->reg(1) & 0x0F, 4);
    EXPECT_EQ(stv6110_get_gain(0), 8);
    ASSERT_EQ(stv6110_set_gain(0, 17), 0);
    EXPECT_EQ(stv6110_get_gain(0), 16);
    ASSERT_EQ(stv6110_set_gain(0, 30), 0);
    EXPECT_EQ(stv6110_get_gain(0), 0);  // beyond 16
}

TEST_F(Stv6110Test, LevelFromAgc) {
    init();
    const std::pair<uint32_t, int> cases[] = {
        {0, 6832},   {7180, 6782},  {14360, 6732}, {18060, 6636}, {53263, 40},   {60000, 40},
        {53118, 89}, {43600, 2936}, {42881, 3236}, {43248, 3036}, {43247, 3036},
    };
    for (const auto& [agc, level] : cases) {
        EXPECT_EQ(stv6110_level_from_agc(0, agc, 6), level) << agc;
        EXPECT_EQ(stv6110_level_from_agc(0, agc, 10), level + 400) << agc;
    }
    // Across the one falling step of the table the level stays within its neighbours.
    for (uint32_t agc = 43240; agc <= 43260; ++agc) {
        int level = stv6110_level_from_agc(0, agc, 6);
        EXPECT_LE(level, 3236) << agc;
        EXPECT_GE(level, 2936) << agc;
    }
    ASSERT_EQ(stv6110_set_gain(0, 8), 0);
    int level = 0;
    ASSERT_EQ(stv6110_level(0, 0, &level), 0);  // AGC 0x10000: the table's end
    EXPECT_EQ(level, (200 + 40) / 10);
    ASSERT_EQ(stv6110_level(0, 200, &level), 0);  // AGC 0x10000 - 51200 = 14336
    EXPECT_EQ(level, (200 + 6832 + (6732 - 6832) * 14336 / 14360) / 10);
}

TEST_F(Stv6110Test, NothingRunsWhileTheUnitIsNotReady) {
    init();
    stv6110_set_ready(0, false);
    int level = 0;
    EXPECT_EQ(stv6110_set_frequency(0, 1550000, true), -1);
    EXPECT_EQ(stv6110_set_bandwidth(0, 36000000), -1);
    EXPECT_EQ(stv6110_set_gain(0, 8), -1);
    EXPECT_EQ(stv6110_get_gain(0), 0);
    EXPECT_EQ(stv6110_level_from_agc(0, 14360, 6), 0);
    EXPECT_EQ(stv6110_level(0, 10, &level), -1);
    EXPECT_TRUE(rf_messages().empty());
    EXPECT_EQ(stv6110_init(1), -1);
}

}  // namespace
