// The texts of measurement indices: which formatter, limit and unit each index takes from the
// channel and the display unit.
#include "records/measure_format.h"

#include <gtest/gtest.h>

#include <string>

#include "core/channel.h"
#include "records/profile_store.h"

namespace {

class MeasureFormatTest : public ::testing::Test {
  protected:
    void TearDown() override {
        display_units = 0;
        level_units_apply_offset(0);
    }
    static channel_record channel(int kind, int satellite, int standard) {
        channel_record c{};
        c.kind = code_from<channel_kind_code>(kind);
        c.satellite = code_from<channel_input_code>(satellite);
        c.standard = code_from<channel_standard_code>(standard);
        return c;
    }
    static std::pair<std::string, std::string> texts(int value, int index, const channel_record& c) {
        char value_text[VALUE_TEXT_SIZE] = "x", unit_text[MEASURE_UNIT_SIZE] = "x";
        format_measure(value_text, unit_text, value, index, c);
        return {value_text, unit_text};
    }
};

TEST_F(MeasureFormatTest, EveryIndexTakesItsFormatterAndUnit) {
    const channel_record ter = channel(2, 0, 1), sat = channel(2, 1, 6), analog = channel(1, 0, 0);
    const channel_record cable = channel(2, 0, 3);
    struct {
        int value, index;
        const channel_record& c;
        const char *text, *unit;
    } cases[] = {
        {655, 0, ter, "65.5", "dBµV"},   {1201, 1, analog, ">120.0", "dBµV"},
        {-1, 2, analog, "<0.0", "dBµV"}, {301, 3, analog, ">30.0", "dB"},
        {300, 3, analog, "30.0", "dB"},  {-253, 4, ter, ">25.3", "dB"},
        {401, 4, ter, ">40.0", "dB"},    {201, 4, sat, ">20.0", "dB"},
        {451, 4, analog, ">45.0", "dB"}, {450, 4, analog, "45.0", "dB"},
        {360, 5, ter, ">35.0", "dB"},    {360, 5, cable, "36.0", "dB"},
        {210, 5, sat, ">20.0", "dB"},    {0, 5, ter, "___", "dB"},
        {-5, 6, ter, "-0.5", "dB"},      {0, 6, sat, "___", "dB"},
        {935, 7, cable, "<1.0E-8", ""},  {935, 8, ter, "<1.0E-6", ""},
        {705, 9, ter, "<1.0E-6", ""},    {705, 12, ter, "0.5E-7", ""},
        {705, 16, sat, "<1.0E-6", ""},   {705, 17, sat, "0.5E-7", ""},
        {705, 18, cable, "0.5E-7", ""},  {705, 19, cable, "0.5E-7", ""},
        {0, 13, ter, "___", ""},         {-1, 20, ter, "___", ""},
        {0, 20, ter, "0", ""},           {1200, 21, analog, "120.0", "dBµV"},
        {-1, 24, ter, "___", ""},        {3, 24, ter, "3", ""},
    };
    for (const auto& c : cases) {
        auto [text, unit] = texts(c.value, c.index, c.c);
        EXPECT_EQ(text, c.text) << "index " << c.index << " value " << c.value;
        EXPECT_EQ(unit, c.unit) << "index " << c.index;
    }
}

TEST_F(MeasureFormatTest, UnassignedIndicesWriteNothing) {
    for (int index : {22, 23, 25, -1}) {
        auto [text, unit] = texts(100, index, channel(2, 0, 1));
        EXPECT_EQ(text, "") << index;
        EXPECT_EQ(unit, "") << index;
    }
}

TEST_F(MeasureFormatTest, LevelsFollowTheDisplayUnitAndTheLevelOffset) {
    struct {
        int units, offset, value;
        const char *text, *unit;
    } cases[] = {
        {1, 0, 0, "-60.0", "dBmV"},   {1, 0, -1, "<-60.0", "dBmV"}, {2, 0, 1200, "11.2", "dBm"},
        {2, 0, 1201, ">11.2", "dBm"}, {2, 0, 0, "-108.7", "dBm"},   {0, 2, -5, "<2.0", "dBµV"},
        {0, 2, 0, "2.0", "dBµV"},     {7, 0, 500, "50.0", "dBµV"},
    };
    for (const auto& c : cases) {
        display_units = c.units;
        level_units_apply_offset(c.offset);
        auto [text, unit] = texts(c.value, MEASURE_POWER, channel(2, 0, 1));
        EXPECT_EQ(text, c.text) << c.units << " " << c.offset << " " << c.value;
        EXPECT_EQ(unit, c.unit);
    }
}

}  // namespace
