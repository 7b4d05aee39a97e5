// The value texts of measurements: one table of values and the texts they must read.
#include "core/value_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/channel.h"

namespace {

std::string text_of(void (*format)(char*, int), int value) {
    char text[VALUE_TEXT_SIZE];
    format(text, value);
    return text;
}

TEST(ValueFormat, LevelsInEachUnitClampAtTheDisplayLimits) {
    struct {
        int value, offset;
        const char* text;
    } cases[] = {{0, 6000, "-60.0"},
                 {-1, 6000, "<-60.0"},
                 {1200, 10875, "11.2"},
                 {1201, 10875, ">11.2"},
                 {-5, 0, "<0.0"},
                 {-5, -200, "<2.0"},
                 {0, -200, "2.0"},
                 {1250, 0, ">120.0"},
                 {595, 6000, "-0.5"},
                 {655, 0, "65.5"},
                 // Damaged values of a datalog still read as beyond the limits.
                 {INT32_MAX, 10875, ">11.2"},
                 {INT32_MIN, 6000, "<-60.0"},
                 // A channel not measured yet since it was tuned.
                 {kLevelUnmeasured, 0, "___"},
                 {kLevelUnmeasured, 10875, "___"}};
    for (auto& c : cases) {
        char text[VALUE_TEXT_SIZE];
        format_level(text, c.value, c.offset);
        EXPECT_STREQ(text, c.text) << c.value << " @" << c.offset;
    }
}

TEST(ValueFormat, RatiosAndErrorRates) {
    struct {
        std::string got;
        const char* text;
    } cases[] = {
        {text_of([](char* t, int v) { format_cn(t, v, 400); }, -253), ">25.3"},
        {text_of([](char* t, int v) { format_cn(t, v, 450); }, 451), ">45.0"},
        {text_of([](char* t, int v) { format_cn(t, v, 200); }, 5), "<1.0"},
        // C/N -x means "more than x": the most negative value too, whose abs() would overflow.
        {text_of([](char* t, int v) { format_cn(t, v, 200); }, INT32_MIN), ">20.0"},
        {text_of([](char* t, int v) { format_cn(t, v, 400); }, INT32_MAX), ">40.0"},
        {text_of([](char* t, int v) { format_mer(t, v, STANDARD_DVB_T); }, 0), "___"},
        {text_of([](char* t, int v) { format_mer(t, v, STANDARD_DVB_T); }, 29), "<3.0"},
        {text_of([](char* t, int v) { format_mer(t, v, STANDARD_DVB_T); }, 360), ">35.0"},
        {text_of([](char* t, int v) { format_mer(t, v, STANDARD_J83B); }, 381), ">38.0"},
        {text_of(format_lm, -5), "-0.5"},
        {text_of(format_lm, -51), "<-5.0"},
        {text_of(format_lm, 301), ">30.0"},
        {text_of(format_va, 9), "<1.0"},
        // Values not measured yet since the channel was tuned.
        {text_of([](char* t, int v) { format_cn(t, v, 400); }, kLevelUnmeasured), "___"},
        {text_of([](char* t, int v) { format_cn(t, v, 200); }, kLevelUnmeasured), "___"},
        {text_of(format_va, kLevelUnmeasured), "___"},
        {text_of(format_ber_e8, 935), "<1.0E-8"},
        {text_of(format_ber_e6, 935), "<1.0E-6"},
        {text_of(format_ber_e8, 805), "<1.0E-8"},
        {text_of(format_ber_e8, 150), ">1.0E-2"},
        {text_of(format_ber_e8, 211), ">1.0E-2"},
        {text_of(format_ber_e8, 210), "1.0E-2"},
        {text_of(format_ber_e6, 435), "3.5E-4"},
        {text_of(format_ber_e6, 0), "___"},
        {text_of(format_count, -1), "___"},
        {text_of(format_count, 0), "0"},
    };
    for (auto& c : cases) EXPECT_EQ(c.got, c.text);
}

}  // namespace
