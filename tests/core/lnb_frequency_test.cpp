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
        config.lnb_type = c.type;
        config.user_lo = c.lo;
        channel_record channel{};
        channel.satellite = 1;
        channel.polarisation = c.polarisation;
        channel.frequency = c.freq_khz;
        EXPECT_EQ(lnb_freq_to_if(&channel, 7), c.if_hz) << c.type << " " << c.freq_khz;
        channel.frequency = c.if_hz;
        EXPECT_EQ(lnb_if_to_freq(&channel, 7), c.freq_khz) << c.type << " " << c.if_hz;
    }
    config.lnb_type = 9;
    channel_record channel{};
    channel.satellite = 1;
    channel.frequency = 11000000;
    EXPECT_EQ(lnb_freq_to_if(&channel, 7), 7u);
    EXPECT_EQ(lnb_if_to_freq(&channel, 7), 7u);
    channel.satellite = 0;
    EXPECT_EQ(lnb_freq_to_if(&channel, 7), 11000000u);
    EXPECT_EQ(lnb_if_to_freq(&channel, 7), 11000000u);
}

}  // namespace
