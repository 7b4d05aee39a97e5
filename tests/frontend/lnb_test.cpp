// The LNB supply, tone and DiSEqC committed switch against the bench's supply, power
// microcontroller, FPGA and demodulator models.
#include "frontend/lnb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "bench/models/fpga.h"
#include "bench/models/lnb.h"
#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/i2c.h"
#include "core/serial.h"
#include "platform/platform.h"
#include "tests/support/capture_stdout.h"
#include "tests/support/si2183_fixture.h"

namespace {

Si2183_L1_Context* g_api = nullptr;
bool g_standard = true;

// The front end's tone and DiSEqC operations, straight on the demodulator's host commands.
const lnb_hooks kOps = {
    [] { return g_standard ? 1 : 0; },
    [](int, int tone) {
        return Si2183_L1_DD_DISEQC_SEND(g_api, 1, static_cast<uint8_t>(tone), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0) ==
                       0
                   ? 1
                   : -1;
    },
    [](int length, const uint8_t* b, int tone, int burst, int sel, int eos) {
        uint8_t m[6] = {};
        memcpy(m, b, static_cast<size_t>(length));
        return Si2183_L1_DD_DISEQC_SEND(g_api, 1, static_cast<uint8_t>(tone), static_cast<uint8_t>(burst),
                                        static_cast<uint8_t>(sel), static_cast<uint8_t>(eos),
                                        static_cast<uint8_t>(length), m[0], m[1], m[2], m[3], m[4], m[5]) == 0
                   ? 1
                   : -13;
    },
    [] { return 1; },
};

}  // namespace

class LnbTest : public Si2183Test {
  protected:
    void SetUp() override {
        Si2183Test::SetUp();
        i2c_bus_power = i2c_open("/dev/i2c-1");
        ASSERT_GE(i2c_bus_power, 0);
        ASSERT_GE(fpga_open(), 0);
        lnb = bench_lnb_get();
        ASSERT_TRUE(lnb);
        boot();
        g_api = &api;
        g_standard = true;
        lnb_set_hooks(kOps);
        lnb_reset_state();
        lnb_record = {};
        config.lnb_type = LNB_TYPE_UNIVERSAL;
        battery_state.external_supply = 0;
    }
    void TearDown() override {
        lnb_set_hooks({});
        fpga_close();
        plat_close(i2c_bus_power);
        i2c_bus_power = -1;
        Si2183Test::TearDown();
    }
    // Sets a mode and applies it, as the settings applier does.
    void select(lnb_supply_mode mode, int polarisation_class = 0) {
        lnb_record.mode = mode;
        lnb_select_supply(polarisation_class);
    }
    // The DiSEqC messages on the cable: "MV tone=T BYTES".
    std::vector<std::string> cable() const {
        std::vector<std::string> out;
        for (const auto& line : bench_log_lines("rfcable.log")) out.push_back(line.substr(7));
        return out;
    }
    int read_status(int check = 1) {
        lnb_status_skip_clear();
        int status = -9;
        lnb_read_status(&status, check);
        return status;
    }
    std::shared_ptr<bench_lnb> lnb;
};

TEST_F(LnbTest, WiperTableServesTheFirstStepNotBelow) {
    const struct {
        int tenths;
        uint8_t wiper;
    } cases[] = {{0, 150},  {93, 150}, {94, 145}, {130, 87}, {131, 78},
                 {135, 78}, {180, 37}, {190, 31}, {240, 9},  {241, 6}};
    for (const auto& c : cases) EXPECT_EQ(lnb_wiper_for(c.tenths), c.wiper) << c.tenths;
}

TEST_F(LnbTest, FirstVoltageRampsFromTheBottomAndSwitchesTheSupplyOn) {
    ASSERT_EQ(lnb_set_voltage(130, 0), 0);
    std::vector<uint8_t> expected;
    for (int w = 150; w > 87; w -= 2) expected.push_back(static_cast<uint8_t>(w));
    expected.push_back(87);
    EXPECT_EQ(lnb->wipers(), expected);
    EXPECT_EQ(lnb->range_bytes(), (std::vector<uint8_t>{0xE2, 0xC0}));
    EXPECT_EQ(lnb->output_mv(), 13000);
}

TEST_F(LnbTest, From13To19VoltsTheWiperStepsDownBy2) {
    lnb_set_voltage(130, 0);
    const size_t before = lnb->wipers().size();
    ASSERT_EQ(lnb_set_voltage(190, 0), 0);
    const auto all = lnb->wipers();
    std::vector<uint8_t> ramp(all.begin() + static_cast<long>(before), all.end());
    std::vector<uint8_t> expected;
    for (int w = 87; w >= 33; w -= 2) expected.push_back(static_cast<uint8_t>(w));
    expected.push_back(31);
    EXPECT_EQ(ramp, expected);
    EXPECT_EQ(lnb->output_mv(), 19000);
}

TEST_F(LnbTest, SameVoltageTwiceChangesNothing) {
    lnb_set_voltage(180, 0);
    const auto wipers = lnb->wipers().size();
    std::string out = captured_stdout([] { EXPECT_EQ(lnb_set_voltage(180, 0), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(lnb->wipers().size(), wipers);
}

TEST_F(LnbTest, OtherStepsAreWrittenOnceWithoutRamp) {
    lnb_set_voltage(180, 0);
    const size_t before = lnb->wipers().size();
    lnb_set_voltage(130, 0);
    EXPECT_EQ(lnb->wipers().size(), before + 1);
    EXPECT_EQ(lnb->wipers().back(), 87);
}

TEST_F(LnbTest, ZeroVoltsSwitchesEverythingOff) {
    lnb_set_voltage(180, 0);
    lnb_set_voltage(0, 0);
    EXPECT_EQ(lnb->range_bytes().back(), 0xC1);
    EXPECT_EQ(lnb->output_mv(), 0);
    const auto words = bench_fpga_get()->words();
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[words.size() - 2], 0x21000000u);
    EXPECT_EQ(words.back(), 0x20000000u);
}

TEST_F(LnbTest, FailedFinalWiperReportsFailure) {
    bench_i2c_bus_get(1)->set_fault(0x2C, bench_i2c_fault::nack);
    std::string out = captured_stdout([] { EXPECT_EQ(lnb_set_voltage(180, 0), -1); });
    EXPECT_NE(out.find("Error al escribir en Potenciometro LNB"), std::string::npos);
    EXPECT_NE(out.find("LNB: Error al escribir en potenciómetro 1"), std::string::npos);
}

TEST_F(LnbTest, ModesGiveVoltageAndTone) {
    const struct {
        lnb_supply_mode mode;
        int cls;
        int lnb_type;
        int power_flag;
        int tenths;
        int tone;
    } cases[] = {
        {LNB_MODE_OFF, 0, 0, 0, 0, 0},        {LNB_MODE_5V, 0, 0, 0, 50, 0},
        {LNB_MODE_13V, 0, 0, 0, 130, 0},      {LNB_MODE_13V, 0, 0, 1, 135, 0},
        {LNB_MODE_13V_TONE, 0, 0, 0, 130, 1}, {LNB_MODE_18V, 0, 0, 0, 180, 0},
        {LNB_MODE_18V_TONE, 0, 0, 0, 180, 1}, {LNB_MODE_24V, 0, 0, 0, 240, 0},
        {LNB_MODE_AUTO, 0, 0, 0, 130, 0},     {LNB_MODE_AUTO, 1, 0, 0, 180, 0},
        {LNB_MODE_AUTO, 2, 0, 0, 130, 1},     {LNB_MODE_AUTO, 3, 3, 0, 180, 1},
        {LNB_MODE_AUTO, 3, 1, 0, 180, 0},     {LNB_MODE_AUTO, 4, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        lnb_reset_state();
        lnb_set_voltage(0, 0);
        lnb->reset();
        config.lnb_type = code_from<config_lnb_type_code>(c.lnb_type);
        battery_state.external_supply = c.power_flag;
        select(c.mode, c.cls);
        EXPECT_EQ(lnb_record.set_voltage, c.tenths) << int(c.mode) << "/" << c.cls;
        EXPECT_EQ(lnb_record.tone, c.tone) << int(c.mode) << "/" << c.cls;
        EXPECT_EQ(lnb->output_mv(), c.tenths == 0 ? 0 : c.tenths * 100) << int(c.mode);
        EXPECT_EQ(lnb->tone(), c.tone) << int(c.mode) << "/" << c.cls;
    }
}

TEST_F(LnbTest, ToneAskedBeforeTheDemodulatorRunsIsSentLater) {
    g_standard = false;
    EXPECT_EQ(lnb_set_tone(1), -1);
    EXPECT_EQ(lnb->tone(), 0);
    g_standard = true;
    EXPECT_EQ(lnb_set_tone(1), 0);
    EXPECT_EQ(lnb->tone(), 1);
    EXPECT_EQ(lnb_set_tone(1), -1);  // unchanged
}

TEST_F(LnbTest, StatusJudgesVoltageAndCurrent) {
    const struct {
        int set;       // tenths; 0 leaves the supply off
        int measured;  // mV the microcontroller reports while on (-1: the output)
        int external;  // mV from outside
        int load;
        bool over_current, short_circuit;
        int status;
    } cases[] = {
        {180, 15500, 0, 200, false, false, LNB_FAULT_OVER_CURRENT},
        {180, 19500, 0, 200, false, false, LNB_FAULT_NONE},
        {180, 20100, 0, 200, false, false, LNB_FAULT_OVER_VOLTAGE},
        {180, -1, 0, 371, false, false, LNB_FAULT_OVER_CURRENT},
        {130, -1, 0, 475, false, false, LNB_FAULT_NONE},
        {130, -1, 0, 476, false, false, LNB_FAULT_OVER_CURRENT},
        {0, -1, 12000, 0, false, false, LNB_FAULT_OVER_VOLTAGE},
        {0, -1, 9000, 0, false, false, LNB_FAULT_NONE},
        {180, -1, 0, 200, false, true, LNB_FAULT_SHORT},
        {180, -1, 0, 200, true, true, LNB_FAULT_OVER_CURRENT},
        {50, -1, 0, 100, false, false, LNB_FAULT_NONE},  // a healthy 5 V supply is no short
    };
    for (const auto& c : cases) {
        lnb->reset();
        bench_fpga_get()->set_status(0);
        lnb_reset_state();
        lnb->set_load_ma(c.load);
        lnb->set_measured_mv(c.measured);
        lnb->set_external_mv(c.external);
        select(c.set == 0     ? LNB_MODE_OFF
               : c.set == 50  ? LNB_MODE_5V
               : c.set == 130 ? LNB_MODE_13V
                              : LNB_MODE_18V);
        lnb->set_short(c.short_circuit);
        lnb->set_over_current(c.over_current);
        EXPECT_EQ(read_status(), c.status)
            << c.set << " " << c.measured << " " << c.external << " " << c.load;
    }
}

TEST_F(LnbTest, StatusReadsAreSkippedTwiceAfterAChange) {
    select(LNB_MODE_18V);
    int status = -9;
    for (int i = 0; i < 2; ++i) {
        lnb_read_status(&status, 1);
        EXPECT_EQ(status, 0);
    }
    clear_log();
    lnb_read_status(&status, 1);
    int power_bus_writes = 0;
    for (const auto& l : bench_log_lines("i2c.log")) power_bus_writes += l.rfind("1 0x44 W", 0) == 0;
    EXPECT_EQ(power_bus_writes, 3);
    EXPECT_EQ(lnb_record.measured_voltage, 18000);
    EXPECT_EQ(lnb_record.measured_current, 150);
}

TEST_F(LnbTest, GarbledRepliesTakeSafeValues) {
    select(LNB_MODE_18V);
    lnb->set_signature(false);
    int status = -9;
    lnb_status_skip_clear();
    std::string out = captured_stdout([&] { lnb_read_status(&status, 1); });
    EXPECT_NE(out.find("ERROR en lectura corriente LNB 0x00 , 0x96 , 0x00 , 0x00"), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR en lectura tension LNB"), std::string::npos);
    EXPECT_EQ(lnb_record.measured_current, 250);
    EXPECT_EQ(lnb_record.measured_voltage, 18000);
    EXPECT_EQ(status, LNB_FAULT_NONE);
}

TEST_F(LnbTest, CommittedSwitchMessages) {
    const struct {
        lnb_supply_mode mode;
        int position;
        int cls;
        const char* bytes;
        int port, code;
    } cases[] = {
        {LNB_MODE_18V_TONE, 2, 0, "E0 10 38 FB", 2, 3}, {LNB_MODE_13V, 0, 0, "E0 10 38 F0", 0, 0},
        {LNB_MODE_18V, 1, 0, "E0 10 38 F6", 1, 2},      {LNB_MODE_13V_TONE, 3, 0, "E0 10 38 FD", 3, 1},
        {LNB_MODE_AUTO, 1, 3, "E0 10 38 F7", 1, 3},
    };
    for (const auto& c : cases) {
        std::ofstream(real("/var/log/bench/rfcable.log"), std::ios::trunc);
        select(c.mode, c.cls);
        channel_record ch{};
        ch.polarisation = code_from<channel_pol_code>(c.cls);
        EXPECT_EQ(diseqc_switch_position(c.position, &ch), 1);
        std::string sent;
        for (const auto& line : cable())
            if (line.find(c.bytes) != std::string::npos) sent = line;
        // The tone is paused around the message and comes back after it.
        EXPECT_NE(sent.find("tone=0"), std::string::npos) << c.bytes << ": " << sent;
        EXPECT_EQ(lnb->committed_port(), c.port);
        EXPECT_EQ(lnb->committed_code(), c.code);
        EXPECT_EQ(lnb->tone(), lnb_record.tone);
        EXPECT_EQ(diseqc_last_position(), c.position);
    }
}

TEST_F(LnbTest, DiseqcRefusals) {
    select(LNB_MODE_24V);
    channel_record ch{};
    std::string out = captured_stdout([&] { EXPECT_EQ(diseqc_switch_position(0, &ch), -1); });
    EXPECT_NE(out.find("ALIMENTACION CHUNGA 7"), std::string::npos);
    EXPECT_EQ(diseqc_send_position(4, 0), -1);  // would overflow into another command
    g_standard = false;
    EXPECT_EQ(diseqc_send_position(1, 0), -1);
    EXPECT_TRUE(cable().empty());
}

TEST_F(LnbTest, SerialisedRecordIs18Bytes) {
    lnb_state s{LNB_MODE_13V_TONE, 130, 1, 13050, 210, 0, 1};
    uint8_t out[32];
    ASSERT_EQ(serialize_lnb(&s, out), 18);
    const uint8_t expected[18] = {6, 13, 0, 4, 130, 0, 1, 0xFA, 0x32, 210, 0, 0, 1, 0, 0, 0, 0xAC, 0xFE};
    EXPECT_EQ(memcmp(out, expected, 18), 0);
}
