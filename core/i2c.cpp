// i2c: bus descriptors, combined transfers, the key pad controller and the I/O expander.
#include "core/i2c.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

int i2c_bus_keypad = -1;
int i2c_bus_power = -1;
int i2c_bus_rf = -1;

namespace {

// Guards only the one-time opening of the three buses.
std::mutex mutex_i2c;
bool i2c_opened = false;

// One I2C_RDWR call with the given messages; the call's result (messages done, or -1).
int i2c_transfer(int fd, i2c_msg* messages, unsigned count) {
    i2c_rdwr_ioctl_data data{};
    data.msgs = messages;
    data.nmsgs = count;
    return plat_ioctl(fd, I2C_RDWR, &data);
}

i2c_msg make_message(uint16_t address, uint16_t flags, uint16_t length, uint8_t* bytes) {
    i2c_msg msg{};
    msg.addr = address;
    msg.flags = flags;
    msg.len = length;
    msg.buf = bytes;
    return msg;
}

// A 12-character serial is followed by the version at bytes 12-13; a 13-character one by the
// version at bytes 13-14. Byte 12 tells them apart: a character from '0' upwards is text.
size_t serial_length_of_block(const uint8_t* block) {
    return block[12] < '0' ? 12 : 13;
}

}  // namespace

int i2c_open(const char* device_path) {
    return plat_open(device_path, O_RDWR);
}

int i2c_init() {
    std::lock_guard lock(mutex_i2c);
    if (i2c_opened) {
        printf("No need to init i2c\n");
        return (i2c_bus_keypad >= 0 && i2c_bus_power >= 0 && i2c_bus_rf >= 0) ? 0 : -1;
    }
    i2c_bus_keypad = i2c_open("/dev/i2c-0");
    i2c_bus_rf = i2c_open("/dev/i2c-2");
    i2c_bus_power = i2c_open("/dev/i2c-1");
    i2c_opened = true;
    return (i2c_bus_keypad >= 0 && i2c_bus_power >= 0 && i2c_bus_rf >= 0) ? 0 : -1;
}

int i2c_write(int fd, uint16_t address, const uint8_t* bytes, uint16_t count) {
    // The kernel only reads a write message's bytes.
    i2c_msg msg = make_message(address, 0, count, const_cast<uint8_t*>(bytes));
    int result = i2c_transfer(fd, &msg, 1);
    return result == 1 ? count : result;
}

int i2c_read(int fd, uint16_t address, uint8_t* buffer, uint16_t count) {
    i2c_msg msg = make_message(address, I2C_M_RD, count, buffer);
    int result = i2c_transfer(fd, &msg, 1);
    return result == 1 ? count : result;
}

int i2c_write_reg(int fd, uint16_t address, uint8_t reg, uint8_t value) {
    const uint8_t bytes[2] = {reg, value};
    return i2c_write(fd, address, bytes, 2);
}

int i2c_write_read(int fd, uint16_t address, const uint8_t* write_bytes, uint16_t write_count,
                   uint8_t* read_buffer, uint16_t read_count) {
    i2c_msg messages[2] = {make_message(address, 0, write_count, const_cast<uint8_t*>(write_bytes)),
                           make_message(address, I2C_M_RD, read_count, read_buffer)};
    int result = i2c_transfer(fd, messages, 2);
    // A transfer that did not complete both messages is a failure, whatever the count says.
    if (result >= 0 && result != 2) {
        errno = EIO;
        return -1;
    }
    return result;
}

int i2c_read_reg(int fd, uint16_t address, uint8_t reg) {
    uint8_t value = 0;
    int result = i2c_write_read(fd, address, &reg, 1, &value, 1);
    if (result != 2) {
        printf("i2c_read_reg addr 0x%X: %s\n", address, strerror(errno));
        return result;
    }
    return value;
}

int i2c_read_regs(int fd, uint16_t address, uint8_t start_reg, uint8_t* buffer, uint16_t count) {
    int result = i2c_write_read(fd, address, &start_reg, 1, buffer, count);
    return result == 2 ? count : result;
}

bool i2c_probe(int fd, uint16_t address) {
    return i2c_read_reg(fd, address, 0) >= 0;
}

int read_keypad_status(uint8_t* key_mask) {
    uint8_t reg = KEYPAD_REG_STATUS;
    uint8_t status = 0;
    if (i2c_write_read(i2c_bus_keypad, I2C_ADDR_KEYPAD, &reg, 1, &status, 1) != 2) {
        perror("read_keypad_status");
        return -1;
    }
    if (status == 0xFF) return 0;
    *key_mask = static_cast<uint8_t>(~status);
    return 1;
}

int keypad_readsn(char serial[14], uint16_t* hardware_version) {
    uint8_t reg = KEYPAD_REG_SERIAL;
    std::array<uint8_t, KEYPAD_SERIAL_BLOCK> block{};
    int result = i2c_write_read(i2c_bus_keypad, I2C_ADDR_KEYPAD, &reg, 1, block.data(), block.size());
    if (result != 2) return result;
    size_t length = serial_length_of_block(block.data());
    memcpy(serial, block.data(), length);
    serial[length] = '\0';
    *hardware_version = static_cast<uint16_t>(block[length] << 8 | block[length + 1]);
    return static_cast<int>(KEYPAD_SERIAL_BLOCK);
}

int keypad_writesn(const char* serial, uint16_t hardware_version) {
    size_t text = strnlen(serial, 14);
    size_t length = text == 13 ? 13 : 12;
    const uint8_t version_high = static_cast<uint8_t>(hardware_version >> 8);
    // Refuse a block that keypad_readsn would split differently from what was written.
    if (text > 13 || (length == 13 && static_cast<uint8_t>(serial[12]) < '0') ||
        (length == 12 && version_high >= '0')) {
        errno = EINVAL;
        return -1;
    }
    std::array<uint8_t, 1 + KEYPAD_SERIAL_BLOCK> message{};  // register, then the zero-padded block
    message[0] = KEYPAD_REG_SERIAL;
    memcpy(&message[1], serial, text);
    message[1 + length] = version_high;
    message[2 + length] = static_cast<uint8_t>(hardware_version & 0xFF);
    int result = i2c_write(i2c_bus_keypad, I2C_ADDR_KEYPAD, message.data(), message.size());
    if (result != static_cast<int>(message.size())) return result;
    return i2c_write_reg(i2c_bus_keypad, I2C_ADDR_KEYPAD, KEYPAD_REG_COMMIT, 1);
}

int read_power_button(int* pressed) {
    uint8_t reg = EXPANDER_REG_INPUT;
    uint8_t input = 0;
    int result = i2c_write_read(i2c_bus_keypad, I2C_ADDR_EXPANDER, &reg, 1, &input, 1);
    if (result != 2) return -1;
    *pressed = (input & EXPANDER_POWER_BUTTON_BIT) == 0 ? 1 : 0;
    return result;
}
