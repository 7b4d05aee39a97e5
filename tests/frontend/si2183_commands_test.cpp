// Demodulator host commands against the bench's demodulator model: the bytes each command puts on
// the bus, the decoding of its reply, the range checks, the CTS waits and the failure paths.
#include <gmock/gmock.h>

#include <functional>
#include <mutex>

#include "bench/models/i2c_bus.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"
#include "tests/support/si2183_fixture.h"

using ::testing::ElementsAre;

namespace {

using Reply = Si2183_ReplyRecord;

struct command_case {
    const char* name;
    uint8_t opcode;              // reply bytes are set for this opcode
    std::vector<uint8_t> reply;  // after the status byte
    std::function<int(Si2183_L1_Context*)> run;
    std::string sent;  // the command on the bus
    std::function<void(const Reply&)> check;
};

const command_case kCommandCases[] = {
    {"SCAN_STATUS",
     0x30,
     {0x03, 0x02, 0xC5, 0x10, 0x27, 0x00, 0x00, 0x6C, 0x6B, 0xF9},
     [](auto* a) { return Si2183_L1_SCAN_STATUS(a, 1); },
     "30 01",
     [](const Reply& r) {
         auto& s = r.scan_status;
         EXPECT_EQ(s.BUZINT + s.REQINT * 2 + s.BUZ * 4 + s.REQ * 8, 1 + 2 + 8);
         EXPECT_EQ(s.scan_status, 5);
         EXPECT_EQ(s.rf_freq, 10000u);
         EXPECT_EQ(s.symb_rate, 27500);
         EXPECT_EQ(s.modulation, 9);
     }},
    {"SCAN_CTRL",
     0x31,
     {},
     [](auto* a) { return Si2183_L1_SCAN_CTRL(a, 2, 1234567); },
     "31 02 00 00 87 D6 12 00",
     [](const Reply&) {}},
    {"DVBT2_STATUS",
     0x50,
     {0x3E, 0x06, 100, 0xD4, 0xFE, 0x02, 0x01, 0xCA, 0xB4, 3, 0xB7, 0x25, 9, 0xFD},
     [](auto* a) { return Si2183_L1_DVBT2_STATUS(a, 0); },
     "50 00",
     [](const Reply& r) {
         auto& s = r.dvbt2_status;
         EXPECT_EQ(s.PCLINT + s.DLINT + s.BERINT + s.UNCORINT + s.NOTDVBT2INT, 5);
         EXPECT_EQ(s.PCL + s.DL * 2 + s.BER * 4 + s.UNCOR * 8 + s.NOTDVBT2 * 16, 3);
         EXPECT_EQ(s.CNR, 100);
         EXPECT_EQ(s.AFC_FREQ, -300);
         EXPECT_EQ(s.TIMING_OFFSET, 258);
         EXPECT_EQ(s.constellation, 10);
         EXPECT_EQ(s.sp_inv + s.fef, 2);
         EXPECT_EQ(s.fft_mode, 4);
         EXPECT_EQ(s.guard_int, 3);
         EXPECT_EQ(s.bw_ext, 1);
         EXPECT_EQ(s.num_plp, 3);
         EXPECT_EQ(s.pilot_pattern, 7);
         EXPECT_EQ(s.tx_mode + s.rotated * 2 + s.short_frame * 4 + s.t2_mode * 8, 11);
         EXPECT_EQ(s.code_rate, 5);
         EXPECT_EQ(s.t2_version, 2);
         EXPECT_EQ(s.plp_id, 9);
         EXPECT_EQ(s.plp_type, 1);
     }},
    {"DVBT2_FEF",
     0x51,
     {0xF2, 0, 0, 0x04, 0x03, 0x02, 0x01, 7, 0, 0, 0},
     [](auto* a) { return Si2183_L1_DVBT2_FEF(a, 3, 1); },
     "51 0B",
     [](const Reply& r) {
         EXPECT_EQ(r.dvbt2_fef.fef_type, 2);
         EXPECT_EQ(r.dvbt2_fef.fef_length, 0x01020304u);
         EXPECT_EQ(r.dvbt2_fef.fef_repetition, 7u);
     }},
    {"DVBT2_PLP_SELECT",
     0x52,
     {},
     [](auto* a) { return Si2183_L1_DVBT2_PLP_SELECT(a, 5, 1); },
     "52 05 01",
     [](const Reply&) {}},
    {"DVBT2_TX_ID",
     0x54,
     {1, 0x34, 0x12, 0x00, 0x20, 0x01, 0x80},
     [](auto* a) { return Si2183_L1_DVBT2_TX_ID(a); },
     "54",
     [](const Reply& r) {
         EXPECT_EQ(r.dvbt2_tx_id.tx_id_availability, 1);
         EXPECT_EQ(r.dvbt2_tx_id.cell_id, 0x1234);
         EXPECT_EQ(r.dvbt2_tx_id.network_id, 0x2000);
         EXPECT_EQ(r.dvbt2_tx_id.t2_system_id, 0x8001);
     }},
    {"DVBS_STATUS",
     0x60,
     {0, 0x06, 40, 0x2C, 0x01, 0, 0, 0x08, 0xF3},
     [](auto* a) { return Si2183_L1_DVBS_STATUS(a, 1); },
     "60 01",
     [](const Reply& r) {
         EXPECT_EQ(r.dvbs_status.PCL + r.dvbs_status.DL, 2);
         EXPECT_EQ(r.dvbs_status.CNR, 40);
         EXPECT_EQ(r.dvbs_status.AFC_FREQ, 200);  // no AFC registers set: 300 x 10 / 15
         EXPECT_EQ(r.dvbs_status.constellation, 8);
         EXPECT_EQ(r.dvbs_status.code_rate, 3);
     }},
    {"DVBS2_STATUS",
     0x70,
     {0, 0x06, 48, 0, 0, 0, 0, 0x8E, 0x0B, 0x5B, 4, 7},
     [](auto* a) { return Si2183_L1_DVBS2_STATUS(a, 0); },
     "70 00",
     [](const Reply& r) {
         auto& s = r.dvbs2_status;
         EXPECT_EQ(s.constellation, 14);
         EXPECT_EQ(s.sp_inv, 0);
         EXPECT_EQ(s.pilots, 1);
         EXPECT_EQ(s.code_rate, 11);
         EXPECT_EQ(s.roll_off, 3);
         EXPECT_EQ(s.ccm_vcm + s.sis_mis, 2);
         EXPECT_EQ(s.stream_type, 2);
         EXPECT_EQ(s.num_is, 4);
         EXPECT_EQ(s.isi_id, 7);
     }},
    {"DD_UNCOR",
     0x84,
     {0x34, 0x12},
     [](auto* a) { return Si2183_L1_DD_UNCOR(a, 1); },
     "84 01",
     [](const Reply& r) {
         EXPECT_EQ(r.dd_uncor.uncor_lsb, 0x34);
         EXPECT_EQ(r.dd_uncor.uncor_msb, 0x12);
     }},
    {"DD_RESTART", 0x85, {}, [](auto* a) { return Si2183_L1_DD_RESTART(a); }, "85", [](const Reply&) {}},
    {"DD_STATUS",
     0x87,
     {0xFE, 0xA6, 0xF7, 0x39, 0x30, 0x40, 0x1F},
     [](auto* a) { return Si2183_L1_DD_STATUS(a, 1); },
     "87 01",
     [](const Reply& r) {
         auto& s = r.dd_status;
         EXPECT_EQ(s.PCLINT + s.DLINT + s.BERINT + s.UNCORINT + s.RSQINT_BIT5 + s.RSQINT_BIT6 + s.RSQINT_BIT7,
                   7);
         EXPECT_EQ(s.PCL + s.DL * 2 + s.BER * 4 + s.UNCOR * 8, 3);
         EXPECT_EQ(s.RSQSTAT_BIT5 + s.RSQSTAT_BIT6 * 2 + s.RSQSTAT_BIT7 * 4, 5);
         EXPECT_EQ(s.modulation, 7);
         EXPECT_EQ(s.ts_bit_rate, 12345);
         EXPECT_EQ(s.ts_clk_freq, 8000);
     }},
    {"DD_MP_DEFAULTS",
     0,
     {},
     [](auto* a) { return Si2183_L1_DD_MP_DEFAULTS(a, 1, 0, 3, 2); },
     "88 01 00 03 02",
     [](const Reply& r) {
         auto& s = r.dd_mp_defaults;
         EXPECT_THAT((std::vector<int>{s.mp_a_mode, s.mp_b_mode, s.mp_c_mode, s.mp_d_mode}),
                     ElementsAre(1, 0, 3, 2));
     }},
    {"DD_EXT_AGC_TER",
     0,
     {},
     [](auto* a) { return Si2183_L1_DD_EXT_AGC_TER(a, 1, 0, 2, 0, 6, 18, 0, 0); },
     "89 21 06 12 00 00",
     [](const Reply& r) {
         EXPECT_EQ(r.dd_ext_agc_ter.agc_1_level, 0x80);
         EXPECT_EQ(r.dd_ext_agc_ter.agc_2_level, 0x40);
     }},
    {"DD_EXT_AGC_SAT",
     0,
     {},
     [](auto* a) { return Si2183_L1_DD_EXT_AGC_SAT(a, 4, 1, 1, 0, 18, 0, 7, 9); },
     "8A 1C 12 00 07 09",
     [](const Reply& r) {
         EXPECT_EQ(r.dd_ext_agc_sat.agc_1_level, 0x80);
         EXPECT_EQ(r.dd_ext_agc_sat.agc_2_level, 0x40);
     }},
    {"DD_SSI_SQI",
     0x8B,
     {0xC4, 0x32},
     [](auto* a) { return Si2183_L1_DD_SSI_SQI(a, -20); },
     "8B EC",
     [](const Reply& r) {
         EXPECT_EQ(r.dd_ssi_sqi.ssi, -60);
         EXPECT_EQ(r.dd_ssi_sqi.sqi, 50);
     }},
    {"DD_DISEQC_SEND",
     0x8C,
     {},
     [](auto* a) { return Si2183_L1_DD_DISEQC_SEND(a, 1, 0, 0, 0, 1, 3, 0xE0, 0x10, 0x38, 0xF0, 0, 0); },
     "8C 71 E0 10 38 F0 00 00",
     [](const Reply&) {}},
    {"DD_DISEQC_STATUS",
     0x8D,
     {0xBD, 0xE4, 0x01, 0x02},
     [](auto* a) { return Si2183_L1_DD_DISEQC_STATUS(a, 2); },
     "8D 02",
     [](const Reply& r) {
         auto& s = r.dd_diseqc_status;
         EXPECT_EQ(s.bus_state, 1);
         EXPECT_EQ(s.reply_status, 2);
         EXPECT_EQ(s.reply_length, 3);
         EXPECT_EQ(s.reply_toggle + s.end_of_reply * 2 + s.diseqc_mode * 4, 5);
         EXPECT_THAT((std::vector<int>{s.reply_byte1, s.reply_byte2, s.reply_byte3}),
                     ElementsAre(0xE4, 1, 2));
     }},
    {"DD_GET_REG",
     0,
     {},
     [](auto* a) { return Si2183_L1_DD_GET_REG(a, 19, 104, 6); },
     "8F 13 68 06",
     [](const Reply& r) {
         auto& s = r.dd_get_reg;
         EXPECT_THAT((std::vector<int>{s.data1, s.data2, s.data3, s.data4}),
                     ElementsAre(0xEF, 0xCD, 0xAB, 0x89));
     }},
    {"DVBC_STATUS",
     0x90,
     {0x20, 0x26, 120, 0, 0, 0, 0, 0x43},
     [](auto* a) { return Si2183_L1_DVBC_STATUS(a, 0); },
     "90 00",
     [](const Reply& r) {
         EXPECT_EQ(r.dvbc_status.NOTDVBCINT + r.dvbc_status.NOTDVBC, 2);
         EXPECT_EQ(r.dvbc_status.CNR, 120);
         EXPECT_EQ(r.dvbc_status.constellation, 3);
         EXPECT_EQ(r.dvbc_status.sp_inv, 1);
     }},
    {"DVBC2_STATUS",
     0x91,
     {0xE0, 0x60, 0, 0, 0, 0, 0, 0xB5, 0x24, 3, 4, 0x80, 0xAA, 0x40, 0x1C},
     [](auto* a) { return Si2183_L1_DVBC2_STATUS(a, 1); },
     "91 01",
     [](const Reply& r) {
         auto& s = r.dvbc2_status;
         EXPECT_EQ(s.NOTDVBC2INT + s.REQINT + s.WARNINGINT, 3);
         EXPECT_EQ(s.NOTDVBC2 + s.REQ * 2 + s.WARNING * 4, 3);
         EXPECT_EQ(s.c2_status, 5);
         EXPECT_EQ(s.constellation, 6);
         EXPECT_EQ(s.sp_inv, 1);
         EXPECT_EQ(s.code_rate, 4);
         EXPECT_EQ(s.guard_int, 2);
         EXPECT_EQ(s.ds_id, 3);
         EXPECT_EQ(s.plp_id, 4);
         EXPECT_EQ(s.rf_freq, 474000000u);
     }},
    {"DVBC2_CTRL",
     0x92,
     {},
     [](auto* a) { return Si2183_L1_DVBC2_CTRL(a, 1, 474000000); },
     "92 01 00 00 80 AA 40 1C",
     [](const Reply&) {}},
    {"DVBC2_DS_PLP_SELECT",
     0x93,
     {},
     [](auto* a) { return Si2183_L1_DVBC2_DS_PLP_SELECT(a, 1, 1, 2); },
     "93 01 01 02",
     [](const Reply&) {}},
    {"DVBC2_DS_INFO",
     0x95,
     {2, 5, 0, 0x80, 0x96, 0x98, 0x00},
     [](auto* a) { return Si2183_L1_DVBC2_DS_INFO(a, 2, 1); },
     "95 02 01",
     [](const Reply& r) {
         EXPECT_EQ(r.dvbc2_ds_info.ds_id, 2);
         EXPECT_EQ(r.dvbc2_ds_info.dslice_num_plp, 5);
         EXPECT_EQ(r.dvbc2_ds_info.dslice_tune_pos_hz, 10000000u);
     }},
    {"DVBC2_SYS_INFO",
     0x96,
     {2, 0x39, 0x30, 0x00, 0x12, 0x7A, 0x00, 0x80, 0xAA, 0x40, 0x1C, 0x02, 0x01, 0x11, 0x9D},
     [](auto* a) { return Si2183_L1_DVBC2_SYS_INFO(a); },
     "96",
     [](const Reply& r) {
         auto& s = r.dvbc2_sys_info;
         EXPECT_EQ(s.num_dslice, 2);
         EXPECT_EQ(s.network_id, 12345);
         EXPECT_EQ(s.c2_bandwidth_hz, 8000000u);
         EXPECT_EQ(s.start_frequency_hz, 474000000u);
         EXPECT_EQ(s.c2_system_id, 0x0102);
         EXPECT_EQ(s.reserved_1, 0x11);
         EXPECT_EQ(s.reserved_2, 5);
         EXPECT_EQ(s.c2_version, 3);
         EXPECT_EQ(s.ews, 1);
     }},
    {"MCNS_STATUS",
     0x98,
     {0, 0x06, 0, 0, 0, 0, 0, 0x07, 0xF3},
     [](auto* a) { return Si2183_L1_MCNS_STATUS(a, 0); },
     "98 00",
     [](const Reply& r) {
         EXPECT_EQ(r.mcns_status.constellation, 7);
         EXPECT_EQ(r.mcns_status.interleaving, 3);
     }},
    {"DVBT_STATUS",
     0xA0,
     {0x20, 0x06, 88, 0, 0, 0, 0, 0x42, 0x32, 0x21, 0xFA, 0xC4},
     [](auto* a) { return Si2183_L1_DVBT_STATUS(a, 1); },
     "A0 01",
     [](const Reply& r) {
         auto& s = r.dvbt_status;
         EXPECT_EQ(s.NOTDVBTINT, 1);
         EXPECT_EQ(s.NOTDVBT, 0);
         EXPECT_EQ(s.CNR, 88);
         EXPECT_EQ(s.constellation, 2);
         EXPECT_EQ(s.sp_inv, 1);
         EXPECT_EQ(s.rate_hp, 2);
         EXPECT_EQ(s.rate_lp, 3);
         EXPECT_EQ(s.fft_mode, 1);
         EXPECT_EQ(s.guard_int, 2);
         EXPECT_EQ(s.hierarchy, 2);
         EXPECT_EQ(s.tps_length, 0x44);
     }},
    {"DVBT_TPS_EXTRA",
     0xA1,
     {0x15, 0xFE, 0xFF, 0x21, 0x43},
     [](auto* a) { return Si2183_L1_DVBT_TPS_EXTRA(a); },
     "A1",
     [](const Reply& r) {
         auto& s = r.dvbt_tps_extra;
         EXPECT_EQ(s.lptimeslice + s.hptimeslice * 2 + s.lpmpefec * 4 + s.hpmpefec * 8 + s.dvbhinter * 16,
                   21);
         EXPECT_EQ(s.cell_id, -2);
         EXPECT_THAT((std::vector<int>{s.tps_res1, s.tps_res2, s.tps_res3, s.tps_res4}),
                     ElementsAre(1, 2, 3, 4));
     }},
    {"ISDBT_STATUS",
     0xA4,
     {0xA0, 0x26, 0, 0, 0, 0, 0, 0x93, 0xC1, 0x50, 0xB5, 0x77, 0x05},
     [](auto* a) { return Si2183_L1_ISDBT_STATUS(a, 0); },
     "A4 00",
     [](const Reply& r) {
         auto& s = r.isdbt_status;
         EXPECT_EQ(s.NOTISDBTINT + s.EWBSINT, 2);
         EXPECT_EQ(s.NOTISDBT, 1);
         EXPECT_EQ(s.EWBS, 0);
         EXPECT_EQ(s.fft_mode, 3);
         EXPECT_EQ(s.guard_int, 1);
         EXPECT_EQ(s.sp_inv, 1);
         EXPECT_EQ(s.nb_seg_a, 1);
         EXPECT_EQ(s.nb_seg_b, 12);
         EXPECT_EQ(s.nb_seg_c, 0);
         EXPECT_EQ(s.partial_flag, 1);
         EXPECT_EQ(s.system_id, 2);
         EXPECT_EQ(s.reserved_1, 5);
         EXPECT_EQ(s.phase_shift_corr, 3);
         EXPECT_EQ(s.emergency_flag, 1);
         EXPECT_EQ(s.dl_c + s.dl_b * 2 + s.dl_a * 4, 5);
     }},
    {"ISDBT_LAYER_INFO",
     0xA5,
     {0x53, 0x6A},
     [](auto* a) { return Si2183_L1_ISDBT_LAYER_INFO(a, 2); },
     "A5 02",
     [](const Reply& r) {
         EXPECT_EQ(r.isdbt_layer_info.constellation, 3);
         EXPECT_EQ(r.isdbt_layer_info.code_rate, 5);
         EXPECT_EQ(r.isdbt_layer_info.il, 2);
         EXPECT_EQ(r.isdbt_layer_info.nb_seg, 13);
     }},
    {"CONFIG_PINS",
     0,
     {},
     [](auto* a) { return Si2183_L1_CONFIG_PINS(a, 8, 0, 4, 1); },
     "12 08 84",
     [](const Reply& r) {
         EXPECT_EQ(r.config_pins.gpio0_mode, 8);
         EXPECT_EQ(r.config_pins.gpio1_mode, 4);
         EXPECT_EQ(r.config_pins.gpio1_state, 0);
     }},
    {"SET_PROPERTY",
     0,
     {},
     [](auto* a) { return Si2183_L1_SET_PROPERTY(a, 0, 0x100B, 36125); },
     "14 00 0B 10 1D 8D",
     [](const Reply& r) { EXPECT_EQ(r.set_property.data, 5000); }},
    {"I2C_PASSTHROUGH",
     0,
     {},
     [](auto* a) { return Si2183_L1_I2C_PASSTHROUGH(a, 13, 1, 0); },
     "C0 0D 01",
     [](const Reply&) {}},
};

class Si2183CommandTest : public Si2183Test, public ::testing::WithParamInterface<command_case> {};

TEST_P(Si2183CommandTest, SendsItsBytesAndDecodesTheReply) {
    const command_case& c = GetParam();
    boot();
    if (c.opcode) demod->set_reply(c.opcode, c.reply);
    demod->set_agc_levels(0x80, 0x40);
    demod->set_register(19, 104, 6, 0x89ABCDEF);
    ASSERT_EQ(c.run(&api), SI2183_NO_ERROR);
    ASSERT_FALSE(demod_writes().empty());
    EXPECT_EQ(demod_writes().front(), c.sent);
    EXPECT_EQ(api.status.CTS, 1);
    EXPECT_EQ(api.status.ERR, 0);
    c.check(api.rsp);
}

INSTANTIATE_TEST_SUITE_P(Commands, Si2183CommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Si2183Test, ErrorRateCountersDecodeExponentAndMantissa) {
    boot();
    struct rate_case {
        uint8_t opcode;
        int (*run)(Si2183_L1_Context*, uint8_t);
        const Si2183_error_rate_reply& reply;
    };
    const rate_case cases[] = {{0x81, Si2183_L1_DD_CBER, api.rsp.dd_cber},
                               {0x82, Si2183_L1_DD_BER, api.rsp.dd_ber},
                               {0x83, Si2183_L1_DD_PER, api.rsp.dd_per},
                               {0x86, Si2183_L1_DD_FER, api.rsp.dd_fer}};
    for (const auto& c : cases) {
        clear_log();
        demod->set_reply(c.opcode, {static_cast<uint8_t>(0xF0 | (c.opcode & 0x0F)), 42});
        ASSERT_EQ(c.run(&api, 1), SI2183_NO_ERROR);
        char sent[8];
        snprintf(sent, sizeof sent, "%02X 01", c.opcode);
        EXPECT_THAT(demod_writes(), ElementsAre(sent));
        EXPECT_EQ(c.reply.exp, c.opcode & 0x0F);
        EXPECT_EQ(c.reply.mant, 42);
        EXPECT_EQ(c.reply.STATUS, &api.status);
    }
}

TEST_F(Si2183Test, SatelliteStatusRecomputesTheAfcFromFourRegisters) {
    boot();
    // DVB-S (k = 2): R1 = 1 negates; R2 = 0 takes s / 33554.
    demod->set_register(1, 40, 1, 1);
    demod->set_register(33, 87, 5, 0);
    demod->set_register(27, 144, 5, 100000);
    demod->set_register(28, 92, 4, 5000);
    ASSERT_EQ(Si2183_L1_DVBS_STATUS(&api, 0), SI2183_NO_ERROR);
    EXPECT_EQ(api.rsp.dvbs_status.AFC_FREQ, 40);  // offset -(205000 / 33554) = -6
    EXPECT_THAT(demod_writes(),
                ElementsAre("60 00", "8F 01 28 01", "8F 21 57 05", "8F 1B 90 05", "8F 1C 5C 04"));

    // DVB-S2 (k = 2000): R2 = 1 takes (s - 2 R3 k) / 33554, a negative offset.
    demod->set_register(1, 40, 1, 0);
    demod->set_register(33, 87, 5, 1);
    demod->set_register(27, 144, 5, 600);
    demod->set_register(28, 92, 4, 70000);
    ASSERT_EQ(Si2183_L1_DVBS2_STATUS(&api, 0), SI2183_NO_ERROR);
    EXPECT_EQ(api.rsp.dvbs2_status.AFC_FREQ, 220);  // offset -1130000 / 33554 = -33
}

TEST_F(Si2183Test, ReadRegisterGivesTheLittleEndianValueAndZeroOnFailure) {
    boot();
    demod->set_register(23, 28, 6, 0x01020304);
    EXPECT_EQ(Si2183_L1_ReadRegister(&api, 23, 28, 6), 0x01020304u);
    demod->set_error_opcode(0x8F);
    EXPECT_EQ(Si2183_L1_ReadRegister(&api, 23, 28, 6), 0u);
}

TEST_F(Si2183Test, SetRegisterStoresTheValueInTheChip) {
    boot();
    ASSERT_EQ(Si2183_L1_DD_SET_REG(&api, 134, 66, 1, 6), SI2183_NO_ERROR);
    EXPECT_THAT(demod_writes(), ElementsAre("8E 86 42 01 06 00 00 00"));
    EXPECT_EQ(demod->register_value(134, 66, 1), 6u);
}

// ---- range checks ---------------------------------------------------------------------------------

TEST_F(Si2183Test, ArgumentsOutOfRangeReturnOneAndSendNothing) {
    boot();
    const std::pair<const char*, std::function<int()>> cases[] = {
        {"DD_BER reset 2", [&] { return Si2183_L1_DD_BER(&api, 2); }},
        {"DD_STATUS intack 2", [&] { return Si2183_L1_DD_STATUS(&api, 2); }},
        {"EXIT_BOOTLOADER function 0", [&] { return Si2183_L1_EXIT_BOOTLOADER(&api, 0, 0); }},
        {"CONFIG_PINS mode 9", [&] { return Si2183_L1_CONFIG_PINS(&api, 9, 0, 0, 0); }},
        {"SCAN_CTRL action 0", [&] { return Si2183_L1_SCAN_CTRL(&api, 0, 0); }},
        {"DVBT2_FEF flag 6", [&] { return Si2183_L1_DVBT2_FEF(&api, 6, 0); }},
        {"DD_MP_DEFAULTS mode 4", [&] { return Si2183_L1_DD_MP_DEFAULTS(&api, 0, 4, 0, 0); }},
        {"DD_EXT_AGC_TER pin 6", [&] { return Si2183_L1_DD_EXT_AGC_TER(&api, 6, 0, 0, 0, 0, 0, 0, 0); }},
        {"DD_DISEQC_SEND length 7",
         [&] { return Si2183_L1_DD_DISEQC_SEND(&api, 1, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0); }},
        {"DD_DISEQC_STATUS listen 3", [&] { return Si2183_L1_DD_DISEQC_STATUS(&api, 3); }},
        {"ISDBT_LAYER_INFO layer 3", [&] { return Si2183_L1_ISDBT_LAYER_INFO(&api, 3); }},
        {"POWER_UP reset 9", [&] { return Si2183_L1_POWER_UP(&api, 6, 9, 15, 0, 0, 0, 1, 0, 0, 0, 1); }},
        {"POWER_UP byte 3", [&] { return Si2183_L1_POWER_UP(&api, 6, 1, 14, 0, 0, 0, 1, 0, 0, 0, 1); }},
        {"I2C_PASSTHROUGH subcode 12", [&] { return Si2183_L1_I2C_PASSTHROUGH(&api, 12, 1, 0); }},
        {"START_CLK clock 574", [&] { return Si2183_L1_START_CLK(&api, 0x12, 0, 12, 0, 574, 22, 0, 0); }},
        {"START_CLK tune capacitor 16",
         [&] { return Si2183_L1_START_CLK(&api, 0x12, 0, 16, 0, 575, 22, 0, 0); }},
    };
    for (const auto& [name, run] : cases) {
        EXPECT_EQ(run(), SI2183_ERR_OUT_OF_RANGE) << name;
        EXPECT_TRUE(demod_messages().empty()) << name;
    }
}

// ---- waits and failures ------------------------------------------------------------------------

TEST_F(Si2183Test, NoCtsTimesOutAfterOneSecondWithTheMutexReleased) {
    boot();
    demod->set_no_cts(true);
    uint64_t start = plat_monotonic_us();
    api.rsp.dd_status.modulation = 0x5A;
    demod->set_reply(0x87, {0, 0, 7});
    EXPECT_EQ(Si2183_L1_DD_STATUS(&api, 0), SI2183_ERR_CTS_TIMEOUT);
    uint64_t waited_ms = (plat_monotonic_us() - start) / 1000;
    EXPECT_GE(waited_ms, 990u);  // the driver's clock counts in 10-ms ticks
    EXPECT_LT(waited_ms, 1100u);
    EXPECT_EQ(api.rsp.dd_status.modulation, 0x5A);  // a failed command leaves its reply group
    ASSERT_TRUE(si2183_cmd_mutex.try_lock());
    si2183_cmd_mutex.unlock();
}

TEST_F(Si2183Test, PollsUntilCtsComes) {
    boot();
    demod->set_cts_delay(5);
    demod->set_reply(0x84, {0x07, 0x00});
    int reads_before = demod->reads();
    ASSERT_EQ(Si2183_L1_DD_UNCOR(&api, 0), SI2183_NO_ERROR);
    EXPECT_EQ(demod->reads() - reads_before, 6);
    EXPECT_EQ(api.rsp.dd_uncor.uncor_lsb, 7);
}

TEST_F(Si2183Test, ErrBitReturnsFiveAndReadsTheErrorReply) {
    boot();
    demod->set_error_opcode(0x87);
    api.rsp.dd_status.modulation = 0x5A;
    EXPECT_EQ(Si2183_L1_DD_STATUS(&api, 0), SI2183_ERR_STATUS);
    EXPECT_EQ(api.status.ERR, 1);
    EXPECT_EQ(api.status.CTS, 1);
    EXPECT_EQ(api.rsp.dd_status.modulation, 0x5A);
    auto messages = demod_messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "R C0 00 00 00 00 00 00 00");
    EXPECT_EQ(messages[2], "R C0 00 00 00 00 00 00");  // the 7-byte error reply, dropped
}

TEST_F(Si2183Test, NoAcknowledgeOnTheWriteReturnsThreeAndShortReadSeven) {
    boot();
    auto bus = bench_i2c_bus_get(2);
    bus->set_fault(0x65, bench_i2c_fault::nack, 1);
    EXPECT_EQ(Si2183_L1_DD_STATUS(&api, 0), SI2183_ERR_SEND);
    bus->clear_faults();

    clear_log();
    bus->set_fault(0x65, bench_i2c_fault::short_read, 2);  // the write, then the read
    EXPECT_EQ(Si2183_L1_DD_STATUS(&api, 0), SI2183_ERR_POLL_RESPONSE);
    EXPECT_EQ(demod_messages().size(), 2u);  // no second poll after the short read
    ASSERT_TRUE(si2183_cmd_mutex.try_lock());
    si2183_cmd_mutex.unlock();
}

TEST_F(Si2183Test, AbsentChipFailsEveryCommandWithoutHanging) {
    bench_i2c_bus_get(2)->detach(0x65);
    EXPECT_EQ(Si2183_L1_PART_INFO(&api), SI2183_ERR_SEND);
    EXPECT_EQ(Si2183_L1_ReadStatusByte(&api), SI2183_ERR_POLL_RESPONSE);
    EXPECT_EQ(Si2183_L1_BootWithPatch(&api), SI2183_ERR_SEND);
}

TEST_F(Si2183Test, CommandsWithoutReplyReturnAsSoonAsWritten) {
    boot();
    EXPECT_EQ(Si2183_L1_I2C_PASSTHROUGH(&api, 13, 1, 0), SI2183_NO_ERROR);
    EXPECT_TRUE(demod->passthrough());
    EXPECT_EQ(Si2183_L1_POWER_DOWN(&api), SI2183_NO_ERROR);
    EXPECT_EQ(demod->state(), bench_si2183::power_state::powered_down);
    EXPECT_EQ(Si2183_L1_START_CLK(&api, 0x12, 0, 12, 0, 575, 22, 0, 0), SI2183_NO_ERROR);
    uint64_t start = plat_monotonic_us();
    EXPECT_EQ(Si2183_L1_POWER_UP(&api, 6, 8, 15, 0, 0, 0, 1, 0, 0, 0, 1), SI2183_NO_ERROR);
    EXPECT_GE(plat_monotonic_us() - start, 10000u);
    EXPECT_EQ(demod->state(), bench_si2183::power_state::firmware);
    EXPECT_THAT(demod_messages(),
                ElementsAre("W C0 0D 01", "W 13", "W C0 12 00 0C 3F 02 16 00 00 00 00 00 00",
                            "W C0 06 08 0F 00 20 00 01"));
}

TEST_F(Si2183Test, RestartWaitsTenMillisecondsBeforeItsResponse) {
    boot();
    uint64_t start = plat_monotonic_us();
    ASSERT_EQ(Si2183_L1_DD_RESTART(&api), SI2183_NO_ERROR);
    EXPECT_GE(plat_monotonic_us() - start, 10000u);
    EXPECT_THAT(demod_messages(), ElementsAre("W 85", "R 80"));
}

TEST_F(Si2183Test, ReadStatusByteDecodesTheScanInterrupt) {
    boot();
    demod->set_status_bits(false, true);
    EXPECT_EQ(Si2183_L1_ReadStatusByte(&api), SI2183_NO_ERROR);
    EXPECT_EQ(api.status.SCANINT, 1);
    EXPECT_EQ(api.status.DDINT, 0);
    EXPECT_THAT(demod_messages(), ElementsAre("R 82"));
}

TEST_F(Si2183Test, DecodeStatusSplitsTheBits) {
    const struct {
        uint8_t byte;
        int result, ddint, scanint, err, cts;
    } cases[] = {{0x80, 0, 0, 0, 0, 1}, {0xC0, 5, 0, 0, 1, 1}, {0x83, 0, 1, 1, 0, 1}, {0x41, 5, 1, 0, 1, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Si2183_L1_DecodeStatus(&api, c.byte), c.result);
        EXPECT_EQ(api.status.DDINT, c.ddint);
        EXPECT_EQ(api.status.SCANINT, c.scanint);
        EXPECT_EQ(api.status.ERR, c.err);
        EXPECT_EQ(api.status.CTS, c.cts);
    }
}

TEST_F(Si2183Test, DispatcherRunsCommandsWithTheirArgumentsAndIgnoresUnknownCodes) {
    boot();
    api.cmd.config_pins = {8, 0, 4, 0};
    api.cmd.i2c_passthrough = {13, 1, 0};
    EXPECT_EQ(Si2183_L1_RunCommandCode(&api, Si2183_CONFIG_PINS_CMD_CODE), SI2183_NO_ERROR);
    EXPECT_EQ(Si2183_L1_RunCommandCode(&api, Si2183_I2C_PASSTHROUGH_CMD_CODE), SI2183_NO_ERROR);
    EXPECT_EQ(Si2183_L1_RunCommandCode(&api, 0x10099), SI2183_NO_ERROR);
    EXPECT_EQ(Si2183_L1_RunCommandCode(&api, 0x12), SI2183_NO_ERROR);  // no variant: unknown
    EXPECT_THAT(demod_writes(), ElementsAre("12 08 04", "C0 0D 01"));
    api.cmd.config_pins.gpio0_mode = 9;
    EXPECT_EQ(Si2183_L1_RunCommandCode(&api, Si2183_CONFIG_PINS_CMD_CODE), SI2183_ERR_OUT_OF_RANGE);
}

TEST_F(Si2183Test, ErrorTexts) {
    EXPECT_STREQ(Si2183_L1_ErrorText(0), "No Si2183 error");
    EXPECT_STREQ(Si2183_L1_ErrorText(4), "Si2183 CTS timeout");
    EXPECT_STREQ(Si2183_L1_ErrorText(5), "Si2183 Error (status 'err' bit 1)");
    EXPECT_STREQ(Si2183_L1_ErrorText(12), "Si2183 Error Incompatible part");
    EXPECT_STREQ(Si2183_L1_ErrorText(241), "Si2183 Error unknown property");
    EXPECT_STREQ(Si2183_L1_ErrorText(13), "Unknown Si2183 error code");
    EXPECT_STREQ(Si2183_L1_ErrorText(-1), "Unknown Si2183 error code");
}

TEST_F(Si2183Test, ByteLayerModesAndFailures) {
    Si_I2C i2c;
    SiI2C_InitContext(&i2c);
    EXPECT_EQ(i2c.connection_mode, SI_I2C_CUST);
    EXPECT_TRUE(SiI2C_SetAddress(&i2c, 0x65, 0));
    EXPECT_FALSE(SiI2C_SetConnectionMode(&i2c, 1));
    EXPECT_EQ(i2c.connection_mode, SI_I2C_SIMU);
    EXPECT_TRUE(SiI2C_SetAddress(&i2c, 0x65, 0));
    EXPECT_TRUE(SiI2C_SetConnectionMode(&i2c, SI_I2C_CUST));
    uint8_t byte = 0;
    EXPECT_EQ(SiI2C_ReadCommandBytes(&i2c, 1, &byte), 1);
    EXPECT_EQ(byte, 0x80);  // the chip answers with its status byte at any time
    bench_i2c_bus_get(2)->set_fault(0x65, bench_i2c_fault::nack);
    EXPECT_EQ(SiI2C_ReadCommandBytes(&i2c, 1, &byte), 0);
    EXPECT_EQ(SiI2C_WriteCommandBytes(&i2c, 1, &byte), 0);
    EXPECT_STREQ(SiI2C_Version(), "V5.0.3");
}

TEST_F(Si2183Test, FirmwareLineResults) {
    api.cmd.power_up.reset = 1;
    ASSERT_EQ(Si2183_L1_StartClockPowerUp(&api), SI2183_NO_ERROR);
    const uint8_t line[8] = {0x05, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Si2183_L1_SendFirmwareLine(&api, 8, line), SI2183_NO_ERROR);
    EXPECT_EQ(demod->patch_lines(), 1);
    auto bus = bench_i2c_bus_get(2);
    bus->set_fault(0x65, bench_i2c_fault::nack, 1);
    EXPECT_EQ(Si2183_L1_SendFirmwareLine(&api, 8, line), SI2183_ERR_FIRMWARE);
    demod->set_error_opcode(0x05);
    EXPECT_EQ(Si2183_L1_SendFirmwareLine(&api, 8, line), SI2183_ERR_POLL_RESPONSE);
}

}  // namespace
