// The LNB conversions between a satellite frequency and its IF, for every LNB type.
#include "core/lnb_frequency.h"

#include <gtest/gtest.h>

#include "core/channel.h"
#include "core/config.h"

namespace {

TEST(LnbConversion, EveryTypeBothWays) {
    struct {
        int type, lo, polarisation;
        uint32_t freq_khz, if_hz;
    } cases[] = {
        {0, 0, 3, 11725000, 1125000000u},
        {0, 0, 0, 11325000, 1575000000u},
        {0, 0, 2, 12750000, 2150000000u},
        {1, 0, 0, 3800000, 1350000000u},
        {2, 10750, 1, 11700000, 950000000u},
        {2, 5150, 0, 3700000, 1450000000u},
        {3, 0, 0, 10960000, 2000000000u},
        {3, 0, 1, 10960000, 1210000000u},
        {4, 0, 1, 2520000, 1100000000u},
        {2, 6000, 0, 4500000, 1500000000u},  // an LO of 6000 MHz is inverted both ways
    };
    for (const auto& c : cases) {
        config.lnb_type = code_from<config_lnb_type_code>(c.type);
        config.user_lo = c.lo;
        channel_record channel{};
        channel.satellite = CHANNEL_SATELLITE;
        channel.polarisation = code_from<channel_pol_code>(c.polarisation);
        channel.frequency = c.freq_khz;
        EXPECT_EQ(lnb_freq_to_if(&channel, 7), c.if_hz) << c.type << " " << c.freq_khz;
        channel.frequency = c.if_hz;
        EXPECT_EQ(lnb_if_to_freq(&channel, 7), c.freq_khz) << c.type << " " << c.if_hz;
    }
    config.lnb_type = code_from<config_lnb_type_code>(9);
    channel_record channel{};
    channel.satellite = CHANNEL_SATELLITE;
    channel.frequency = 11000000;
    EXPECT_EQ(lnb_freq_to_if(&channel, 7), 7u);
    EXPECT_EQ(lnb_if_to_freq(&channel, 7), 7u);
    channel.satellite = CHANNEL_TERRESTRIAL;
    EXPECT_EQ(lnb_freq_to_if(&channel, 7), 11000000u);
    EXPECT_EQ(lnb_if_to_freq(&channel, 7), 11000000u);
}

// A frequency on the other side of 11.7 GHz moves the class into that band and keeps the
// polarisation; 11.7 GHz itself is the high band's, whichever band the channel came from.
TEST(KuBandClass, TheFrequencyPicksTheBandThePolarisationStays) {
    const struct {
        channel_pol_code before;
        uint32_t khz;
        channel_pol_code after;
    } cases[] = {
        {POL_VERTICAL, 12012000, POL_VERTICAL_HIGH},
        {POL_HORIZONTAL, 11700001, POL_HORIZONTAL_HIGH},
        {POL_VERTICAL_HIGH, 11362000, POL_VERTICAL},
        {POL_HORIZONTAL_HIGH, 11699999, POL_HORIZONTAL},
        {POL_VERTICAL, 11699999, POL_VERTICAL},
        {POL_HORIZONTAL_HIGH, 12500000, POL_HORIZONTAL_HIGH},
        {POL_HORIZONTAL, 11700000, POL_HORIZONTAL_HIGH},
        {POL_VERTICAL, 11700000, POL_VERTICAL_HIGH},
        {POL_VERTICAL_HIGH, 11700000, POL_VERTICAL_HIGH},
        {POL_ANY, 12012000, POL_ANY},
        {POL_ANY, 11362000, POL_ANY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ku_band_class(c.before, c.khz), c.after) << c.before << " " << c.khz;
}

}  // namespace
