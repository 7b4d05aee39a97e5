// The terrestrial tuner driver against the bench's tuner model behind the demodulator's
// pass-through: power-on, standards and tuning by frequency and bandwidth, gains, the RF level
// against the scene, and the failure paths.
#include "frontend/ter_tuner.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "bench/models/i2c_bus.h"
#include "bench/models/rf_scene.h"
#include "core/record_code.h"
#include "tests/frontend/tuner_fixture.h"

namespace {

class TerTunerTest : public TunerTest {
  protected:
    void open_at(uint32_t rf = 474000000) { ASSERT_EQ(ter_tuner_open(0, rf), TER_TUNER_OK); }
    int gains[4] = {};
    int total_gain() { return ter_tuner_get_gains(0, &gains[0], &gains[1], &gains[2], &gains[3]); }
};

TEST_F(TerTunerTest, OpenPowersUpCalibratesAndTunesStandard12) {
    open_at(626012000);  // rounded to 626.00 MHz
    EXPECT_EQ(ter_tuner_get_standard(0), 12);
    EXPECT_EQ(ter->calibrations(28), 1);
    EXPECT_EQ(ter->calibrations(1), 6);  // two, three and one VCO band calibrations
    EXPECT_GE(ter->calibrations(2), 2);
    EXPECT_NEAR(ter->lo_hz(), 626000000 + 6000000, 2000);
    int locked = 0;
    EXPECT_EQ(ter_tuner_get_lock(0, &locked), TER_TUNER_OK);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(ter_tuner_open(0, 474000000), TER_TUNER_ALREADY_OPEN);
    expect_every_transfer_bridged("0x60");
}

struct tune_case {
    uint32_t rf;
    int bandwidth, mode;
    int standard;
    uint32_t if_hz;
    int band_field;  // (37, 0, 3)
};

TEST_F(TerTunerTest, TuneChoosesTheStandardAndProgramsTheLo) {
    open_at();
    const tune_case cases[] = {
        {474000000, 8, 1, 8, 5000000, 2},   {474010000, 8, 1, 8, 5000000, 2},
        {177500000, 7, 1, 7, 4500000, 4},   {226500000, 7, 2, 7, 4500000, 3},
        {858000000, 6, 1, 6, 4000000, 0},   {48500000, 1, 1, 5, 4000000, 4},
        {522000000, 10, 2, 9, 5000000, 2},  {306000000, 8, 3, 2, 5000000, 2},
        {306000000, 6, 4, 1, 4000000, 2},   {626000000, 6, 7, 4, 4000000, 1},
        {690000000, 8, 13, 12, 6000000, 1}, {786000000, 8, 99, 8, 5000000, 0},
        {42000000, 8, 1, 8, 5000000, 4},    {1002000000, 8, 1, 8, 5000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rf);
        SCOPED_TRACE(c.mode);
        ter->set_if_hz(c.if_hz);
        EXPECT_EQ(ter_tuner_tune(0, c.rf, c.bandwidth, code_from<ter_tuner_mode>(c.mode)), TER_TUNER_OK);
        EXPECT_EQ(ter_tuner_get_standard(0), c.standard);
        const int64_t rf = (c.rf + 25000) / 50000 * 50000;
        EXPECT_NEAR(ter->lo_hz(), rf + c.if_hz, 2000);
        EXPECT_NEAR(rf_scene_tuned(rf_input::terrestrial), rf, 2000);
        EXPECT_EQ(ter->reg(37) & 7, c.band_field);
        EXPECT_EQ(ter->reg(18) & 0x40, 0);  // automatic gains after a tune
    }
}

TEST_F(TerTunerTest, TheSceneSeesTheRfTheDemodulatorIsSetFor) {
    open_at();
    ASSERT_EQ(ter_tuner_tune(0, 474000000, 8, TUNER_MODE_DVB_T),
              TER_TUNER_OK);  // IF 5 MHz, the demodulator's default
    EXPECT_NEAR(rf_scene_tuned(rf_input::terrestrial), 474000000, 2000);
}

TEST_F(TerTunerTest, RetuneKeepsTheStandardAndStepTuneMovesTheLo) {
    open_at();
    ASSERT_EQ(ter_tuner_tune(0, 177500000, 7, TUNER_MODE_DVB_T), TER_TUNER_OK);
    ASSERT_EQ(ter_tuner_retune(0, 184500000), TER_TUNER_OK);
    EXPECT_EQ(ter_tuner_get_standard(0), 7);
    EXPECT_NEAR(ter->lo_hz(), 184500000 + 4500000, 2000);
    ASSERT_EQ(ter_tuner_step_tune(0, 64), TER_TUNER_OK);  // 64 x 15625 Hz = 1 MHz
    EXPECT_NEAR(ter->lo_hz(), 185500000 + 4500000, 2000);
    ASSERT_EQ(ter_tuner_step_tune(0, -128), TER_TUNER_OK);
    EXPECT_NEAR(ter->lo_hz(), 183500000 + 4500000, 2000);
}

TEST_F(TerTunerTest, AnRfOutsideTheRangeIsRefusedAndTheFrequencyKept) {
    open_at();
    ASSERT_EQ(ter_tuner_tune(0, 474000000, 8, TUNER_MODE_DVB_T), TER_TUNER_OK);
    const int64_t lo = ter->lo_hz();
    EXPECT_EQ(ter_tuner_tune(0, 41950000, 8, TUNER_MODE_DVB_T), TER_TUNER_BAD_ARGUMENT);
    EXPECT_EQ(ter_tuner_tune(0, 1002050000, 8, TUNER_MODE_DVB_T), TER_TUNER_BAD_ARGUMENT);
    EXPECT_EQ(ter_tuner_retune(0, 30000000), TER_TUNER_BAD_ARGUMENT);
    EXPECT_EQ(ter->lo_hz(), lo);
    // The kept frequency is still the one the level works on.
    int level = 0;
    EXPECT_EQ(ter_tuner_rf_level(0, &level), TER_TUNER_OK);
}

TEST_F(TerTunerTest, OpenFailures) {
    struct failure {
        const char* name;
        void (*arrange)(bench_ter_tuner&);
        uint32_t expected;
    };
    const failure failures[] = {
        {"identity bit 0", [](bench_ter_tuner& t) { t.set_identity_bit(false); }, TER_TUNER_BAD_CHIP},
        {"no wake-up", [](bench_ter_tuner& t) { t.fail_wakeups(10); }, TER_TUNER_WRITE_FAILED},
        {"calibration never done", [](bench_ter_tuner& t) { t.set_calibration_stuck(true); },
         TER_TUNER_TIMEOUT},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        ter->reset();
        ter_tuner_forget();
        f.arrange(*ter);
        EXPECT_EQ(ter_tuner_open(0, 474000000), f.expected);
        EXPECT_EQ(ter_tuner_get_standard(0), TER_TUNER_NO_STANDARD_CODE);
        EXPECT_EQ(total_gain(), 0);
        // The chip put right, a new open succeeds.
        ter->reset();
        EXPECT_EQ(ter_tuner_open(0, 474000000), TER_TUNER_OK);
        ter_tuner_forget();
    }
}

TEST_F(TerTunerTest, ASynthesizerThatNeverLocksFailsTheTune) {
    open_at();
    ter->set_pll_stuck(true);
    EXPECT_EQ(ter_tuner_tune(0, 522000000, 8, TUNER_MODE_DVB_T), TER_TUNER_TIMEOUT);
    int locked = 1;
    EXPECT_EQ(ter_tuner_get_lock(0, &locked), TER_TUNER_OK);
    EXPECT_EQ(locked, 0);
    ter->set_pll_stuck(false);
    EXPECT_EQ(ter_tuner_tune(0, 522000000, 8, TUNER_MODE_DVB_T), TER_TUNER_OK);
}

TEST_F(TerTunerTest, TheWakeUpIsTriedTenTimes) {
    ter->fail_wakeups(9);  // the read of each attempt goes through, its write is refused
    EXPECT_EQ(ter_tuner_open(0, 474000000), TER_TUNER_OK);
}

TEST_F(TerTunerTest, WithoutThePassThroughTheChipIsNotReached) {
    ter_tuner_set_bridge(false);
    EXPECT_EQ(ter_tuner_open(0, 474000000), TER_TUNER_READ_FAILED);
    EXPECT_TRUE(writes_to("0x65").empty());
    ter_tuner_set_bridge(true);
    open_at();
}

TEST_F(TerTunerTest, CallsWithoutAnInstance) {
    int locked = 0, level = 0;
    EXPECT_EQ(ter_tuner_tune(0, 474000000, 8, TUNER_MODE_DVB_T), TER_TUNER_NO_INSTANCE);
    EXPECT_EQ(ter_tuner_get_lock(0, &locked), TER_TUNER_NO_INSTANCE);
    EXPECT_EQ(ter_tuner_step_tune(0, 1), TER_TUNER_NO_INSTANCE);
    EXPECT_EQ(ter_tuner_rf_level(0, &level), TER_TUNER_NO_INSTANCE);
    EXPECT_EQ(total_gain(), 0);
    EXPECT_EQ(ter_tuner_get_standard(0), TER_TUNER_NO_STANDARD_CODE);
    open_at();
    EXPECT_EQ(ter_tuner_open(1, 474000000), TER_TUNER_NO_INSTANCE);
    EXPECT_EQ(ter_tuner_tune(1, 474000000, 8, TUNER_MODE_DVB_T), TER_TUNER_NO_INSTANCE);
}

TEST_F(TerTunerTest, ManualGainsAreClampedKeptAndReleased) {
    open_at();
    ASSERT_EQ(ter_tuner_tune(0, 474000000, 6, TUNER_MODE_DVB_C), TER_TUNER_OK);
    const int automatic = total_gain();
    const int auto_codes[4] = {gains[0], gains[1], gains[2], gains[3]};
    struct gains_case {
        int in[4];
        int out[4];
    };
    const gains_case cases[] = {
        {{5, 70, 2, 3}, {5, 70, 2, 3}},
        {{20, 200, 9, 9}, {11, 141, 4, 7}},
        {{255, 255, 1, 255}, {11, 141, 1, 7}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ter_tuner_set_gains(0, c.in[0], c.in[1], c.in[2], c.in[3]), TER_TUNER_OK);
        total_gain();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(gains[i], c.out[i]) << i;
    }
    EXPECT_EQ(ter_tuner_auto_gain(0), 1);
    EXPECT_EQ(total_gain(), automatic);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gains[i], auto_codes[i]) << i;
}

TEST_F(TerTunerTest, GainAtTheLastRowsIsTheBandTermAlone) {
    open_at();
    ASSERT_EQ(ter_tuner_tune(0, 474000000, 6, TUNER_MODE_DVB_C),
              TER_TUNER_OK);  // standard 1 above 333 MHz: filter 0
    ASSERT_EQ(ter_tuner_set_gains(0, 11, 141, 4, 7), TER_TUNER_OK);
    EXPECT_EQ(total_gain(), 700);  // 703204797 / 5000000 half dB
    ASSERT_EQ(ter_tuner_set_gains(0, 0, 141, 4, 7), TER_TUNER_OK);
    // AGC1 row 0 at 474 MHz: -319161060 - 27083 x 474 + 453 x 474^2 / 10 = -321827061.
    EXPECT_EQ(total_gain(), 5 * ((703204797 - 321827061) / 5000000));
}

TEST_F(TerTunerTest, RfLevelFollowsTheScene) {
    ASSERT_EQ(rf_scene_load_text(R"({"terrestrial": {"noise_floor_dbuv": -30, "carriers": [
        {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 45},
        {"standard": "DVB-T", "frequency_mhz": 626, "level_dbuv": 62},
        {"standard": "DVB-T", "frequency_mhz": 786, "level_dbuv": 78},
        {"standard": "DVB-T2", "frequency_mhz": 522, "level_dbuv": 55}]}})",
                                 nullptr),
              0);
    open_at();
    struct level_case {
        uint32_t rf;
        int bandwidth, mode;
        double level_db;
    };
    const level_case cases[] = {
        {474000000, 8, 1, 45}, {626000000, 8, 1, 62}, {786000000, 8, 1, 78},
        {522000000, 8, 2, 55}, {474000000, 6, 3, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rf);
        ter->set_if_hz(-1);
        ASSERT_EQ(ter_tuner_tune(0, c.rf, c.bandwidth, code_from<ter_tuner_mode>(c.mode)), TER_TUNER_OK);
        int level = 0;
        ASSERT_EQ(ter_tuner_rf_level(0, &level), TER_TUNER_OK);
        EXPECT_NEAR(level / 10.0, c.level_db, 2.5);
    }
}

TEST_F(TerTunerTest, LevelIsHeldAtZeroInsteadOfWrapping) {
    open_at();
    ASSERT_EQ(ter_tuner_tune(0, 474000000, 8, TUNER_MODE_DVB_T), TER_TUNER_OK);
    ter->set_detector(0);
    int level = -1;
    ASSERT_EQ(ter_tuner_rf_level(0, &level), TER_TUNER_OK);
    EXPECT_EQ(level, 0);
    // Codes beyond the tables (the chip's own, in automatic mode) take the last rows.
    ter->set_auto_codes(15, 255, 7, 7);
    const int beyond = total_gain();
    EXPECT_EQ(gains[0], 15);
    EXPECT_EQ(gains[1], 255);
    ter->set_auto_codes(11, 141, 4, 7);
    EXPECT_EQ(beyond, total_gain());
    ASSERT_EQ(ter_tuner_rf_level(0, &level), TER_TUNER_OK);
    EXPECT_EQ(level, 0);
}

TEST_F(TerTunerTest, TheFirstRevisionsAndOtherChipsTakeTheirOwnSettings) {
    struct revision_case {
        int high, low;
        int reg71_bits45;  // (71, 4, 2)
        int reg22_bit3;    // standard 8's word 36 is 0: 1 on the first revisions, else 0
    };
    const revision_case cases[] = {{1, 0, 3, 1}, {1, 4, 3, 1}, {1, 3, 2, 0}, {2, 0, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.high * 10 + c.low);
        ter->reset();
        ter_tuner_forget();
        ter->set_revision(c.high, c.low);
        ASSERT_EQ(ter_tuner_open(0, 474000000), TER_TUNER_OK);
        EXPECT_EQ((ter->reg(71) >> 4) & 3, c.reg71_bits45);
        ASSERT_EQ(ter_tuner_tune(0, 474000000, 8, TUNER_MODE_DVB_T), TER_TUNER_OK);
        EXPECT_EQ((ter->reg(22) >> 3) & 1, c.reg22_bit3);
        EXPECT_NEAR(ter->lo_hz(), 479000000, 2000);
    }
}

TEST_F(TerTunerTest, AHotChipTakesItsRfCalibrationFromTheTable) {
    // The model reports k = 3; up to 75 degrees the calibration runs, above it the U value is set.
    constexpr int u_k3[3] = {11, 11, 9};
    for (int temperature : {25, 75, 76, 100}) {
        SCOPED_TRACE(temperature);
        ter->reset();
        ter_tuner_forget();
        ter->set_temperature(temperature);
        ASSERT_EQ(ter_tuner_open(0, 474000000), TER_TUNER_OK);
        const int before = ter->calibrations(2);
        ASSERT_EQ(ter_tuner_tune(0, 650000000, 8, TUNER_MODE_DVB_T), TER_TUNER_OK);
        const int core = ter->reg(62) & 3;
        if (temperature <= 75) {
            EXPECT_EQ(ter->calibrations(2), before + 2);
            EXPECT_EQ(ter->reg(63) & 0x10, 0);
        } else {
            EXPECT_EQ(ter->calibrations(2), before + 1);
            EXPECT_EQ(ter->reg(63) & 0x10, 0x10);
            EXPECT_EQ(ter->reg(63) & 0x0F, u_k3[core]);
        }
    }
}

TEST_F(TerTunerTest, AgcSourceSetsTheTunerControlBit) {
    open_at();
    EXPECT_EQ(ter_tuner_set_agc_source(0, 2), 1);
    EXPECT_EQ(ter->reg(31) & 0x08, 0x08);
    EXPECT_EQ(ter_tuner_set_agc_source(0, 1), 1);
    EXPECT_EQ(ter->reg(31) & 0x08, 0);
}

}  // namespace
