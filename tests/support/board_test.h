// Test fixture: a bench root with the three I2C buses open, the test clock running and the unit's
// power cut caught (counted) instead of ending the test program.
#pragma once

#include <atomic>
#include <memory>

#include "bench/models/i2c_bus.h"
#include "bench/models/keypad_chips.h"
#include "bench/models/power_chips.h"
#include "bench/seam/bench.h"
#include "core/i2c.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

inline std::atomic<int> g_board_power_cuts{0};

class BoardTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        g_board_power_cuts = 0;
        bench_set_power_cut_handler([](const char*) { ++g_board_power_cuts; });
        i2c_bus_keypad = i2c_open("/dev/i2c-0");
        i2c_bus_power = i2c_open("/dev/i2c-1");
        i2c_bus_rf = i2c_open("/dev/i2c-2");
        ASSERT_GE(i2c_bus_power, 0);
        micro = bench_power_micro_get();
        expander = bench_io_expander_get();
        ASSERT_TRUE(micro && expander);
    }
    void TearDown() override {
        for (int* fd : {&i2c_bus_keypad, &i2c_bus_power, &i2c_bus_rf}) {
            if (*fd >= 0) plat_close(*fd);
            *fd = -1;
        }
        bench_set_power_cut_handler(nullptr);
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    std::shared_ptr<bench_power_micro> micro;
    std::shared_ptr<bench_io_expander> expander;
};
