// The power a scene puts into a band around a satellite carrier, as the meter's screens read it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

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

// The satellite tuner's own noise referred to its input, dBuV per 8 MHz: its noise figure of 10 dB
// over the cable's thermal noise (3.8 dBuV per 8 MHz). The meter reads it beside the cable's floor.
inline constexpr double kSatelliteTunerNoiseDbuvPer8Mhz = 13.34;

// The floor (dBuV per 8 MHz) that the meter's satellite input reads over a cable's floor: the cable's
// and the tuner's own noise.
inline double satellite_receiver_floor(double cable_floor_dbuv_per_8mhz) {
    return 10 * std::log10(std::pow(10, cable_floor_dbuv_per_8mhz / 10) +
                           std::pow(10, kSatelliteTunerNoiseDbuvPer8Mhz / 10));
}

// A scene named "NAME LEVEL" of a DVB-C (S21), a DVB-T (CH21) and a DVB-T2 carrier (CH23) over a
// terrestrial floor of 5 dBuV per 8 MHz, and a DVB-S2 (11362 H, 22000 kBd, C/N 14.5 dB) and a DVB-S
// carrier (12012 V, 27500 kBd, C/N 12 dB) over a satellite floor of 25, all at one level.
inline std::string carriers_scene(const char* name, int level_dbuv, int seed) {
    char scene[1024];
    snprintf(scene, sizeof scene, R"({"name": "%s %d", "seed": %d,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6900, "constellation": "256QAM",
     "level_dbuv": %d, "cn_db": 35.0, "mer_db": 34.0},
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": %d,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T2", "frequency_mhz": 490, "constellation": "256QAM", "level_dbuv": %d,
     "cn_db": 30.0, "mer_db": 29.5}]},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": %d, "cn_db": 14.5, "mer_db": 14.0},
    {"standard": "DVB-S", "frequency_mhz": 12012, "polarisation": "V", "symbol_rate_ksps": 27500,
     "code_rate": "3/4", "level_dbuv": %d, "cn_db": 12.0, "mer_db": 11.5}]}})",
             name, level_dbuv, seed, level_dbuv, level_dbuv, level_dbuv, level_dbuv, level_dbuv);
    return scene;
}
