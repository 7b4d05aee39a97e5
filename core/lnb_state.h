// lnb_state: the LNB supply state record (guarded by the LNB driver's lnb_mutex).
#pragma once

#include <cstdint>

struct lnb_state {
    uint8_t mode;               // supply mode code
    uint16_t set_voltage;       // tenths of a volt
    uint8_t tone;               // 1 while the 22 kHz tone is on
    uint16_t measured_voltage;  // mV (0 below 10200 mV)
    uint16_t measured_current;  // mA
    uint8_t spare;
    uint32_t start_check;  // when set, a voltage change waits for the supply to start
};
