// lnb_state: the LNB supply state record (guarded by the LNB driver's lnb_mutex).
#pragma once

#include <cstdint>

#include "core/record_code.h"

// mode: the supply mode.
enum lnb_supply_mode : uint8_t {
    LNB_MODE_OFF = 0,
    LNB_MODE_OFF_TONE = 1,  // no voltage; tone requested
    LNB_MODE_5V = 2,
    LNB_MODE_13V = 3,
    LNB_MODE_13V_TONE = 4,
    LNB_MODE_18V = 5,
    LNB_MODE_18V_TONE = 6,
    LNB_MODE_24V = 7,
    LNB_MODE_AUTO = 8,  // voltage and tone from the channel's polarisation and band class
};
QV7_RECORD_CODE(lnb_supply_mode);

struct lnb_state {
    lnb_supply_mode mode;
    uint16_t set_voltage;       // tenths of a volt
    uint8_t tone;               // 1 while the 22 kHz tone is on
    uint16_t measured_voltage;  // mV (0 below 10200 mV)
    uint16_t measured_current;  // mA
    uint8_t spare;
    uint32_t start_check;  // when set, a voltage change waits for the supply to start
};
