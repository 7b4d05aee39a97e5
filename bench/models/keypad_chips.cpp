// Key pad bus chips: the key pad controller and the I/O expander.
#include "bench/models/keypad_chips.h"

#include <cstring>

#include "platform/board_i2c.h"
namespace {

// The serial block of a fresh board: a 12-character serial and hardware version 1.
bench_keypad_controller::block default_serial_block() {
    bench_keypad_controller::block b{};
    memcpy(b.data(), "BENCH0000001", 12);
    b[12] = 0x00;
    b[13] = 0x01;
    return b;
}

}  // namespace

// ---- key pad controller --------------------------------------------------------------------------

void bench_keypad_controller::reset() {
    std::lock_guard guard(state_lock_);
    status_ = 0xFF;
    stored_ = default_serial_block();
    pending_ = stored_;
    commits_ = 0;
    pointer_ = 0;
}

void bench_keypad_controller::set_pressed_keys(uint8_t mask) {
    set_status_byte(static_cast<uint8_t>(~mask));
}

void bench_keypad_controller::set_status_byte(uint8_t status) {
    std::lock_guard guard(state_lock_);
    status_ = status;
}

void bench_keypad_controller::set_serial_block(const block& stored) {
    std::lock_guard guard(state_lock_);
    stored_ = stored;
}

bench_keypad_controller::block bench_keypad_controller::serial_block() {
    std::lock_guard guard(state_lock_);
    return stored_;
}

bench_keypad_controller::block bench_keypad_controller::pending_block() {
    std::lock_guard guard(state_lock_);
    return pending_;
}

int bench_keypad_controller::commits() {
    std::lock_guard guard(state_lock_);
    return commits_;
}

uint8_t bench_keypad_controller::read_register(uint8_t reg, size_t offset) {
    if (reg == KEYPAD_REG_STATUS) return status_;
    if (reg == KEYPAD_REG_SERIAL && offset < stored_.size()) return stored_[offset];
    return 0xFF;
}

void bench_keypad_controller::write_register(uint8_t reg, size_t offset, uint8_t value) {
    if (reg == KEYPAD_REG_SERIAL && offset < pending_.size()) {
        pending_[offset] = value;
    } else if (reg == KEYPAD_REG_COMMIT && offset == 0 && value == 1) {
        stored_ = pending_;
        ++commits_;
    }
}

// ---- I/O expander --------------------------------------------------------------------------------

void bench_io_expander::reset() {
    std::lock_guard guard(state_lock_);
    pins_ = 0xFF;
    button_pressed_ = false;
    regs_ = {0x00, 0xFF, 0x00, 0xFF};  // outputs high, no inversion, every line an input
    pointer_ = 0;
}

void bench_io_expander::set_power_button(bool pressed) {
    std::lock_guard guard(state_lock_);
    button_pressed_ = pressed;
}

bool bench_io_expander::power_button_pressed() {
    std::lock_guard guard(state_lock_);
    return button_pressed_;
}

void bench_io_expander::set_input_pins(uint8_t pins) {
    std::lock_guard guard(state_lock_);
    pins_ = pins;
}

uint8_t bench_io_expander::output_port() {
    std::lock_guard guard(state_lock_);
    return regs_[EXPANDER_REG_OUTPUT];
}

uint8_t bench_io_expander::polarity() {
    std::lock_guard guard(state_lock_);
    return regs_[EXPANDER_REG_POLARITY];
}

uint8_t bench_io_expander::direction() {
    std::lock_guard guard(state_lock_);
    return regs_[EXPANDER_REG_DIRECTION];
}

uint8_t bench_io_expander::read_register(uint8_t reg, size_t) {
    if (reg != EXPANDER_REG_INPUT) return reg < regs_.size() ? regs_[reg] : 0xFF;
    uint8_t pins = button_pressed_ ? static_cast<uint8_t>(pins_ & ~EXPANDER_POWER_BUTTON_BIT) : pins_;
    const uint8_t inputs = regs_[EXPANDER_REG_DIRECTION];
    uint8_t level = static_cast<uint8_t>((pins & inputs) | (regs_[EXPANDER_REG_OUTPUT] & ~inputs));
    return static_cast<uint8_t>(level ^ (regs_[EXPANDER_REG_POLARITY] & inputs));
}

void bench_io_expander::write_register(uint8_t reg, size_t, uint8_t value) {
    // The input port is read-only; further bytes of a message rewrite the same register.
    if (reg != EXPANDER_REG_INPUT && reg < regs_.size()) regs_[reg] = value;
}

// ---- board ---------------------------------------------------------------------------------------

std::shared_ptr<bench_keypad_controller> bench_keypad_controller_get() {
    return bench_i2c_bus_get(0)->device_as<bench_keypad_controller>(I2C_ADDR_KEYPAD);
}

std::shared_ptr<bench_io_expander> bench_io_expander_get() {
    return bench_i2c_bus_get(0)->device_as<bench_io_expander>(I2C_ADDR_EXPANDER);
}

BENCH_BOARD_PART(keypad_chips) {
    bench_i2c_attach(0, I2C_ADDR_KEYPAD, std::make_shared<bench_keypad_controller>());
    bench_i2c_attach(0, I2C_ADDR_EXPANDER, std::make_shared<bench_io_expander>());
}

// "power press|release": moves the power button of the running program's board.
BENCH_CONTROL(power) {
    auto expander = bench_io_expander_get();
    if (args.size() != 1 || (args[0] != "press" && args[0] != "release")) {
        *reply = "usage: power press|release";
        return 1;
    }
    if (!expander) {
        *reply = "no I/O expander on the key pad bus";
        return 1;
    }
    expander->set_power_button(args[0] == "press");
    *reply = args[0] == "press" ? "pressed" : "released";
    return 0;
}
