// i2c: the meter's three I2C buses and the transfers every driver uses; the key pad controller and
// the I/O expander on the key pad bus.
//
// Every transfer is one combined I2C_RDWR call of one or two messages addressed by the 7-bit
// address, so transfers take no lock; a failed transfer is reported by its result and never stops
// the program. Any thread may call the transfer functions.
#pragma once

#include <cstdint>

#include "platform/board_i2c.h"  // the chips' addresses and the key pad bus registers
// The bus descriptors: -1 while unopened or when the open failed.
extern int i2c_bus_keypad;  // /dev/i2c-0: key pad controller 0x3F, I/O expander 0x3E
extern int i2c_bus_power;   // /dev/i2c-1: power microcontroller 0x44, LNB potentiometer 0x2C, sensor 0x48
extern int i2c_bus_rf;      // /dev/i2c-2: the demodulator 0x65 and the tuners behind it

// Opens /dev/i2c-0, /dev/i2c-2 and /dev/i2c-1 (in this order) once per process; a later call prints
// "No need to init i2c". 0 when every bus is open, -1 when one failed (its descriptor stays -1).
// Start-up (GUI thread) before any driver touches a bus.
int i2c_init();

// Opens a bus device read-write: the descriptor or -1. Any thread.
int i2c_open(const char* device_path);

// One write message: count when the transfer succeeded, else the call's result (0 or negative).
int i2c_write(int fd, uint16_t address, const uint8_t* bytes, uint16_t count);
// One read message: count on success, else the call's result.
int i2c_read(int fd, uint16_t address, uint8_t* buffer, uint16_t count);
// i2c_write of the two bytes [reg, value].
int i2c_write_reg(int fd, uint16_t address, uint8_t reg, uint8_t value);
// One transfer of two messages, the write and then (repeated start) the read: 2 on success,
// negative on failure.
int i2c_write_read(int fd, uint16_t address, const uint8_t* write_bytes, uint16_t write_count,
                   uint8_t* read_buffer, uint16_t read_count);
// The value 0-255 of one register; on failure prints "i2c_read_reg addr 0x%X: %s" and returns a
// negative result (never 0, so that register value 0 stays distinct).
int i2c_read_reg(int fd, uint16_t address, uint8_t reg);
// count registers from start_reg: count on success, negative on failure.
int i2c_read_regs(int fd, uint16_t address, uint8_t start_reg, uint8_t* buffer, uint16_t count);
// True when register 0 of the device can be read.
bool i2c_probe(int fd, uint16_t address);

// ---- key pad controller (0x3F) and I/O expander (0x3E) on the key pad bus ---------------------

// Reads the key status: 1 with the pressed-key mask stored, 0 when no key is down (mask untouched),
// -1 on failure. Key pad thread.
int read_keypad_status(uint8_t* key_mask);
// Reads the 16-byte serial block: the serial text (12 or 13 characters and a terminator) and the
// key pad hardware version; 16, or the negative transfer result (outputs untouched). Key pad thread.
int keypad_readsn(char serial[14], uint16_t* hardware_version);
// Writes the serial block (12 or 13 characters of text, then the version) and commits it; the
// result of the commit write, or -1 for a text or version that would read back differently.
int keypad_writesn(const char* serial, uint16_t hardware_version);
// Reads the power button (bit 3 of the expander's input port, low while pressed): stores 1 when
// pressed, 0 when released, and returns the transfer result (2); -1 on failure. Key pad thread.
int read_power_button(int* pressed);
