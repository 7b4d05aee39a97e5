// The calibration store: the file format and its damaged forms, the fallbacks with their console
// lines, the table look-up at the band edges and the correction of each gain term.
#include "measure/calibration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace {

std::vector<uint8_t> words(const std::vector<uint16_t>& w) {
    std::vector<uint8_t> out;
    for (uint16_t v : w) out.push_back(static_cast<uint8_t>(v)), out.push_back(static_cast<uint8_t>(v >> 8));
    return out;
}

// A table file: header (0, N, lowest, highest, 0) and the values.
std::vector<uint16_t> table_file(uint16_t lowest, uint16_t highest, const std::vector<uint16_t>& values) {
    std::vector<uint16_t> w = {0, static_cast<uint16_t>(values.size()), lowest, highest, 0};
    w.insert(w.end(), values.begin(), values.end());
    return w;
}

class CalibrationTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        calibration_clear();
    }
    void TearDown() override {
        calibration_clear();
        BenchRootTest::TearDown();
    }
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(real("/usr/share/calibration/" + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void remove_file(const std::string& name) { std::remove(real("/usr/share/calibration/" + name).c_str()); }
    // The correction of a terrestrial state that adds nothing but the table value.
    static int table_at(uint32_t hz, int attenuator = ATTENUATOR_DIRECT) {
        return calibration_level_correction(hz, BAND_TERRESTRIAL, 2, attenuator, 2, 70, 2, 4, 255, 255);
    }
};

TEST(CalibrationFile, ReadsTheHeaderAndValuesAndRefusesEveryDamagedForm) {
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int result;
    } rows[] = {
        {"whole", words(table_file(470, 1000, {10, 20, 30})), 3},
        {"empty", {}, -2},
        {"one byte", {1}, -2},
        {"first word only", words({0}), -3},
        {"no frequencies", words({0, 3}), -4},
        {"lowest only", words({0, 3, 470}), -4},
        {"no extra word", words({0, 3, 470, 1000}), -5},
        {"highest not above lowest", words(table_file(1000, 1000, {1, 2, 3})), -4},
        {"inverted range", words(table_file(1000, 470, {1, 2, 3})), -4},
        {"no values", words(table_file(470, 1000, {})), -6},
        {"fewer values than N", words({0, 5, 470, 1000, 0, 1, 2}), -6},
    };
    for (const auto& r : rows) {
        uint16_t values[8] = {}, lowest = 0, highest = 0, extra = 7;
        EXPECT_EQ(parse_calibration(r.bytes.data(), r.bytes.size(), values, 8, &lowest, &highest, &extra),
                  r.result)
            << r.what;
        if (r.result < 0) {
            EXPECT_EQ(lowest, 0) << r.what << ": nothing stored";
        }
    }
    // A longer N than the table holds is cut to its capacity.
    std::vector<uint16_t> many(100, 9);
    const auto bytes = words(table_file(0, 110, many));
    uint16_t values[70] = {}, lowest = 0, highest = 0, extra = 0;
    EXPECT_EQ(parse_calibration(bytes.data(), bytes.size(), values, 70, &lowest, &highest, &extra), 70);
    EXPECT_EQ(values[69], 9);
}

TEST_F(CalibrationTest, TheInstalledTablesLoadWithoutAFallback) {
    const std::string out = captured_stdout([] { EXPECT_EQ(calibration_load_all(), 12); });
    EXPECT_EQ(out, "");
    for (int band = 0; band < CAL_BANDS; ++band)
        for (int path = 0; path < CAL_PATHS; ++path)
            EXPECT_GT(calibration_tables.tables[band][path].count, 0);
}

TEST_F(CalibrationTest, ADamagedTableFallsBackToItsDefaultAndTwoMissingOnesStayZero) {
    write_file("cal_f0_d.dat", words({0, 3}));
    remove_file("cal_f2_bga.dat");
    remove_file("cal_f3_at.dat");
    remove_file("cal_f3_at.default");
    const std::string out = captured_stdout([] { EXPECT_EQ(calibration_load_all(), 11); });
    EXPECT_EQ(out,
              "Trying default calibration\n"
              "Error calibration. Trying default calibration\n"
              "Error calibration. Trying default calibration\n"
              "Error calibration default Filter 950-2150MHz, Gain Atenuator\n");
    EXPECT_GT(calibration_tables.tables[CAL_BAND_0_110][CAL_PATH_DIRECT].count, 0);
    EXPECT_EQ(calibration_tables.tables[CAL_BAND_SAT][CAL_PATH_ATTENUATOR].count, 0);
    EXPECT_EQ(calibration_level_correction(1200000000, BAND_SATELLITE, 1, ATTENUATOR_ATTENUATOR, 0, 0, 0, 0,
                                           255, 255),
              0);
}

TEST_F(CalibrationTest, TheTableIsReadWithinItsValuesWhateverTheHeaderClaims) {
    // Band 2: 470..1000 MHz, one value per 2 MHz.
    write_file("cal_f2_d.dat", words(table_file(470, 480, {100, 101, 102, 103, 104, 105})));
    // Band 0 claims 0..2150 MHz but holds 3 values: far frequencies take its last one.
    write_file("cal_f0_d.dat", words(table_file(0, 2150, {7, 8, 9})));
    captured_stdout([] { calibration_load_all(); });
    struct row {
        uint32_t hz;
        int value;
    } rows[] = {
        {470000000, 100}, {471999999, 100}, {472000000, 101}, {479000000, 104}, {480000000, 105},
        {999000000, 105}, {1000000, 7},     {2000000, 8},     {50000000, 9},
    };
    for (const auto& r : rows) EXPECT_EQ(table_at(r.hz), r.value) << r.hz;
}

TEST_F(CalibrationTest, EachGainTermAddsItsShareAndTheSumIsNotWrapped) {
    write_file("cal_f2_d.dat", words(table_file(470, 1000, std::vector<uint16_t>(266, 1000))));
    write_file("cal_f2_at.dat", words(table_file(470, 1000, std::vector<uint16_t>(266, 40000))));
    write_file("cal_f3_d.dat", words(table_file(950, 2200, std::vector<uint16_t>(626, 2000))));
    captured_stdout([] { calibration_load_all(); });
    const uint32_t f = 600000000;
    auto ter = [&](int g1, int g2, int g3, int g4, int agc) {
        return calibration_level_correction(f, BAND_TERRESTRIAL, 2, ATTENUATOR_DIRECT, g1, g2, g3, g4, agc,
                                            255);
    };
    EXPECT_EQ(ter(2, 70, 2, 4, 255), 1000);
    EXPECT_EQ(ter(11, 70, 2, 4, 255), 1000 + static_cast<int>((102.41f - 76.41f) * 32.0f));
    EXPECT_EQ(ter(12, 70, 2, 4, 255), 1000);  // no such first-stage code: no term
    EXPECT_EQ(ter(2, 141, 2, 4, 255), 1000 + (71 * 517) / 141);
    EXPECT_EQ(ter(2, 255, 255, 255, 255), 1000);
    EXPECT_EQ(ter(2, 70, 4, 0, 255), 1000 + 2 * 96 - 4 * 96);
    EXPECT_EQ(ter(2, 70, 2, 4, 40), 1000 + 128 + (304 - 128) * 8 / 16);
    EXPECT_EQ(ter(2, 70, 2, 4, 112), 1000 + 950);
    EXPECT_EQ(ter(2, 70, 2, 4, 200), 1000 + 950);
    // A table value above 32767 is a large correction, not a negative one; the sum is kept to 16 bits.
    EXPECT_EQ(
        calibration_level_correction(f, BAND_TERRESTRIAL, 2, ATTENUATOR_ATTENUATOR, 2, 70, 2, 4, 255, 255),
        32767);

    auto sat = [&](int agc, int step) {
        return calibration_level_correction(1500000000, BAND_SATELLITE, 1, ATTENUATOR_DIRECT, 0, 0, 0, 0, agc,
                                            step);
    };
    EXPECT_EQ(sat(255, 255), 2000);
    EXPECT_EQ(sat(0, 255), 2000 - 1173);
    EXPECT_EQ(sat(24, 255), 2000 - (1173 + (1030 - 1173) * 8 / 16));
    EXPECT_EQ(sat(240, 255), 2000 + 275);
    EXPECT_EQ(sat(254, 255), 2000 + 275);
    EXPECT_EQ(sat(255, 5), 2000 + 2 * 64);
    EXPECT_EQ(sat(255, 1), 2000 - 2 * 64);
}

TEST(GainRows, AReferenceLevelBelowTheFirstRowTakesItAndOneAboveTheLastTakesThat) {
    EXPECT_EQ(gain_row_for_reference(80), 3);
    EXPECT_EQ(gain_row_for_reference(50), 0);
    EXPECT_EQ(gain_row_for_reference(20), 0);
    EXPECT_EQ(gain_row_for_reference(-30), 0);
    EXPECT_EQ(gain_row_for_reference(120), 7);
    EXPECT_EQ(gain_row_for_reference(500), 7);
}

}  // namespace
