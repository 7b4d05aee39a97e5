// Demodulator model at 0x65 on /dev/i2c-2: host commands answered through a status byte with CTS,
// the power and boot states (clock, power-up, boot loader with patch download, firmware), part
// information and revision from a persona, every property with the chip's own value after a boot,
// the registers, and failure modes for tests. Tests reach it with bench_si2183_get().
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "bench/models/i2c_bus.h"
#include "bench/models/si2183_receiver.h"

// What PART_INFO and GET_REV report.
struct bench_si2183_persona {
    uint8_t part = 83;
    uint8_t chiprev = 2;
    uint8_t pmajor = '6', pminor = '0', pbuild = 1;
    uint8_t romid = 2;
    uint32_t serial = 0x00B3C7E1;
    uint8_t mcm_die = 0;  // 0 single die, 1 die A, 2 die B
    uint16_t patch = 0x0005;
    uint8_t cmpmajor = 6, cmpminor = 0, cmpbuild = 5;

    // A chip that takes patch image 1 (the default), 2, 3, or none of them.
    static bench_si2183_persona image1();
    static bench_si2183_persona image2();
    static bench_si2183_persona image3();
    static bench_si2183_persona no_image();
};

class bench_si2183 : public bench_i2c_device {
  public:
    enum class power_state { off, powered_down, boot_loader, firmware };

    bench_si2183() { reset(); }
    bool write(const uint8_t* bytes, size_t count) override;
    int read(uint8_t* buffer, size_t count) override;
    void reset() override;

    // ---- the world and the failure modes (any thread) ----
    void set_persona(const bench_si2183_persona& persona);
    // CTS never comes.
    void set_no_cts(bool on);
    // The first `polls` reads after each command come back without CTS.
    void set_cts_delay(int polls);
    // Commands with this opcode answer with ERR (-1: none; 0x100: every command).
    void set_error_opcode(int opcode);
    // EXIT_BOOTLOADER answers with ERR.
    void set_exit_fails(bool on);
    // The interrupt bits of the status byte.
    void set_status_bits(bool ddint, bool scanint);
    // The reply bytes after the status byte of a command that the model does not compute itself.
    void set_reply(uint8_t opcode, const std::vector<uint8_t>& bytes);
    void set_register(uint8_t lsb, uint8_t mid, uint8_t msb, uint32_t value);
    // Fixed AGC levels in place of the ones the scene's level gives.
    void set_agc_levels(uint8_t agc1, uint8_t agc2);
    // Receiver timing: DD_RESTART to lock and to "no channel"; DiSEqC busy time a byte (-1 stuck).
    void set_lock_delays(uint32_t lock_ms, uint32_t no_lock_ms);
    void set_diseqc_busy(int ms_per_byte);

    // ---- what the model saw ----
    // The carrier the running firmware is locked on (its transport stream is what the chip
    // delivers); false while it is not locked or not running.
    bool locked_carrier(rf_carrier* out);
    power_state state();
    int patch_lines();
    // FNV-1a over every patch line (its length byte, then its bytes), in arrival order.
    uint32_t patch_hash();
    std::vector<std::pair<uint16_t, uint16_t>> property_writes();
    uint16_t property(uint16_t code);
    uint32_t register_value(uint8_t lsb, uint8_t mid, uint8_t msb);
    bool passthrough();
    uint16_t clock_mode();
    uint8_t tune_cap();
    int reads();
    // The demodulator's external AGC as the RF path sees it: whether the AGC output of the
    // terrestrial (satellite) path drives its gain stage (the last DD_EXT_AGC command that set a
    // mode, while the firmware runs); the word it drives with (a test's fixed word, else the word the
    // loop settled on at the last AGC command, -1 before any: the loop follows the signal while the
    // program looks at it, not while the tuner sweeps); and whether the chip's part information
    // selects the first of the two gain curves the program knows (family 1, firmware "20").
    bool agc_drives(bool satellite);
    int held_agc_word(bool satellite);
    bool agc_curve_a();

  private:
    void answer(std::initializer_list<uint8_t> bytes);
    void answer_error();
    void answer_agc(bool satellite);
    bool curve_a_locked() const;
    void answer_part_info();
    void power_up(const uint8_t* bytes, size_t count);
    void start_clk(const uint8_t* bytes, size_t count);
    void patch_line(const uint8_t* bytes, size_t count);
    void firmware_command(const uint8_t* bytes, size_t count);
    void load_chip_properties();

    std::mutex lock_;
    bench_si2183_persona persona_;
    power_state state_ = power_state::off;
    bool clock_running_ = false;
    bool firmware_present_ = false;  // survives a power-down
    std::array<uint8_t, 16> reply_{};
    bool reply_error_ = false;
    int polls_left_ = 0;
    bool no_cts_ = false;
    int cts_delay_ = 0;
    int error_opcode_ = -1;
    bool exit_fails_ = false;
    uint8_t status_bits_ = 0;
    std::map<uint8_t, std::vector<uint8_t>> replies_;
    std::map<uint16_t, uint16_t> properties_;
    std::map<uint32_t, uint32_t> registers_;
    std::vector<std::pair<uint16_t, uint16_t>> property_writes_;
    int patch_lines_ = 0;
    uint32_t patch_hash_ = 0;
    bool passthrough_ = false;
    uint16_t clock_mode_ = 0;
    uint8_t tune_cap_ = 0;
    uint8_t agc1_ = 0, agc2_ = 0;
    bool agc_fixed_ = false;
    bool agc_on_[2] = {false, false};  // terrestrial, satellite
    int held_word_[2] = {-1, -1};
    bench_si2183_receiver receiver_;
    int reads_ = 0;
};

// Whether the model's I2C pass-through to the tuners is open (safe while the bus is held).
bool bench_si2183_passthrough_open();
// The IF (kHz) the demodulator is set to take from the terrestrial tuner (DD_IF_INPUT_FREQ).
int bench_si2183_if_input_khz();
// Called (with the RF bus held) whenever that IF changes, so that the terrestrial tuner's model
// tells the scene anew which RF lands on the demodulator's IF. Board assembly.
void bench_si2183_set_if_listener(void (*listener)());
// The model on the RF bus of the attached root, or nullptr when it has been taken away.
std::shared_ptr<bench_si2183> bench_si2183_get();
