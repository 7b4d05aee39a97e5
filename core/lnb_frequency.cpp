// lnb_frequency: satellite frequencies and the IF of the configured LNB type.
#include "core/lnb_frequency.h"

#include "core/channel.h"
#include "core/config.h"

namespace {

constexpr uint32_t kUserLoInvertedUpTo = 6000;  // MHz: a user LO at or below this is above the band
// The Ku band's split: a channel at 11.7 GHz or above is in the high band (as the plans class their
// channels and as the LNB's high band starts), one below it in the low.
constexpr uint32_t kKuLowUpToKhz = 11699999;

bool high_band(channel_pol_code polarisation_class) {
    return polarisation_class == POL_VERTICAL_HIGH || polarisation_class == POL_HORIZONTAL_HIGH;
}
bool low_band(channel_pol_code polarisation_class) {
    return polarisation_class == POL_VERTICAL || polarisation_class == POL_HORIZONTAL;
}
bool high_band_class(const channel_record& c) {
    return high_band(c.polarisation);
}
bool kelvo_low_lo_class(const channel_record& c) {
    return c.polarisation == POL_VERTICAL || c.polarisation == POL_VERTICAL_HIGH;
}
// An LO in MHz as Hz modulo 2^32.
uint32_t mhz_as_hz(uint32_t mhz) {
    return static_cast<uint32_t>(uint64_t{mhz} * 1000000u);
}

}  // namespace

uint32_t lnb_freq_to_if(const channel_record* channel, uint32_t fallback) {
    if (channel->satellite != CHANNEL_SATELLITE) return channel->frequency;
    uint32_t hz = channel->frequency * 1000u;  // wraps modulo 2^32, as the IF comes out right
    uint32_t lo = static_cast<uint32_t>(config_seen().user_lo);
    switch (config_seen().lnb_type) {
        case LNB_TYPE_UNIVERSAL:
            return hz - mhz_as_hz(high_band_class(*channel) ? 10600 : 9750);
        case LNB_TYPE_C_BAND:
            return mhz_as_hz(5150) - hz;
        case LNB_TYPE_OTHER:
            return lo > kUserLoInvertedUpTo ? hz - mhz_as_hz(lo) : mhz_as_hz(lo) - hz;
        case LNB_TYPE_TWIN_LO:
            return hz - mhz_as_hz(kelvo_low_lo_class(*channel) ? 8960 : 9750);
        case LNB_TYPE_S_BAND:
            return mhz_as_hz(3620) - hz;
        default:
            return fallback;
    }
}

uint32_t lnb_if_to_freq(const channel_record* channel, uint32_t fallback) {
    if (channel->satellite != CHANNEL_SATELLITE) return channel->frequency;
    uint32_t if_khz = channel->frequency / 1000u;
    uint32_t lo = static_cast<uint32_t>(config_seen().user_lo);
    switch (config_seen().lnb_type) {
        case LNB_TYPE_UNIVERSAL:
            return if_khz + (high_band_class(*channel) ? 10600000u : 9750000u);
        case LNB_TYPE_C_BAND:
            return 5150000u - if_khz;
        // The same boundary as towards the IF, so that a frequency survives the round trip.
        case LNB_TYPE_OTHER:
            return lo > kUserLoInvertedUpTo ? if_khz + lo * 1000u : lo * 1000u - if_khz;
        case LNB_TYPE_TWIN_LO:
            return if_khz + (kelvo_low_lo_class(*channel) ? 8960000u : 9750000u);
        case LNB_TYPE_S_BAND:
            return 3620000u - if_khz;
        default:
            return fallback;
    }
}

channel_pol_code ku_band_class(channel_pol_code polarisation_class, uint32_t khz) {
    if (khz > kKuLowUpToKhz && low_band(polarisation_class)) return pol_high_band_twin(polarisation_class);
    if (khz <= kKuLowUpToKhz && high_band(polarisation_class)) return pol_low_band_twin(polarisation_class);
    return polarisation_class;
}
