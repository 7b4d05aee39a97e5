// fpga_device: the control requests of the FPGA device /dev/gpmi-qv7f (type 'H') and its command
// words, as its driver and the bench's model of it both take them.
#pragma once

#include <sys/ioctl.h>

#include <cstddef>
#include <cstdint>

// The sample read request: the length in bytes and the buffer it fills with signed 16-bit samples.
struct fpga_samples_request {
    uint32_t length;
    int16_t* buffer;
};

inline constexpr unsigned long FPGA_IOC_TS_ON = 0x4800;
inline constexpr unsigned long FPGA_IOC_TS_OFF = 0x4801;
inline constexpr unsigned long FPGA_IOC_VERSION = 0x80014802;
inline constexpr unsigned long FPGA_IOC_STATUS = 0x80014803;
inline constexpr unsigned long FPGA_IOC_WRITE_REG = 0x40044805;
// The board's driver number: the request record is 8 bytes on the board's 32-bit processor. (On a
// 64-bit PC the record is larger than the number says; the bench's model reads it as the record of
// the build it runs in.)
inline constexpr unsigned long FPGA_IOC_GET_SAMPLES = 0xC0084804;
static_assert(sizeof(void*) != 4 || _IOWR('H', 4, fpga_samples_request) == FPGA_IOC_GET_SAMPLES);

// One transport-stream packet of the device's stream output.
inline constexpr size_t FPGA_TS_PACKET = 188;

// ---- command words: the code in bits 24-31, the value below it --------------------------------

enum fpga_command : uint32_t {
    FPGA_CMD_ENABLE_FOLLOW_UP = 0x01,
    FPGA_CMD_BAND = 0x02,
    FPGA_CMD_ATTENUATOR = 0x03,
    FPGA_CMD_FILTER = 0x04,
    FPGA_CMD_ENABLE = 0x05,
    FPGA_CMD_RESET = 0x06,
    FPGA_CMD_PID_FILTER_CONTROL = 0x0A,
    FPGA_CMD_PID_FILTER = 0x0B,
    FPGA_CMD_ADC = 0x11,
    FPGA_CMD_GAIN1 = 0x12,
    FPGA_CMD_GAIN2 = 0x13,
    FPGA_CMD_TABLE = 0x15,
    FPGA_CMD_LNB_OUTPUT = 0x20,
    FPGA_CMD_LNB_ENABLE = 0x21,
};
