// si2183_i2c: the demodulator's I2C byte layer on the RF bus (host commands carry no register index).
#pragma once

#include <cstdint>

// Connection modes of the byte layer: the program's I2C bus operations, or a simulated register file
// (not built: the program only uses the bus).
enum : uint32_t { SI_I2C_SIMU = 0, SI_I2C_CUST = 2 };

// Longest host command (13 bytes) plus the longest index (4 bytes).
constexpr int SI_I2C_BUFFER_SIZE = 17;

// The byte-layer record of one chip.
struct Si_I2C {
    uint32_t address = 0;     // 7-bit I2C address
    uint32_t index_size = 0;  // register-index bytes sent ahead of data (0 for the demodulator)
    uint32_t connection_mode = SI_I2C_CUST;
    uint8_t write_buffer[SI_I2C_BUFFER_SIZE] = {};
    uint8_t read_buffer[SI_I2C_BUFFER_SIZE] = {};
};

// The version text of the byte layer.
const char* SiI2C_Version();

// Connection mode 2, index size 0. Any thread (before the record is shared).
int SiI2C_InitContext(Si_I2C* i2c);
// Stores address and index size; true when the connection mode is 0 or 2. Any thread.
int SiI2C_SetAddress(Si_I2C* i2c, uint32_t address, uint32_t index_size);
// 2 stays 2, anything else becomes 0; true for 2. Any thread.
int SiI2C_SetConnectionMode(Si_I2C* i2c, uint32_t mode);
// One read of count bytes from the chip on the RF bus; count, or 0 on failure. Caller's thread.
int SiI2C_ReadBytes(Si_I2C* i2c, uint32_t index, int count, uint8_t* buffer);
// One write of the index bytes followed by count bytes; count, or 0 on failure. Caller's thread.
int SiI2C_WriteBytes(Si_I2C* i2c, uint32_t index, int count, const uint8_t* bytes);
// The two above with index 0: what the command layer uses. Caller's thread.
int SiI2C_ReadCommandBytes(Si_I2C* i2c, int count, uint8_t* buffer);
int SiI2C_WriteCommandBytes(Si_I2C* i2c, int count, const uint8_t* bytes);
