// stv6110: the satellite tuner at 0x61 behind the demodulator's pass-through, 16 MHz reference: its
// register cache and fields, initialisation, PLL programming, baseband filter and gain, and the input
// level from an AGC reading.
//
// All but the register operations take stv6110_mutex (lock order: lnb_mutex, stv6110_mutex, then the
// tuner bridge and si2183_cmd_mutex). Results are -1 on an I2C failure or when the unit is not ready,
// unless said otherwise. Callers: the tuning code and the spectrum, constellation, main and remote
// threads.
#pragma once

#include <cstdint>
#include <mutex>

// A field: (register << 16) | 0x100 for a signed field | the mask within the register.
constexpr uint32_t stv6110_field(int reg, uint8_t mask, bool is_signed = false) {
    return static_cast<uint32_t>(reg) << 16 | (is_signed ? 0x100u : 0u) | mask;
}
constexpr uint32_t STV6110_REFERENCE_CODE = stv6110_field(0, 0xF8);
constexpr uint32_t STV6110_GAIN = stv6110_field(1, 0x0F);
constexpr uint32_t STV6110_N_LOW = stv6110_field(2, 0xFF);
constexpr uint32_t STV6110_N_HIGH = stv6110_field(3, 0x0F);
constexpr uint32_t STV6110_DIV4SEL = stv6110_field(3, 0x10);
constexpr uint32_t STV6110_PRESC32 = stv6110_field(3, 0x20);
constexpr uint32_t STV6110_R_DIV = stv6110_field(3, 0xC0);
constexpr uint32_t STV6110_CUTOFF = stv6110_field(4, 0x1F);
constexpr uint32_t STV6110_CAL_DONE = stv6110_field(4, 0x40);
constexpr uint32_t STV6110_LOCK = stv6110_field(5, 0x01);
constexpr uint32_t STV6110_FILTER_CAL = stv6110_field(5, 0x02);
constexpr uint32_t STV6110_VCO_CAL = stv6110_field(5, 0x04);

// The register cache, the bridge flag and the dirty mask.
struct stv6110_regs {
    uint8_t regs[8] = {0x5F, 0x33, 0x30, 0xC7, 0x12, 0x06, 0x00, 0x00};
    bool bridge = true;
    uint8_t dirty = 0;
};
extern stv6110_regs stv6110_cache;
extern std::mutex stv6110_mutex;

// Writes both register sequences (power-on defaults, then the working values); the last write's
// result (0), -1 at the first failure. Marks the unit ready on success.
int stv6110_init(int unit);
// Programs the PLL for f kHz (cached: through the cache and one flush); 0, -1 on failure or when the
// VCO calibration never ends.
int stv6110_set_frequency(int unit, uint32_t frequency_khz, bool cached);
// Sets the baseband low-pass filter for a bandwidth in Hz and calibrates it; 0, -1 on failure.
int stv6110_set_bandwidth(int unit, uint32_t bandwidth_hz);
// Baseband gain field := value / 2; the write result.
int stv6110_set_gain(int unit, int value);
// 2 x the baseband gain field; 0 above 16 or when not ready.
int stv6110_get_gain(int unit);
// The input level in hundredths of a dB from an AGC value and a baseband gain; 0 when not ready.
int stv6110_level_from_agc(int unit, uint32_t agc, int gain);
// *level := the input level in tenths of a dB from the demodulator's AGC reading; 0, -1 not ready.
int stv6110_level(int unit, int agc_reading, int* level);
// The ready flag that the tuning code sets once the initialisation succeeded.
void stv6110_set_ready(int unit, bool ready);
bool stv6110_ready(int unit);

// ---- register operations (no mutex; callers hold stv6110_mutex) ----
int stv6110_write_reg(int unit, int reg, uint8_t value);
// The register's value 0-255, or -1.
int stv6110_read_reg(int unit, int reg);
int stv6110_flush(int unit);
int stv6110_write_field(int unit, uint32_t field, int value);
int stv6110_cache_field(int unit, uint32_t field, int value, bool cached);
// Reads the register into *value as the field's value (sign-extended for a signed field); 0 or -1.
int stv6110_read_field(int unit, uint32_t field, int* value);
