// The power a scene puts into a band around a satellite carrier, as the meter's screens read it.
#pragma once

#include <algorithm>
#include <cmath>

// Tenths of a dBuV in a band of band_mhz around a satellite carrier: the carrier, its noise (spread
// evenly over 1.35 x the symbol rate) and the cable's floor (dBuV per 8 MHz). Channel Info reads the
// symbol-rate band (it scales the points at the carrier's centre to it), the Spectrum screen its swept
// trace over the channel's 1.35 x symbol rate.
inline int satellite_band_power(double level_dbuv, double cn_db, double symbol_rate_mhz, double band_mhz,
                                double floor_dbuv_per_8mhz) {
    const double carrier = std::pow(10, level_dbuv / 10.0);
    const double noise =
        carrier / std::pow(10, cn_db / 10) * std::min(1.0, band_mhz / (1.35 * symbol_rate_mhz));
    const double floor = std::pow(10, floor_dbuv_per_8mhz / 10) * band_mhz / 8;
    return static_cast<int>(std::lround(100 * std::log10(carrier + noise + floor)));
}
