// The demodulator model's receiver: what the chip decides about the RF it is given, taken from the
// RF scene: lock after a restart, the firmware's scan engine, the status replies of each standard,
// the error counters, AGC levels, MER and constellation registers, and DiSEqC on the cable.
// Owned by bench_si2183 and called with its lock held.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "bench/models/rf_scene.h"

class bench_si2183_receiver {
  public:
    using reply_bytes = std::array<uint8_t, 16>;  // the bytes after the status byte
    using property_map = std::map<uint16_t, uint16_t>;

    void reset();
    // Fills the reply of a status or counter command; false for an opcode it does not answer.
    bool reply(uint8_t opcode, const uint8_t* cmd, size_t count, const property_map& props, reply_bytes* out);
    // A register the chip computes (MER, constellation points); false for any other.
    bool read_register(uint32_t key, const property_map& props, uint32_t* value);
    // The SCANINT bit of the status byte.
    bool scan_interrupt() const { return scan_event_ != 0; }
    // Terrestrial AGC levels (agc1, agc2) and satellite ones, from the level at the input.
    void agc_levels(bool satellite, bool curve_a, const property_map& props, uint8_t* agc1, uint8_t* agc2);
    // The carrier the receiver is locked on now; false when it is not locked.
    bool locked_carrier(const property_map& props, rf_carrier* out) const;

    // Test settings.
    uint32_t lock_delay_ms = 150;      // from DD_RESTART to the lock
    uint32_t no_lock_delay_ms = 300;   // from DD_RESTART to "no channel"
    int diseqc_busy_ms_per_byte = 15;  // -1: the bus stays busy

  private:
    friend struct receiver_answers;  // the reply of each command the receiver computes
    struct request;
    struct locked {
        bool present = false;
        rf_seen_carrier seen;
    };
    uint64_t now_us() const;
    rf_input input_of(const property_map& props) const;
    int64_t receiver_hz(const property_map& props) const;
    locked find(const property_map& props, int64_t hz, int64_t tolerance) const;
    // 1 locked, 0 no channel, -1 undecided.
    int decision(const property_map& props, locked* out) const;
    void scan_ctrl(const uint8_t* cmd, const property_map& props);

    uint64_t restart_us_ = 0;
    int64_t tuned_hz_ = 0;  // the frequency the chip was last given (scan), 0 none
    uint64_t uncor_reset_us_ = 0;
    // Scan engine: the pending event (0 none, 4 tune request, 5 found, 2 end) and its data.
    int scan_event_ = 0;
    int scan_reported_ = 0;
    uint32_t scan_rf_khz_ = 0;
    uint16_t scan_symb_ksps_ = 0;
    uint8_t scan_modulation_ = 0;
    uint64_t diseqc_busy_until_us_ = 0;
    uint64_t iq_counter_ = 0;  // points delivered: the noise sequence of the constellation
};
