// board_i2c: the board's three I2C buses, the 7-bit address of each chip on them, and the registers
// of the key pad bus chips, as the drivers and the bench's models of the chips both use them.
#pragma once

#include <cstdint>

// /dev/i2c-0: the key pad controller and the I/O expander.
constexpr uint16_t I2C_ADDR_KEYPAD = 0x3F;
constexpr uint16_t I2C_ADDR_EXPANDER = 0x3E;
// /dev/i2c-1: the power microcontroller, the LNB supply's potentiometer and the board temperature
// sensor.
constexpr uint16_t SH16_ADDRESS = 0x44;
constexpr uint16_t LNB_POT_ADDRESS = 0x2C;
constexpr uint16_t TEMP_SENSOR_ADDRESS = 0x48;
// /dev/i2c-2: the demodulator, and behind its pass-through the two tuners.
constexpr uint16_t DEMOD_ADDRESS = 0x65;
constexpr uint16_t TER_TUNER_ADDRESS = 0x60;
constexpr uint16_t STV6110_ADDRESS = 0x61;

// The key pad controller: the key status byte, the commit of a written serial block, the serial
// block (16 bytes: the serial text, then the hardware version).
constexpr uint8_t KEYPAD_REG_STATUS = 0x00;
constexpr uint8_t KEYPAD_REG_COMMIT = 0x10;
constexpr uint8_t KEYPAD_REG_SERIAL = 0x11;
constexpr int KEYPAD_SERIAL_BLOCK = 16;
// The I/O expander's registers; the power button pulls input 3 low while it is pressed.
constexpr uint8_t EXPANDER_REG_INPUT = 0;
constexpr uint8_t EXPANDER_REG_OUTPUT = 1;
constexpr uint8_t EXPANDER_REG_POLARITY = 2;
constexpr uint8_t EXPANDER_REG_DIRECTION = 3;
constexpr uint8_t EXPANDER_POWER_BUTTON_BIT = 0x08;
