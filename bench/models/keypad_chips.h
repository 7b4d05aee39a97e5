// Key pad bus chips: the key pad controller (0x3F) and the I/O expander (0x3E) on /dev/i2c-0.
// Tests and the bench's control reach them with bench_keypad_controller_get() and
// bench_io_expander_get().
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "bench/models/i2c_bus.h"
#include "platform/board_i2c.h"

// Key pad controller: register 0x00 key status (0xFF no key, else the complement of the pressed
// mask), 0x11 the 16-byte serial block, 0x10 commit (writing 1 stores the block written to 0x11).
class bench_keypad_controller : public bench_i2c_register_device {
  public:
    using block = std::array<uint8_t, KEYPAD_SERIAL_BLOCK>;

    bench_keypad_controller() { reset(); }
    void reset() override;

    // The keys held down now (bit n = key n); 0 for none.
    void set_pressed_keys(uint8_t mask);
    // The raw status byte the controller reports.
    void set_status_byte(uint8_t status);
    // The stored serial block, and the block last written to 0x11 (not yet committed).
    void set_serial_block(const block& stored);
    block serial_block();
    block pending_block();
    int commits();

  protected:
    uint8_t read_register(uint8_t reg, size_t offset) override;
    void write_register(uint8_t reg, size_t offset, uint8_t value) override;

  private:
    // The power-on values are reset()'s.
    uint8_t status_{};
    block stored_{};
    block pending_{};
    int commits_ = 0;
};

// I/O expander: 0x00 input port, 0x01 output port, 0x02 polarity inversion, 0x03 direction
// (1 = input). An input line reads its pin, an output line its output bit; the power button pulls
// input 3 low while pressed.
class bench_io_expander : public bench_i2c_register_device {
  public:
    bench_io_expander() { reset(); }
    void reset() override;

    void set_power_button(bool pressed);
    bool power_button_pressed();
    // The levels of the pins seen as inputs (pull-ups keep them high); the button still pulls bit 3.
    void set_input_pins(uint8_t pins);
    uint8_t output_port();
    uint8_t polarity();
    uint8_t direction();

  protected:
    uint8_t read_register(uint8_t reg, size_t offset) override;
    void write_register(uint8_t reg, size_t offset, uint8_t value) override;

  private:
    // The power-on values are reset()'s.
    uint8_t pins_{};
    bool button_pressed_{};
    std::array<uint8_t, 4> regs_{};
};

std::shared_ptr<bench_keypad_controller> bench_keypad_controller_get();
std::shared_ptr<bench_io_expander> bench_io_expander_get();
