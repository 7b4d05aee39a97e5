// si2183_i2c: byte layer of the demodulator on the RF bus.
#include "frontend/si2183_i2c.h"

#include <cstring>

#include "core/i2c.h"

const char* SiI2C_Version() {
    return "V5.0.3";
}

int SiI2C_InitContext(Si_I2C* i2c) {
    *i2c = Si_I2C{};
    i2c->connection_mode = SI_I2C_CUST;
    i2c->index_size = 0;
    return 1;
}

int SiI2C_SetAddress(Si_I2C* i2c, uint32_t address, uint32_t index_size) {
    i2c->address = address;
    i2c->index_size = index_size;
    return i2c->connection_mode == SI_I2C_SIMU || i2c->connection_mode == SI_I2C_CUST;
}

int SiI2C_SetConnectionMode(Si_I2C* i2c, uint32_t mode) {
    i2c->connection_mode = mode == SI_I2C_CUST ? SI_I2C_CUST : SI_I2C_SIMU;
    return i2c->connection_mode == SI_I2C_CUST;
}

int SiI2C_ReadBytes(Si_I2C* i2c, uint32_t /*index*/, int count, uint8_t* buffer) {
    // Reads carry no index: the chip answers with the reply of the last command.
    if (i2c->connection_mode != SI_I2C_CUST || count <= 0) return 0;
    int result =
        i2c_read(i2c_bus_rf, static_cast<uint16_t>(i2c->address), buffer, static_cast<uint16_t>(count));
    return result < 0 || result != count ? 0 : count;
}

int SiI2C_WriteBytes(Si_I2C* i2c, uint32_t index, int count, const uint8_t* bytes) {
    if (i2c->connection_mode != SI_I2C_CUST || count <= 0) return 0;
    int index_size = static_cast<int>(i2c->index_size > 4 ? 4 : i2c->index_size);
    if (count + index_size > SI_I2C_BUFFER_SIZE) return 0;
    // The index goes most significant byte first, ahead of the data.
    for (int i = 0; i < index_size; ++i)
        i2c->write_buffer[i] = static_cast<uint8_t>(index >> (8 * (index_size - 1 - i)));
    memcpy(i2c->write_buffer + index_size, bytes, static_cast<size_t>(count));
    int total = count + index_size;
    int result = i2c_write(i2c_bus_rf, static_cast<uint16_t>(i2c->address), i2c->write_buffer,
                           static_cast<uint16_t>(total));
    return result == total ? count : 0;
}

int SiI2C_ReadCommandBytes(Si_I2C* i2c, int count, uint8_t* buffer) {
    return SiI2C_ReadBytes(i2c, 0, count, buffer);
}

int SiI2C_WriteCommandBytes(Si_I2C* i2c, int count, const uint8_t* bytes) {
    return SiI2C_WriteBytes(i2c, 0, count, bytes);
}
