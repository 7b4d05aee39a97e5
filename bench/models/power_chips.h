// Power bus chips: the power and battery microcontroller (0x44) and the board temperature sensor
// (0x48) on /dev/i2c-1. Tests and the bench's control reach them with bench_power_micro_get() and
// bench_temp_sensor_get().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/models/i2c_bus.h"

// The power microcontroller. Its status block (read after the register byte 0x00) holds the state
// byte, the battery percentage, the battery and supply voltages in millivolts (big-endian), the
// firmware version and the signature 0xCA 0xBA. The one-byte commands 0x39 (status of the value
// channel), 0x20|n (value n) and 0x80|p (store p x 5 percent) answer 4-byte replies ending with the
// signature. [0x00, 0xCA] / [0x00, 0xCB] switch the charger and power path; [0xB8, 0xB9] cuts the
// unit's power, which on the bench ends the program.
class bench_power_micro : public bench_i2c_device {
  public:
    bench_power_micro() { reset(); }
    void reset() override;
    bool write(const uint8_t* bytes, size_t count) override;
    int read(uint8_t* buffer, size_t count) override;

    // The battery and supply as the microcontroller reports them.
    void set_state_byte(uint8_t state);
    void set_battery_mv(uint16_t mv);
    void set_supply_mv(uint16_t mv);
    void set_percentage(uint8_t percent);
    // Firmware version major.minor.build.
    void set_version(uint8_t major, uint16_t minor, uint16_t build);
    // Where the status block carries its signature: 24 (bytes 24-25), 25 (bytes 25-26) or -1 (none).
    void set_signature_at(int offset);
    // Ready mask of the value channel (reply byte 0 of command 0x39).
    void set_ready_mask(uint8_t mask);
    // Makes the value replies lose their signature (a garbled channel).
    void set_value_signature(bool present);
    // true: the switch-off command ends the program (default); false: the chip ignores it and keeps
    // answering, as a stuck microcontroller would.
    void set_obeys_switch_off(bool obeys);

    // True after an obeyed switch-off: the chip no longer answers (a test's power-cut handler
    // let the program run on).
    bool is_off();
    uint8_t stored_percentage();
    int charger_messages(uint8_t second_byte);
    int switch_off_commands();
    std::vector<uint8_t> stored_percent_commands();

  private:
    friend struct power_micro_commands;  // the handler of each command
    std::array<uint8_t, 32> status_block();
    void value_reply(uint8_t first, uint8_t second);
    // The power-on values are reset()'s.
    std::mutex lock_;
    uint8_t state_{}, percent_{}, stored_percent_{}, ready_mask_{};
    uint16_t battery_mv_{}, supply_mv_{}, minor_{}, build_{};
    uint8_t major_{};
    int signature_at_{};
    bool value_signature_{}, obeys_switch_off_{}, off_{};
    std::vector<uint8_t> pending_reply_;  // what the next read delivers
    int charger_ca_{}, charger_cb_{}, switch_offs_{};
    std::vector<uint8_t> store_commands_;
};

// The board temperature sensor: after the pointer byte 0x00 a read gives two bytes, the signed
// degrees and bit 7 of the second byte for half a degree.
class bench_temp_sensor : public bench_i2c_register_device {
  public:
    bench_temp_sensor() { reset(); }
    void reset() override;
    // Tenths of a degree, rounded to the sensor's half degrees.
    void set_tenths(int tenths);
    void set_raw(uint8_t msb, uint8_t lsb);

  protected:
    uint8_t read_register(uint8_t reg, size_t offset) override;
    void write_register(uint8_t reg, size_t offset, uint8_t value) override;

  private:
    uint8_t msb_{}, lsb_{};  // reset() gives the power-on values
};

std::shared_ptr<bench_power_micro> bench_power_micro_get();
std::shared_ptr<bench_temp_sensor> bench_temp_sensor_get();
