// Test fixture for the demodulator layers: a bench root with the demodulator model on the RF bus,
// the test clock, and a fresh L1 context at 0x65.
#pragma once

#include <string>
#include <vector>

#include "bench/models/si2183.h"
#include "frontend/si2183_l1.h"
#include "tests/support/bench_root.h"

class Si2183Test : public BenchRootTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Boots the chip with its patch (the default persona) and forgets the bus log so far.
    void boot();
    // The messages the program sent to the demodulator, as in i2c.log ("W 14 00 ..." / "R 80 ...").
    std::vector<std::string> demod_messages() const;
    // Only the writes, without the leading "W ".
    std::vector<std::string> demod_writes() const;
    // Empties the bus log.
    void clear_log() const;

    Si2183_L1_Context api{};
    std::shared_ptr<bench_si2183> demod;
};
