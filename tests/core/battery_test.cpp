// The battery gauge: levels from the tables and the curves, smoothing, results for the events
// thread, and the service-mode logs.
#include "core/battery.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "core/power.h"
#include "core/utils.h"
#include "tests/support/board_test.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr uint8_t kOnBattery = 0x04;        // code 1, no external supply
constexpr uint8_t kCharging = 0x80 | 0x09;  // external supply, charger bit, code 2
constexpr uint8_t kFull = 0x80 | 0x10;      // external supply, code 4

class BatteryTest : public BoardTest {
  protected:
    void TearDown() override {
        battery_reset();
        BoardTest::TearDown();
    }
    // Runs updates until the hold after a change of the charge state is over.
    void settle(uint8_t state, int millivolts) {
        micro->set_state_byte(state);
        micro->set_battery_mv(static_cast<uint16_t>(millivolts));
        testing::internal::CaptureStdout();
        for (int i = 0; i < 16; ++i) battery_update(nullptr, nullptr);
        testing::internal::GetCapturedStdout();
    }
    void write_file(const std::string& device_path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(real(device_path)).parent_path());
        std::ofstream(real(device_path)) << text;
    }
};

TEST_F(BatteryTest, TableLevelsWithoutCurves) {
    struct row {
        int mv;
        bool charging, at_start;
        int level;
    } rows[] = {
        {7900, false, false, 85}, {7800, false, false, 80}, {8300, false, false, 100}, {6700, false, true, 0},
        {6700, false, false, -1}, {8400, true, false, 96},  {7000, true, false, 1},    {7000, true, true, 0},
    };
    for (const auto& r : rows) {
        int level =
            r.charging ? battery_charge_level(r.mv, r.at_start) : battery_discharge_level(r.mv, r.at_start);
        EXPECT_EQ(level, r.level) << r.mv << " charging " << r.charging << " start " << r.at_start;
    }
}

TEST_F(BatteryTest, DischargeLevelOnlyFallsOrJumpsFarUp) {
    // 7900 mV computes 85.
    struct row {
        int shown, after;
    } rows[] = {{90, 85}, {85, 85}, {50, 50}, {40, 85}};
    for (const auto& r : rows) {
        settle(kOnBattery, 7900);
        battery_state.level = r.shown;
        int percent = -1, flags = -1;
        testing::internal::CaptureStdout();
        battery_update(&percent, &flags);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(percent, r.after) << "shown " << r.shown;
        EXPECT_EQ(flags, 0);
    }
}

TEST_F(BatteryTest, ChargingRisesInStepsAndFullStoresAHundredPercent) {
    settle(kCharging, 8400);
    battery_state.level = 90;
    int percent = 0, flags = 0;
    testing::internal::CaptureStdout();
    battery_update(&percent, &flags);
    EXPECT_EQ(percent, 95);
    EXPECT_EQ(flags, 1);
    battery_update(&percent, &flags);  // 96 is not more than 5 above 95
    EXPECT_EQ(percent, 95);

    micro->set_state_byte(kFull);
    battery_update(&percent, &flags);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(flags, 5);
    EXPECT_THAT(out, HasSubstr("nivel bat 100(vbat 8400)"));
    EXPECT_EQ(micro->stored_percent_commands().back(), 0x94);
    EXPECT_EQ(micro->stored_percentage(), 100);
}

TEST_F(BatteryTest, ChangeOfChargeStateHoldsTheLevelForFifteenUpdates) {
    settle(kOnBattery, 7900);
    battery_state.level = 50;
    micro->set_state_byte(kCharging);
    micro->set_battery_mv(8400);  // computes 96: due at once but held
    testing::internal::CaptureStdout();
    int percent = 0;
    battery_update(&percent, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("reiniciado retardo a 4(02 01"));
    int updates = 1;
    testing::internal::CaptureStdout();
    while (percent == 50 && updates < 30) {
        battery_update(&percent, nullptr);
        ++updates;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(updates, 16);
    EXPECT_EQ(percent, 95);
}

// Unplugged from a full charger onto an empty battery: the empty-battery result comes at once, and
// so does a level of 0, through the hold that keeps other changes back; the microcontroller keeps it.
TEST_F(BatteryTest, AnEmptyBatteryReadsZeroAtOnceThroughTheHold) {
    settle(kFull, 8200);
    ASSERT_EQ(battery_state.level, 100);
    micro->set_state_byte(kOnBattery);
    micro->set_battery_mv(6400);
    int percent = -1;
    testing::internal::CaptureStdout();
    const int result = battery_update(&percent, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("reiniciado retardo a 4(01 04"));
    EXPECT_EQ(result, BATTERY_EMPTY);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(micro->stored_percentage(), 0);
    // A battery that is low but not empty still waits for the hold's end.
    settle(kFull, 8200);
    micro->set_state_byte(kOnBattery);
    micro->set_battery_mv(6850);
    testing::internal::CaptureStdout();
    battery_update(&percent, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(percent, 100);
}

TEST_F(BatteryTest, ResultsForEmptyWrongSupplyAndLow) {
    struct row {
        uint8_t state;
        int battery_mv, supply_mv, shown, result;
    } rows[] = {
        {kFull, 8200, 12000, 100, 0},
        {kFull, 8200, 9000, 100, BATTERY_WRONG_SUPPLY},
        {kFull, 8200, 16000, 100, BATTERY_WRONG_SUPPLY},
        {kFull, 8200, 5000, 100, 0},
        {kOnBattery, 6400, 0, 100, BATTERY_EMPTY},  // whatever the level
        {kOnBattery, 6850, 0, 10, BATTERY_LOW},
        {kOnBattery, 7000, 0, 20, 0},
    };
    for (const auto& r : rows) {
        settle(r.state, r.battery_mv);
        micro->set_supply_mv(static_cast<uint16_t>(r.supply_mv));
        battery_state.level = r.shown;
        testing::internal::CaptureStdout();
        int result = battery_update(nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, r.result) << r.battery_mv << " " << r.supply_mv;
    }
}

TEST_F(BatteryTest, SilentMicrocontrollerKeepsTheLevelAndSaysSo) {
    settle(kOnBattery, 7900);
    battery_state.level = 85;
    bench_i2c_bus_get(1)->set_fault(SH16_ADDRESS, bench_i2c_fault::nack);
    testing::internal::CaptureStdout();
    EXPECT_EQ(battery_update(nullptr, nullptr), 0);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Error al actualizar valores bateria"));
    EXPECT_EQ(battery_state.level, 85);
    uint8_t value[2];
    EXPECT_EQ(power_micro_read(2, value), -1);
}

TEST_F(BatteryTest, ValueReadWaitsForTheReadyBitAndSwapsBigEndianValues) {
    micro->set_battery_mv(0x1F40);
    uint8_t value[2] = {};
    micro->set_ready_mask(0x02);  // the battery voltage (mask 1) is not ready
    EXPECT_EQ(power_micro_read(2, value), 0);
    micro->set_ready_mask(0x01);
    EXPECT_EQ(power_micro_read(2, value), 1);
    EXPECT_EQ(value[0] | (value[1] << 8), 0x1F40);
    micro->set_value_signature(false);
    EXPECT_EQ(power_micro_read(2, value), 0);
}

TEST_F(BatteryTest, StartUpPrefersTheStoredPercentage) {
    micro->set_state_byte(kOnBattery);
    micro->set_battery_mv(7900);
    int percent = -1, flags = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(battery_initial_level(&percent, &flags), 1);  // nothing stored yet: from the voltage
    EXPECT_EQ(percent, 85);
    battery_update(nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    // A stored 40 %.
    std::vector<uint8_t> store = {0x80 | 8};
    i2c_write(i2c_bus_power, SH16_ADDRESS, store.data(), 1);
    EXPECT_EQ(battery_initial_level(&percent, &flags), 1);
    EXPECT_EQ(percent, 40);
}

// A bench root ships the curves of the bench's battery: both load, and the charge reaches its
// maximum current after two and a half hours. Between two voltages of the built-in tables the
// curves read a level inside the table's step of 5 %, so the pack reads as the tables read it,
// finer; below its last point the discharge curve reads an empty battery at start-up.
TEST_F(BatteryTest, TheShippedCurvesLoadAndReadThePackAsTheTablesDo) {
    // Midway between successive table voltages (millivolts, falling), with the tables' level there.
    const std::vector<int> discharge_table = {8190, 8050, 7940, 7860, 7770, 7690, 7610, 7530, 7360, 7270,
                                              7200, 7180, 7120, 7080, 7040, 7020, 6980, 6900, 6800, 6730};
    const std::vector<int> charge_table = {8310, 8220, 8110, 8000, 7900, 7810, 7720, 7650, 7590, 7530,
                                           7470, 7430, 7400, 7380, 7350, 7320, 7290, 7220, 7140, 7070};
    struct reading {
        bool charging;
        int mv, table_level;
    };
    std::vector<reading> readings;
    for (size_t i = 0; i + 1 < discharge_table.size(); ++i) {
        const int mv = (discharge_table[i] + discharge_table[i + 1]) / 2;
        readings.push_back({false, mv, battery_discharge_level(mv, false)});
    }
    for (size_t i = 0; i + 1 < charge_table.size(); ++i) {
        const int mv = (charge_table[i] + charge_table[i + 1]) / 2;
        readings.push_back({true, mv, battery_charge_level(mv, false)});
    }
    testing::internal::CaptureStdout();
    EXPECT_GT(battery_load_calibration(), 100);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, Not(HasSubstr("Fallo abrindo calibracion bateria por defecto")));
    EXPECT_THAT(out, HasSubstr("tempo de carga a corrente max 9000"));
    for (const auto& r : readings) {
        const int level =
            r.charging ? battery_charge_level(r.mv, false) : battery_discharge_level(r.mv, false);
        EXPECT_GE(level, r.table_level) << r.mv << " mV, charging " << r.charging;
        EXPECT_LE(level, r.table_level + 5) << r.mv << " mV, charging " << r.charging;
    }
    EXPECT_EQ(battery_discharge_level(6400, true), 0) << "below the curve: empty";
}

TEST_F(BatteryTest, CurvesGiveTheLevelAndAnEmptyBatteryReadsZeroAtStartUp) {
    write_file("/usr/share/descarga_cal.csv",
               "100,01-01-20 10:00:00,0,820\n"
               "short,line\n"
               "1100,01-01-20 10:16:40,0,760\n"
               "2100,01-01-20 10:33:20,0,700\n");
    write_file("/usr/share/carga_cal.csv",
               "0,a,0,700\n"
               "500,b,0,800\n"
               "1000,c,0,851\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(battery_load_calibration(), 3);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("fallo abrindo calibracion bateria personalizada"));
    EXPECT_THAT(out, HasSubstr("tempo de carga a corrente max 1000"));
    struct row {
        int mv;
        bool charging, at_start;
        int level;
    } rows[] = {
        {8300, false, false, 100}, {7700, false, false, 50}, {6500, false, false, 255},
        {6500, false, true, 0},    {7500, true, false, 49},  {8600, true, false, 96},
        {8600, true, true, 95},
    };
    for (const auto& r : rows) {
        int level =
            r.charging ? battery_charge_level(r.mv, r.at_start) : battery_discharge_level(r.mv, r.at_start);
        EXPECT_EQ(level, r.level) << r.mv << " charging " << r.charging;
    }
    micro->set_state_byte(kOnBattery);
    micro->set_battery_mv(6500);
    int percent = -1;
    testing::internal::CaptureStdout();
    battery_initial_level(&percent, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(percent, 0);
}

TEST_F(BatteryTest, CurvesThatWouldDivideByZeroOrOverrunAreRefused) {
    // The custom curve lies on the data partition, which a PC can write: a huge date field, and a
    // single point (no duration).
    write_file("/media/data/descarga_cal.csv", "5," + std::string(5000, 'x') + ",0,800\n7,d,0,790\n");
    write_file("/usr/share/carga_cal.csv", "0,a,0,860\n10,b,0,870\n");  // full at once: T = 0
    testing::internal::CaptureStdout();
    EXPECT_EQ(battery_load_calibration(), 0);
    testing::internal::GetCapturedStdout();
    // Back on the tables.
    EXPECT_EQ(battery_discharge_level(7900, false), 85);
    EXPECT_EQ(battery_charge_level(8000, false), 76);
}

// Curves whose times go backwards (a clock set back while logging, or a damaged file) still give
// percentages: the level sent to the microcontroller became 0xFE.
TEST_F(BatteryTest, CurvesWhoseTimesGoBackwardsGivePercentages) {
    write_file("/media/data/descarga_cal.csv",
               "0,a,0,820\n"
               "3000,b,0,780\n"
               "-2147483648,c,0,760\n"
               "1000,d,0,740\n");
    write_file("/usr/share/carga_cal.csv",
               "0,a,0,700\n"
               "5000,b,0,800\n"
               "100,c,0,851\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(battery_load_calibration(), 4);
    testing::internal::GetCapturedStdout();
    for (int mv = 6000; mv <= 8600; mv += 10) {
        for (bool at_start : {false, true}) {
            int discharge = battery_discharge_level(mv, at_start),
                charge = battery_charge_level(mv, at_start);
            EXPECT_TRUE(discharge == 255 || (discharge >= 0 && discharge <= 100)) << mv << ": " << discharge;
            EXPECT_TRUE(charge == 255 || (charge >= 0 && charge <= 100)) << mv << ": " << charge;
        }
    }
    EXPECT_EQ(battery_discharge_level(7900, false), 0);  // 3000 s before a last point at 1000 s
    EXPECT_EQ(battery_charge_level(7500, false), 100);   // 5000 s past a full current at 100 s
    settle(kOnBattery, 7900);
    settle(kCharging, 7500);
    for (uint8_t command : micro->stored_percent_commands()) EXPECT_LE(command, 0x94);
    EXPECT_EQ(battery_state.level, 100);
}

TEST_F(BatteryTest, ServiceModeLogsTheDischargeAndLeavesThePartitionReadOnly) {
    write_file("/etc/default/debug", "");
    // A file whose name would be a command in a shell line.
    write_file("/media/data/battery/descarga-$(touch pwned);.csv", "1,x,50,700\n");
    micro->set_state_byte(kOnBattery);
    micro->set_battery_mv(7900);
    testing::internal::CaptureStdout();
    battery_initial_level(nullptr, nullptr);
    for (int i = 0; i < 3; ++i) {
        battery_update(nullptr, nullptr);
        bench_clock_advance_us(1000000);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, HasSubstr("Empiezo la Descarga"));
    std::vector<std::string> logs;
    for (const auto& e : std::filesystem::directory_iterator(real("/media/data/battery")))
        logs.push_back(e.path().filename().string());
    std::string fresh;
    for (const auto& name : logs)
        if (name.find("pwned") == std::string::npos) fresh = name;
    ASSERT_FALSE(fresh.empty());
    EXPECT_THAT(fresh, ::testing::MatchesRegex("descarga-[0-9][0-9]-[0-9][0-9]-[0-9][0-9]-0\\.csv"));
    std::string text = read_text("/media/data/battery/" + fresh);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_THAT(text, ::testing::StartsWith("time,time,level,vBat\n"));
    EXPECT_THAT(text, HasSubstr(",85,790\n"));
    EXPECT_FALSE(std::filesystem::exists(real("/pwned")));
    EXPECT_TRUE(bench_log_lines("commands.log").empty());
    std::string mounts = read_text("/proc/mounts");
    EXPECT_THAT(mounts, HasSubstr("/media/data vfat ro"));
}

TEST_F(BatteryTest, FirmwareVersionText) {
    micro->set_version(1, 2, 34);
    char text[32] = {};
    EXPECT_EQ(power_micro_version(text, sizeof text), 0);
    EXPECT_STREQ(text, "1.02.00034");
    EXPECT_STREQ(battery_state.firmware_version, "1.02.00034");
}

}  // namespace
