// qv7-bench power: the power button of a running program's board moves from outside.
#include "bench/models/keypad_chips.h"
#include "core/i2c.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

class PowerButtonTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        ASSERT_EQ(bench_control_serve(), 0);
        i2c_bus_keypad = i2c_open("/dev/i2c-0");
    }
    void TearDown() override {
        plat_close(i2c_bus_keypad);
        i2c_bus_keypad = -1;
        bench_control_stop();
        BenchRootTest::TearDown();
    }
};

TEST_F(PowerButtonTest, PressAndReleaseReachTheExpander) {
    const std::string tool = program_command("qv7-bench") + " power " + root_;
    struct {
        const char* action;
        int pressed;
    } steps[] = {{"press", 1}, {"release", 0}, {"press", 1}};
    for (const auto& s : steps) {
        std::string out;
        EXPECT_EQ(run_capture(tool + " " + s.action, &out), 0) << out;
        int pressed = -1;
        EXPECT_EQ(read_power_button(&pressed), 2);
        EXPECT_EQ(pressed, s.pressed) << s.action;
    }
    std::string out;
    EXPECT_EQ(run_capture(tool + " hold", &out, true), 2);
    EXPECT_NE(out.find("usage"), std::string::npos);
}

}  // namespace
