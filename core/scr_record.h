// scr_multiswitch: one SCR (single-cable) multiswitch definition: command set and user bands.
#pragma once

#include <cstdint>

constexpr int SCR_NAME_SIZE = 32;  // at most 31 characters and a terminator
constexpr int SCR_MAX_BANDS = 32;

// Command set of the multiswitch.
constexpr uint32_t SCR_STANDARD_EN50494 = 0;
constexpr uint32_t SCR_STANDARD_EN50607 = 1;
constexpr uint32_t SCR_STANDARD_SKYUK = 2;

struct scr_multiswitch {
    uint32_t id;                          // 0 built-in; else its position in scr_list
    char name[SCR_NAME_SIZE];             // always terminated
    uint32_t standard;                    // SCR_STANDARD_*
    int32_t band_count;                   // user bands in use, at most SCR_MAX_BANDS
    uint32_t frequencies[SCR_MAX_BANDS];  // user-band frequencies in MHz, band 0 first
    uint8_t band_bytes[SCR_MAX_BANDS];    // zero; nothing reads them
    int32_t enabled[SCR_MAX_BANDS];       // 1 while the band is switched on in the slot list
};
