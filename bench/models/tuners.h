// Tuner models behind the demodulator's pass-through on /dev/i2c-2: the terrestrial tuner at 0x60
// and the STV6110 satellite tuner at 0x61. Both answer only while the demodulator model's
// pass-through is open, decode the frequency they are programmed to and tell the RF scene; the
// terrestrial tuner reports its gain codes and detector from the scene's level. Tests reach them
// with bench_ter_tuner_get() / bench_stv6110_get().
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "bench/models/i2c_bus.h"

class bench_ter_tuner : public bench_i2c_register_device {
  public:
    bench_ter_tuner() { reset(); }
    bool write(const uint8_t* bytes, size_t count) override;
    int read(uint8_t* buffer, size_t count) override;
    int write_read(const uint8_t* bytes, size_t count, uint8_t* buffer, size_t read_count) override;
    void reset() override;

    // ---- the chip and its failure modes (any thread) ----
    // Identity bit (5, 6) and revision (2): high nibble, low bits.
    void set_identity_bit(bool on);
    void set_revision(int high, int low);
    void set_temperature(int celsius);
    // The next `count` writes of the wake-up register (77) are not acknowledged.
    void fail_wakeups(int count);
    // Calibrations never report done / the synthesizer never locks.
    void set_calibration_stuck(bool on);
    void set_pll_stuck(bool on);
    // The IF the model takes off the LO to tell the scene the RF: by default the one the demodulator
    // is set to take (DD_IF_INPUT_FREQ); -1 returns to that.
    void set_if_hz(int64_t if_hz);
    // The demodulator's IF changed: the scene is told the RF anew (LO - IF).
    void if_input_changed();
    // A fixed detector value in place of the scene's (-1: the scene's).
    void set_detector(int value);
    // Fixed codes reported in automatic mode (a1, a2, a4, a5; -1 for the scene's).
    void set_auto_codes(int a1, int a2, int a4, int a5);

    // ---- what the model saw ----
    uint8_t reg(int index);
    int64_t tuned_rf_hz();  // what the model told the scene (LO - IF)
    int64_t lo_hz();        // decoded from the synthesizer and divider registers; 0 before any
    int calibrations(int code);
    // How many times the RF detector has been read.
    int detector_reads() const { return detector_reads_; }
    // The gain codes (AGC1, AGC2, AGC4, AGC5) the stages stand at now: the manual ones, or those the
    // automatic control chose for the scene's level.
    void gain_codes_now(int codes[4]);

  protected:
    uint8_t read_register(uint8_t reg, size_t offset) override;
    void write_register(uint8_t reg, size_t offset, uint8_t value) override;
    void write_done(uint8_t reg, size_t count) override;

  private:
    void synthesizer_written();
    void gain_codes(int codes[4]);
    int64_t rf_hz() const;
    // The input level (dBuV) the RF detector reads.
    double rf_detector_level() const;

    std::array<uint8_t, 91> regs_{};
    int wake_failures_ = 0;
    bool calibration_stuck_ = false, pll_stuck_ = false;
    int64_t if_hz_ = -1, lo_hz_ = 0;
    int detector_ = -1;
    std::atomic<int> detector_reads_{0};
    int auto_codes_[4] = {-1, -1, -1, -1};
    std::array<int, 32> calibrations_{};
};

class bench_stv6110 : public bench_i2c_register_device {
  public:
    bench_stv6110() { reset(); }
    bool write(const uint8_t* bytes, size_t count) override;
    int read(uint8_t* buffer, size_t count) override;
    int write_read(const uint8_t* bytes, size_t count, uint8_t* buffer, size_t read_count) override;
    void reset() override;

    // The calibration start bits clear after this many reads (-1: never).
    void set_calibration_reads(int reads);
    uint8_t reg(int index);
    int64_t tuned_khz();  // decoded from N, R and the divider select; 0 before any
    int vco_calibrations();

  protected:
    uint8_t read_register(uint8_t reg, size_t offset) override;
    void write_register(uint8_t reg, size_t offset, uint8_t value) override;
    void write_done(uint8_t reg, size_t count) override;

  private:
    std::array<uint8_t, 8> regs_{};
    int calibration_reads_ = 1;
    int vco_reads_left_ = 0, filter_reads_left_ = 0;
    int64_t tuned_khz_ = 0;
    int vco_calibrations_ = 0;
};

std::shared_ptr<bench_ter_tuner> bench_ter_tuner_get();
std::shared_ptr<bench_stv6110> bench_stv6110_get();
