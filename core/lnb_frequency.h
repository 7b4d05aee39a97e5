// lnb_frequency: the conversion between a satellite channel's frequency and the IF that the LNB of
// the configured type (configuration `lnb_type` and `user_lo`) puts on the cable. Pure functions of
// the configuration; any thread.
#pragma once

#include <cstdint>

#include "core/channel.h"

struct channel_record;

// IF in Hz of a satellite channel's frequency in kHz for the configured LNB type; the frequency
// unchanged for a terrestrial channel, fallback for an unknown LNB type.
uint32_t lnb_freq_to_if(const channel_record* channel, uint32_t fallback);
// Frequency in kHz of a satellite channel whose frequency field holds the IF in Hz.
uint32_t lnb_if_to_freq(const channel_record* channel, uint32_t fallback);
// The polarisation class of a satellite channel moved to a frequency (kHz): a class of the Ku low band
// becomes its high-band twin from 11,700,000 kHz up, one of the high band its low-band twin at
// 11,699,999 kHz and below; the polarisation is kept. Any other class stays.
channel_pol_code ku_band_class(channel_pol_code polarisation_class, uint32_t khz);
