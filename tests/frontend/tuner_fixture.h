// Test fixture for the tuner drivers: the demodulator booted with its pass-through reachable through
// the program's front end, the tuner models behind it, and a fresh driver state.
#pragma once

#include <string>
#include <vector>

#include "bench/models/tuners.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "frontend/ter_tuner.h"
#include "tests/support/si2183_fixture.h"

class TunerTest : public Si2183Test {
  protected:
    void SetUp() override {
        Si2183Test::SetUp();
        boot();
        demod_front_end.chip = SILABS_CHIP_CODE;
        ASSERT_EQ(SiLabs_API_SW_Init(&demod_front_end, 0x65, 0x60, 0x61), 1);
        SiLabs_API_SetConnectionMode(&demod_front_end, 2);
        ter = bench_ter_tuner_get();
        sat = bench_stv6110_get();
        ASSERT_TRUE(ter && sat);
        ter_tuner_forget();
        ter_tuner_set_bridge(true);
        clear_log();
    }
    // The RF bus messages as "ADDR DIR BYTES" ("0x60 W 4D", "0x65 W C0 0D 01").
    std::vector<std::string> rf_messages() const {
        std::vector<std::string> out;
        for (const auto& line : bench_log_lines("i2c.log"))
            if (line.rfind("2 ", 0) == 0) out.push_back(line.substr(2));
        return out;
    }
    std::vector<std::string> writes_to(const std::string& address) const {
        std::vector<std::string> out;
        for (const auto& m : rf_messages())
            if (m.rfind(address + " W ", 0) == 0) out.push_back(m.substr(address.size() + 3));
        return out;
    }
    // Every message to the tuner comes with the pass-through opened before it and closed after it.
    void expect_every_transfer_bridged(const std::string& address) const {
        auto messages = rf_messages();
        bool open = false;
        int transfers = 0;
        for (const auto& m : messages) {
            if (m == "0x65 W C0 0D 01") open = true;
            if (m == "0x65 W C0 0D 00") open = false;
            if (m.rfind(address, 0) == 0) {
                ++transfers;
                EXPECT_TRUE(open) << m;
            }
        }
        EXPECT_FALSE(open);
        EXPECT_GT(transfers, 0);
    }
    std::shared_ptr<bench_ter_tuner> ter;
    std::shared_ptr<bench_stv6110> sat;
};
