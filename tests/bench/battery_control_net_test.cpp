// qv7-bench battery: changes the battery and supply of a running program's power microcontroller.
#include <gmock/gmock.h>

#include "bench/models/power_chips.h"
#include "bench/seam/bench.h"
#include "core/battery.h"
#include "core/i2c.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

class BatteryControlTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        ASSERT_EQ(bench_control_serve(), 0);
        i2c_bus_power = i2c_open("/dev/i2c-1");
    }
    void TearDown() override {
        plat_close(i2c_bus_power);
        i2c_bus_power = -1;
        battery_reset();
        bench_control_stop();
        BenchRootTest::TearDown();
    }
    int bench(const std::string& args, std::string* out) {
        return run_capture(program_command("qv7-bench") + " battery " + root_ + " " + args, out, true);
    }
};

TEST_F(BatteryControlTest, SetsWhatTheMicrocontrollerReports) {
    std::string out;
    ASSERT_EQ(bench("04 6400 0 35", &out), 0) << out;
    testing::internal::CaptureStdout();
    int result = battery_update(nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, BATTERY_EMPTY);
    EXPECT_EQ(battery_state.battery_voltage, 640);
    EXPECT_EQ(battery_state.external_supply, 0);
    uint8_t reg = 0, block[28];
    ASSERT_EQ(i2c_write_read(i2c_bus_power, 0x44, &reg, 1, block, sizeof block), 2);
    EXPECT_EQ(block[1], 35);
}

TEST_F(BatteryControlTest, BadRequestsAreRefused) {
    std::string out;
    EXPECT_EQ(bench("04 many 0", &out), 1);
    EXPECT_THAT(out, ::testing::HasSubstr("bad number"));
    EXPECT_EQ(bench("04", &out), 2);
    EXPECT_THAT(out, ::testing::HasSubstr("usage"));
}

}  // namespace
