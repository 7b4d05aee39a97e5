// The power microcontroller's status and switch-off, the LEDs, the temperatures and the RTC.
#include "core/power.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/models/rtc.h"
#include "core/battery.h"
#include "core/events.h"
#include "tests/support/board_test.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

class PowerTest : public BoardTest {
  protected:
    void TearDown() override {
        battery_reset();
        events_reset();
        BoardTest::TearDown();
    }
};

TEST_F(PowerTest, StatusReplyIsDecodedOnlyWithItsSignature) {
    struct row {
        int signature_at;
        uint8_t state;
        int result;
        uint8_t flags;
        uint16_t current;
    } rows[] = {
        {24, 0x09, 1, 0x09, 3000},    // charger bit, code 2, on battery
        {25, 0x90, 1, 0x04, 0},       // full on an external supply; signature one byte later
        {24, 0x8D, 1, 0x01, 1000},    // code 3 on the charger
        {23, 0x09, 0, 0xEE, 0xEEEE},  // no signature where it belongs: record unchanged
    };
    for (const auto& r : rows) {
        micro->set_signature_at(r.signature_at);
        micro->set_state_byte(r.state);
        micro->set_percentage(55);
        micro->set_battery_mv(7512);
        micro->set_supply_mv(12030);
        power_status st{0xEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE, 0xEE};
        EXPECT_EQ(read_power_status(&st), r.result) << r.signature_at;
        EXPECT_EQ(st.flags, r.flags);
        EXPECT_EQ(st.charge_current, r.current);
        if (r.result == 1) {
            EXPECT_EQ(st.battery_percent, 55);
            EXPECT_EQ(st.battery_voltage, 751);
            EXPECT_EQ(st.supply_voltage, 1203);
            EXPECT_EQ(st.reserved, 0);
        }
    }
    bench_i2c_bus_get(1)->set_fault(SH16_ADDRESS, bench_i2c_fault::nack, 1);
    power_status st{};
    EXPECT_EQ(read_power_status(&st), -1);
}

TEST_F(PowerTest, BoardTemperatureInTenthsWithTheHalfDegreeBit) {
    struct row {
        uint8_t msb, lsb;
        int tenths;
    } rows[] = {{0x19, 0x80, 255}, {0xFB, 0x80, -55}, {0x19, 0x00, 250}, {0x00, 0x80, 5}};
    auto sensor = bench_temp_sensor_get();
    for (const auto& r : rows) {
        sensor->set_raw(r.msb, r.lsb);
        int tenths = 0;
        EXPECT_EQ(read_board_temperature(&tenths), 1);
        EXPECT_EQ(tenths, r.tenths) << int(r.msb);
    }
    bench_i2c_bus_get(1)->set_fault(TEMP_SENSOR_ADDRESS, bench_i2c_fault::nack);
    int tenths = 7;
    EXPECT_EQ(read_board_temperature(&tenths), -1);
    EXPECT_EQ(tenths, 7);
}

TEST_F(PowerTest, SocTemperatureFromTheThermalZone) {
    EXPECT_EQ(read_soc_temperature(), 450);
    std::remove(real("/sys/devices/virtual/thermal/thermal_zone0/temp").c_str());
    EXPECT_EQ(read_soc_temperature(), 0);
}

TEST_F(PowerTest, ChargerActsOnlyOnAChangeAndInitSetsTheExpander) {
    EXPECT_EQ(power_init(), 2);
    EXPECT_EQ(micro->charger_messages(0xCA), 2);
    EXPECT_EQ(micro->charger_messages(0xCB), 1);
    EXPECT_EQ(set_charger(1, 0, 0), 0);
    EXPECT_EQ(micro->charger_messages(0xCA), 2);
    EXPECT_EQ(expander->direction(), 0x08);
    EXPECT_EQ(expander->polarity(), 0x00);
    // The start pattern: not full (battery state cleared), no LNB.
    EXPECT_EQ(expander->output_port() & 0xF7, 0x56);
    EXPECT_EQ(set_charger(0, 0, 0), 1);
    EXPECT_EQ(micro->charger_messages(0xCA), 3);
}

TEST_F(PowerTest, LedPatternFollowsBatteryAndLnb) {
    struct row {
        int code, lnb;
        uint8_t pattern;
    } rows[] = {{4, 1, 0x50}, {4, 0, 0x52}, {1, 1, 0x54}, {2, 0, 0x56}};
    for (const auto& r : rows) {
        battery_state.charge_code = r.code;
        events_lnb_active = r.lnb;
        int toggle = events_record.led_toggle;
        expander_update_leds();
        EXPECT_NE(events_record.led_toggle, toggle);
        EXPECT_EQ(expander->output_port() & 0xF7, r.pattern & 0xF7) << r.code << r.lnb;
    }
}

TEST_F(PowerTest, PowerOffStopsOnceTheMicrocontrollerFallsSilent) {
    testing::internal::CaptureStdout();
    power_off(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("PowerOFF"));
    EXPECT_THAT(out, HasSubstr("Intento apagado, probe 0x44 0"));
    EXPECT_EQ(micro->switch_off_commands(), 1);
    EXPECT_EQ(g_board_power_cuts, 1);
    EXPECT_EQ(expander->output_port() & 0xF7, 0x66);
    auto log = bench_log_lines("power.log");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], HasSubstr("off"));
}

TEST_F(PowerTest, PowerOffGivesUpAfterFiftyTriesAHundredMillisecondsApart) {
    micro->set_obeys_switch_off(false);
    uint64_t start = plat_monotonic_us();
    testing::internal::CaptureStdout();
    power_off(0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(micro->switch_off_commands(), 50);
    EXPECT_THAT(out, HasSubstr("Intento apagado, probe 0x44 1"));
    EXPECT_THAT(out, HasSubstr("Agotados reintentos"));
    EXPECT_GE(plat_monotonic_us() - start, 50u * 100000u);
    EXPECT_EQ(g_board_power_cuts, 0);
}

TEST_F(PowerTest, AccessoryStoresAChangeAndRefusesABadFlag) {
    EXPECT_EQ(accessory_set(0, 0), 0);
    EXPECT_EQ(accessory_set(0, 2), -1);
    EXPECT_EQ(accessory_set(5, 1), 1);
    EXPECT_EQ(accessory_set(5, 1), 0);
}

class ClockTest : public PowerTest {
  protected:
    void SetUp() override {
        PowerTest::SetUp();
        rtc = bench_rtc_get();
        ASSERT_TRUE(rtc);
    }
    void config_saved_at(time_t t) {
        std::ofstream(real("/etc/QV7/config")) << "x";
        utimbuf times{t, t};
        ASSERT_EQ(utime(real("/etc/QV7/config").c_str(), &times), 0);
    }
    time_t wall() {
        timeval tv{};
        plat_wall_time(&tv);
        return tv.tv_sec;
    }
    std::shared_ptr<bench_rtc> rtc;
};

TEST_F(ClockTest, ClockTakesTheRtcTime) {
    const time_t t = 1700000000;
    config_saved_at(t - 3600);
    rtc->set(t);
    clock_init();
    EXPECT_NEAR(static_cast<double>(wall()), static_cast<double>(t), 2);
    EXPECT_EQ(rtc->sets(), 1);  // only the test's own set
}

TEST_F(ClockTest, RtcBehindTheLastSaveIsMovedToTheSavePlusOneSecond) {
    const time_t saved = 1700000000;
    config_saved_at(saved);
    rtc->set(saved - 2 * 86400);
    testing::internal::CaptureStdout();
    clock_init();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Error en RCT TIME la fecha es erronea"));
    EXPECT_NEAR(static_cast<double>(wall()), static_cast<double>(saved + 1), 2);
    EXPECT_EQ(rtc->sets(), 2);
    EXPECT_NEAR(static_cast<double>(rtc->now()), static_cast<double>(saved + 1), 2);
}

TEST_F(ClockTest, UnreadableRtcLeavesTheClockAlone) {
    config_saved_at(1700000000);
    for (int fault : {bench_rtc::fail_open, bench_rtc::fail_read}) {
        rtc->set_faults(fault);
        testing::internal::CaptureStderr();
        clock_init();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(fault == bench_rtc::fail_open ? "RTC_RD_TIME open" : "RTC_RD_TIME ioctl"));
    }
    EXPECT_TRUE(bench_log_lines("clock.log").empty());
}

TEST_F(ClockTest, FailedRtcWriteIsReported) {
    rtc->set_faults(bench_rtc::fail_set);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rtc_from_system(), -1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("error RTC_SET_TIME open"));
}

TEST_F(ClockTest, NoConfigurationFileMeansNoCheck) {
    EXPECT_EQ(rtc_time_check(1234), 0);
}

class RecordingChip : public bench_i2c_device {
  public:
    bool write(const uint8_t*, size_t) override { return true; }
    int read(uint8_t*, size_t) override { return -1; }
};

TEST_F(PowerTest, LnbSupplyRangeBytes) {
    bench_i2c_attach(1, 0x44, std::make_shared<RecordingChip>());
    struct {
        int on, voltage;
        std::vector<std::string> bytes;
        bool scr_on = false;
    } cases[] = {
        {1, 130, {"1 0x44 W E2", "1 0x44 W C0"}},
        {1, 180, {"1 0x44 W E3", "1 0x44 W C0"}},
        {1, 50, {"1 0x44 W E1", "1 0x44 W C0"}},
        {1, 51, {"1 0x44 W E2", "1 0x44 W C0"}},
        {1, 135, {"1 0x44 W E2", "1 0x44 W C0"}},
        {1, 136, {"1 0x44 W E3", "1 0x44 W C0"}},
        {1, 190, {"1 0x44 W E3", "1 0x44 W C0"}},
        {1, 191, {"1 0x44 W E4", "1 0x44 W C0"}},
        {0, 180, {"1 0x44 W C1"}},
        {0, 0, {"1 0x44 W C1"}},
        {1, 180, {"1 0x44 W E2", "1 0x44 W C0"}, true},  // SCR keeps the 13.5-V range
    };
    for (const auto& c : cases) {
        ::unlink(real("/var/log/bench/i2c.log").c_str());
        const uint64_t before = plat_monotonic_us();
        EXPECT_EQ(lnb_supply_range_set(c.on, c.voltage, c.scr_on), 0);
        EXPECT_EQ(plat_monotonic_us() - before, 100000u);
        EXPECT_THAT(bench_log_lines("i2c.log"), ElementsAreArray(c.bytes)) << c.on << " " << c.voltage;
    }
    // A range byte that is not taken leaves the supply off.
    ::unlink(real("/var/log/bench/i2c.log").c_str());
    bench_i2c_bus_get(1)->set_fault(0x44, bench_i2c_fault::nack, 1);
    EXPECT_EQ(lnb_supply_range_set(1, 130, false), -1);
    EXPECT_THAT(bench_log_lines("i2c.log"), ElementsAre("1 0x44 W E2 NACK"));
}

}  // namespace
