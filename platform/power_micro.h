// power_micro: the I2C interface of the power microcontroller (an MC9S08SH16 at 0x44 on the power
// bus): its command bytes and the signature its replies carry, as the power, battery and LNB code
// and the bench's model of the chip all use them.
#pragma once

#include <cstdint>

#include "platform/board_i2c.h"  // SH16_ADDRESS

// The two bytes that mark a reply as the microcontroller's own.
constexpr uint8_t SH16_SIGNATURE_HI = 0xCA;
constexpr uint8_t SH16_SIGNATURE_LO = 0xBA;
// True when the two bytes at `at` are the signature.
constexpr bool sh16_signed(const uint8_t* at) {
    return at[0] == SH16_SIGNATURE_HI && at[1] == SH16_SIGNATURE_LO;
}

// Commands of one byte: the 32-byte status block; value n (0..31) of the value channel, answered
// with two bytes and the signature; the channel's status (the ready bits, bit 6 the LNB supply's
// over-current, and the stored percentage); a battery percentage p (a multiple of 5) to store.
constexpr uint8_t SH16_STATUS_BLOCK = 0x00;
constexpr uint8_t SH16_VALUE = 0x20;  // | n
constexpr uint8_t SH16_VALUE_STATUS = 0x39;
constexpr uint8_t SH16_OVER_CURRENT_BIT = 0x40;
constexpr uint8_t SH16_STORE_PERCENT = 0x80;  // | p / 5

// The LNB supply: its current (mA) and output voltage (mV) as values, its range bytes (up to 5.0,
// 13.5, 19.0 V and above) and the supply switch.
constexpr uint8_t SH16_LNB_CURRENT = 0x28;
constexpr uint8_t SH16_LNB_VOLTAGE = 0x2A;
constexpr uint8_t SH16_LNB_RANGE_5V = 0xE1;
constexpr uint8_t SH16_LNB_RANGE_13V5 = 0xE2;
constexpr uint8_t SH16_LNB_RANGE_19V = 0xE3;
constexpr uint8_t SH16_LNB_RANGE_HIGH = 0xE4;
constexpr uint8_t SH16_LNB_SUPPLY_ON = 0xC0;
constexpr uint8_t SH16_LNB_SUPPLY_OFF = 0xC1;

// Commands of two bytes: the charger messages and the unit's switch-off.
constexpr uint8_t SH16_CHARGER_ENABLE[2] = {0x00, 0xCA};
constexpr uint8_t SH16_CHARGER_PATH[2] = {0x00, 0xCB};
constexpr uint8_t SH16_SWITCH_OFF[2] = {0xB8, 0xB9};
