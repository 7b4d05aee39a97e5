// si2183_l1_commands: one exchange per host command (range check, pack, write under the command mutex,
// poll for CTS, unpack), the status byte, the error texts and the command-code dispatcher.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "core/threads.h"
#include "core/utils.h"
#include "frontend/si2183_l1.h"
#include "platform/platform.h"

std::mutex si2183_cmd_mutex;

namespace {

constexpr uint32_t kResponseTimeoutMs = 1000;
constexpr int kErrorReplyLength = 7;
constexpr int kMaxReply = 16;

// ---- clock -------------------------------------------------------------------------------------

uint32_t system_wait(uint32_t ms) {
    return Si2183_L1_Wait(ms);
}

// ---- bytes -------------------------------------------------------------------------------------

uint8_t bits(uint8_t byte, int lsb, int width) {
    return static_cast<uint8_t>((byte >> lsb) & ((1u << width) - 1u));
}
uint8_t bit(uint8_t byte, int n) {
    return bits(byte, n, 1);
}
uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool over(unsigned value, unsigned max) {
    return value > max;
}

// ---- one exchange ------------------------------------------------------------------------------

struct exchange_plan {
    int reply_length = 0;         // 0: the command expects no reply
    uint32_t after_write_ms = 0;  // pause between the write and the response poll
};

// Writes the command and reads its reply under the command mutex.
int run_exchange(Si2183_L1_Context* api, const uint8_t* cmd, int cmd_length, uint8_t* reply,
                 const exchange_plan& plan) {
    std::lock_guard<std::mutex> lock(si2183_cmd_mutex);
    if (SiI2C_WriteCommandBytes(&api->i2c, cmd_length, cmd) != cmd_length) return SI2183_ERR_SEND;
    if (plan.after_write_ms) system_wait(plan.after_write_ms);
    if (plan.reply_length == 0) return SI2183_NO_ERROR;
    return Si2183_L1_WaitResponse(api, plan.reply_length, reply);
}

// A command with its opcode and argument bytes; the reply lands in a local buffer.
struct command {
    std::array<uint8_t, 13> bytes{};
    int length = 0;
    std::array<uint8_t, kMaxReply> reply{};

    command(std::initializer_list<uint8_t> init) {
        for (uint8_t b : init) bytes[static_cast<size_t>(length++)] = b;
    }
    int run(Si2183_L1_Context* api, int reply_length, uint32_t after_write_ms = 0) {
        return run_exchange(api, bytes.data(), length, reply.data(), {reply_length, after_write_ms});
    }
    const uint8_t& operator[](size_t i) const { return reply[i]; }
};

uint8_t u8(unsigned v) {
    return static_cast<uint8_t>(v);
}

void decode_common(Si2183_status_common& out, const command& c) {
    out.PCLINT = bit(c[1], 1);
    out.DLINT = bit(c[1], 2);
    out.BERINT = bit(c[1], 3);
    out.UNCORINT = bit(c[1], 4);
    out.PCL = bit(c[2], 1);
    out.DL = bit(c[2], 2);
    out.BER = bit(c[2], 3);
    out.UNCOR = bit(c[2], 4);
    out.CNR = c[3];
    out.AFC_FREQ = static_cast<int16_t>(le16(&c[4]));
    out.TIMING_OFFSET = static_cast<int16_t>(le16(&c[6]));
}

int error_rate(Si2183_L1_Context* api, Si2183_error_rate_reply& out, uint8_t opcode, uint8_t rst) {
    out.STATUS = &api->status;
    if (over(rst, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{opcode, rst};
    if (int err = c.run(api, 3)) return err;
    out.exp = bits(c[1], 0, 4);
    out.mant = c[2];
    return SI2183_NO_ERROR;
}

int ext_agc(Si2183_L1_Context* api, Si2183_ext_agc_reply& out, uint8_t opcode, const Si2183_ext_agc_args& a) {
    out.STATUS = &api->status;
    if (over(a.agc_1_mode, 5) || over(a.agc_1_inv, 1) || over(a.agc_2_mode, 5) || over(a.agc_2_inv, 1) ||
        over(a.agc_1_kloop, 31) || over(a.agc_2_kloop, 31))
        return SI2183_ERR_OUT_OF_RANGE;
    command c{opcode,        u8(a.agc_1_mode | a.agc_1_inv << 3 | a.agc_2_mode << 4 | a.agc_2_inv << 7),
              a.agc_1_kloop, a.agc_2_kloop,
              a.agc_1_min,   a.agc_2_min};
    if (int err = c.run(api, 3)) return err;
    out.agc_1_level = c[1];
    out.agc_2_level = c[2];
    return SI2183_NO_ERROR;
}

// Satellite AFC from four demodulator registers; k is 2 for DVB-S and 2000 for DVB-S2. The sums run
// in 64 bits: R3 x 2000 does not fit in 32.
int16_t satellite_afc(Si2183_L1_Context* api, int16_t reply_afc, int64_t k) {
    int64_t r1 = static_cast<int32_t>(Si2183_L1_ReadRegister(api, 1, 40, 1));
    int64_t r2 = static_cast<int32_t>(Si2183_L1_ReadRegister(api, 33, 87, 5));
    int64_t r3 = static_cast<int32_t>(Si2183_L1_ReadRegister(api, 27, 144, 5));
    int64_t r4 = static_cast<int32_t>(Si2183_L1_ReadRegister(api, 28, 92, 4));
    if (r4 == 0) return static_cast<int16_t>(reply_afc * 10 / 15);
    int64_t s = r4 + r3 * k;
    int64_t t = s - 2 * r3 * k;
    int64_t offset = r2 == 1 ? t / 33554 : s / 33554;
    if (r1 == 1) offset = -offset;
    return static_cast<int16_t>(-100 * offset / 15);
}

}  // namespace

// ---- byte-level operations ---------------------------------------------------------------------

uint32_t Si2183_L1_ClockMs() {
    uint64_t ticks = static_cast<uint64_t>(plat_times());
    return static_cast<uint32_t>(ticks * 1000u / static_cast<uint64_t>(plat_ticks_per_second()));
}

uint32_t Si2183_L1_Wait(uint32_t ms) {
    if (ms >= 1) sleep_ms(ms);
    return Si2183_L1_ClockMs();
}

void Si2183_L1_InitContext(Si2183_L1_Context* api, uint32_t address) {
    *api = Si2183_L1_Context{};
    SiI2C_InitContext(&api->i2c);
    SiI2C_SetAddress(&api->i2c, address, 0);
    api->cmd.start_clk.tune_cap = 12;
    Si2183_L1_DefaultProperties(&api->prop);
    Si2183_L1_ShadowDefaults(&api->propShadow);
}

int Si2183_L1_DecodeStatus(Si2183_L1_Context* api, uint8_t status) {
    api->status.DDINT = (status & Si2183_STATUS_DDINT) ? 1 : 0;
    api->status.SCANINT = (status & Si2183_STATUS_SCANINT) ? 1 : 0;
    api->status.ERR = (status & Si2183_STATUS_ERR) ? 1 : 0;
    api->status.CTS = (status & Si2183_STATUS_CTS) ? 1 : 0;
    return api->status.ERR ? SI2183_ERR_STATUS : SI2183_NO_ERROR;
}

int Si2183_L1_WaitResponse(Si2183_L1_Context* api, int length, uint8_t* buffer) {
    uint32_t start = Si2183_L1_ClockMs();
    while (Si2183_L1_ClockMs() - start < kResponseTimeoutMs) {
        if (SiI2C_ReadCommandBytes(&api->i2c, length, buffer) != length) return SI2183_ERR_POLL_RESPONSE;
        if (!bit(buffer[0], 7)) continue;  // no pause between polls: replies are short
        if (bit(buffer[0], 6)) {
            uint8_t error_reply[kErrorReplyLength];
            SiI2C_ReadCommandBytes(&api->i2c, kErrorReplyLength, error_reply);
        }
        return Si2183_L1_DecodeStatus(api, buffer[0]);
    }
    return SI2183_ERR_CTS_TIMEOUT;
}

int Si2183_L1_ReadStatusByte(Si2183_L1_Context* api) {
    // Under the command mutex, so that the bare read cannot take another thread's reply.
    std::lock_guard<std::mutex> lock(si2183_cmd_mutex);
    uint8_t status = 0;
    return Si2183_L1_WaitResponse(api, 1, &status);
}

int Si2183_L1_SendFirmwareLine(Si2183_L1_Context* api, int length, const uint8_t* bytes) {
    // A thread being stopped sends no more lines: the download fails, and the next start boots the
    // chip afresh.
    if (worker_stop_requested()) return SI2183_ERR_FIRMWARE;
    std::lock_guard<std::mutex> lock(si2183_cmd_mutex);
    if (SiI2C_WriteCommandBytes(&api->i2c, length, bytes) != length) return SI2183_ERR_FIRMWARE;
    uint8_t status = 0;
    if (Si2183_L1_WaitResponse(api, 1, &status) != SI2183_NO_ERROR) return SI2183_ERR_POLL_RESPONSE;
    return SI2183_NO_ERROR;
}

const char* Si2183_L1_ErrorText(int code) {
    struct entry {
        int code;
        const char* text;
    };
    static const entry kTexts[] = {
        {0, "No Si2183 error"},
        {1, "Si2183 parameter(s) out of range"},
        {2, "Error while allocating Si2183 context"},
        {3, "Error while sending Si2183 command"},
        {4, "Si2183 CTS timeout"},
        {5, "Si2183 Error (status 'err' bit 1)"},
        {6, "Si2183 Error while polling CTS"},
        {7, "Si2183 Error while polling response"},
        {8, "Si2183 Error while loading firmware"},
        {9, "Si2183 Error while loading bootblock"},
        {10, "Si2183 Error while starting firmware"},
        {11, "Si2183 Error during software reset"},
        {12, "Si2183 Error Incompatible part"},
        {240, "Si2183 Error unknown command"},
        {241, "Si2183 Error unknown property"},
    };
    for (const auto& e : kTexts)
        if (e.code == code) return e.text;
    return "Unknown Si2183 error code";
}

uint32_t Si2183_L1_ReadRegister(Si2183_L1_Context* api, uint8_t lsb, uint8_t mid, uint8_t msb) {
    if (Si2183_L1_DD_GET_REG(api, lsb, mid, msb) != SI2183_NO_ERROR) return 0;
    const auto& r = api->rsp.dd_get_reg;
    return static_cast<uint32_t>(r.data1) | static_cast<uint32_t>(r.data2) << 8 |
           static_cast<uint32_t>(r.data3) << 16 | static_cast<uint32_t>(r.data4) << 24;
}

// ---- host commands -----------------------------------------------------------------------------

int Si2183_L1_EXIT_BOOTLOADER(Si2183_L1_Context* api, uint8_t func, uint8_t ctsien) {
    api->rsp.exit_bootloader.STATUS = &api->status;
    if (func != 1 || over(ctsien, 1)) return SI2183_ERR_OUT_OF_RANGE;
    return command{Si2183_EXIT_BOOTLOADER_CMD, u8(func | ctsien << 7)}.run(api, 1);
}

int Si2183_L1_PART_INFO(Si2183_L1_Context* api) {
    auto& r = api->rsp.part_info;
    r.STATUS = &api->status;
    command c{Si2183_PART_INFO_CMD};
    if (int err = c.run(api, 14)) return err;
    r.chiprev = bits(c[1], 0, 4);
    r.part = c[2];
    r.pmajor = c[3];
    r.pminor = c[4];
    r.pbuild = c[5];
    r.reserved = le16(&c[6]);
    r.serial = le32(&c[8]);
    r.romid = c[12];
    r.part2_flag = bit(c[13], 7);
    return SI2183_NO_ERROR;
}

int Si2183_L1_GET_REV(Si2183_L1_Context* api) {
    auto& r = api->rsp.get_rev;
    r.STATUS = &api->status;
    command c{Si2183_GET_REV_CMD};
    if (int err = c.run(api, 13)) return err;
    r.pn = c[1];
    r.fwmajor = c[2];
    r.fwminor = c[3];
    r.patch = le16(&c[4]);
    r.cmpmajor = c[6];
    r.cmpminor = c[7];
    r.cmpbuild = c[8];
    r.chiprev = bits(c[9], 0, 4);
    r.MCM_DIE = bits(c[9], 4, 4);
    r.rx = bit(c[12], 7);
    return SI2183_NO_ERROR;
}

int Si2183_L1_CONFIG_PINS(Si2183_L1_Context* api, uint8_t gpio0_mode, uint8_t gpio0_read, uint8_t gpio1_mode,
                          uint8_t gpio1_read) {
    auto& r = api->rsp.config_pins;
    r.STATUS = &api->status;
    if (over(gpio0_mode, 8) || over(gpio0_read, 1) || over(gpio1_mode, 8) || over(gpio1_read, 1))
        return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_CONFIG_PINS_CMD, u8(gpio0_mode | gpio0_read << 7), u8(gpio1_mode | gpio1_read << 7)};
    if (int err = c.run(api, 3)) return err;
    r.gpio0_mode = bits(c[1], 0, 7);
    r.gpio0_state = bit(c[1], 7);
    r.gpio1_mode = bits(c[2], 0, 7);
    r.gpio1_state = bit(c[2], 7);
    return SI2183_NO_ERROR;
}

int Si2183_L1_POWER_DOWN(Si2183_L1_Context* api) {
    system_wait(2);
    return command{Si2183_POWER_DOWN_CMD}.run(api, 0);
}

int Si2183_L1_SET_PROPERTY(Si2183_L1_Context* api, uint8_t reserved, uint16_t prop, uint16_t data) {
    auto& r = api->rsp.set_property;
    r.STATUS = &api->status;
    command c{Si2183_SET_PROPERTY_CMD, reserved, u8(prop), u8(prop >> 8), u8(data), u8(data >> 8)};
    if (int err = c.run(api, 4)) return err;
    r.reserved = c[1];
    r.data = le16(&c[2]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_SCAN_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.scan_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_SCAN_STATUS_CMD, intack};
    if (int err = c.run(api, 11)) return err;
    r.BUZINT = bit(c[1], 0);
    r.REQINT = bit(c[1], 1);
    r.BUZ = bit(c[2], 0);
    r.REQ = bit(c[2], 1);
    r.scan_status = bits(c[3], 0, 6);
    r.rf_freq = le32(&c[4]);
    r.symb_rate = le16(&c[8]);
    r.modulation = bits(c[10], 0, 4);
    return SI2183_NO_ERROR;
}

namespace {
// SCAN_CTRL and DVBC2_CTRL share their layout.
int ctrl_command(Si2183_L1_Context* api, Si2183_status_only& r, uint8_t opcode, uint8_t action,
                 uint32_t freq) {
    r.STATUS = &api->status;
    if (action < 1 || action > 3) return SI2183_ERR_OUT_OF_RANGE;
    command c{opcode, action, 0, 0, 0, 0, 0, 0};
    put32(&c.bytes[4], freq);
    return c.run(api, 1);
}
}  // namespace

int Si2183_L1_SCAN_CTRL(Si2183_L1_Context* api, uint8_t action, uint32_t tuned_rf_freq) {
    return ctrl_command(api, api->rsp.scan_ctrl, Si2183_SCAN_CTRL_CMD, action, tuned_rf_freq);
}

int Si2183_L1_DVBT2_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dvbt2_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBT2_STATUS_CMD, intack};
    if (int err = c.run(api, 15)) return err;
    decode_common(r, c);
    r.NOTDVBT2INT = bit(c[1], 5);
    r.NOTDVBT2 = bit(c[2], 5);
    r.constellation = bits(c[8], 0, 6);
    r.sp_inv = bit(c[8], 6);
    r.fef = bit(c[8], 7);
    r.fft_mode = bits(c[9], 0, 4);
    r.guard_int = bits(c[9], 4, 3);
    r.bw_ext = bit(c[9], 7);
    r.num_plp = c[10];
    r.pilot_pattern = bits(c[11], 0, 4);
    r.tx_mode = bit(c[11], 4);
    r.rotated = bit(c[11], 5);
    r.short_frame = bit(c[11], 6);
    r.t2_mode = bit(c[11], 7);
    r.code_rate = bits(c[12], 0, 4);
    r.t2_version = bits(c[12], 4, 4);
    r.plp_id = c[13];
    r.plp_type = bits(c[14], 0, 2);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBT2_FEF(Si2183_L1_Context* api, uint8_t fef_tuner_flag, uint8_t fef_tuner_flag_inv) {
    auto& r = api->rsp.dvbt2_fef;
    r.STATUS = &api->status;
    if (over(fef_tuner_flag, 5) || over(fef_tuner_flag_inv, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBT2_FEF_CMD, u8(fef_tuner_flag | fef_tuner_flag_inv << 3)};
    if (int err = c.run(api, 12)) return err;
    r.fef_type = bits(c[1], 0, 4);
    r.fef_length = le32(&c[4]);
    r.fef_repetition = le32(&c[8]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBT2_PLP_SELECT(Si2183_L1_Context* api, uint8_t plp_id, uint8_t plp_id_sel_mode) {
    api->rsp.dvbt2_plp_select.STATUS = &api->status;
    if (over(plp_id_sel_mode, 1)) return SI2183_ERR_OUT_OF_RANGE;
    return command{Si2183_DVBT2_PLP_SELECT_CMD, plp_id, plp_id_sel_mode}.run(api, 1);
}

int Si2183_L1_DVBT2_TX_ID(Si2183_L1_Context* api) {
    auto& r = api->rsp.dvbt2_tx_id;
    r.STATUS = &api->status;
    command c{Si2183_DVBT2_TX_ID_CMD};
    if (int err = c.run(api, 8)) return err;
    r.tx_id_availability = c[1];
    r.cell_id = le16(&c[2]);
    r.network_id = le16(&c[4]);
    r.t2_system_id = le16(&c[6]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBS_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dvbs_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBS_STATUS_CMD, intack};
    if (int err = c.run(api, 10)) return err;
    decode_common(r, c);
    r.constellation = bits(c[8], 0, 6);
    r.sp_inv = bit(c[8], 6);
    r.code_rate = bits(c[9], 0, 4);
    r.AFC_FREQ = satellite_afc(api, r.AFC_FREQ, 2);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBS2_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dvbs2_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBS2_STATUS_CMD, intack};
    if (int err = c.run(api, 13)) return err;
    decode_common(r, c);
    r.constellation = bits(c[8], 0, 6);
    r.sp_inv = bit(c[8], 6);
    r.pilots = bit(c[8], 7);
    r.code_rate = bits(c[9], 0, 5);
    r.roll_off = bits(c[10], 0, 3);
    r.ccm_vcm = bit(c[10], 3);
    r.sis_mis = bit(c[10], 4);
    r.stream_type = bits(c[10], 5, 2);
    r.num_is = c[11];
    r.isi_id = c[12];
    r.AFC_FREQ = satellite_afc(api, r.AFC_FREQ, 2000);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DD_CBER(Si2183_L1_Context* api, uint8_t rst) {
    return error_rate(api, api->rsp.dd_cber, Si2183_DD_CBER_CMD, rst);
}
int Si2183_L1_DD_BER(Si2183_L1_Context* api, uint8_t rst) {
    return error_rate(api, api->rsp.dd_ber, Si2183_DD_BER_CMD, rst);
}
int Si2183_L1_DD_PER(Si2183_L1_Context* api, uint8_t rst) {
    return error_rate(api, api->rsp.dd_per, Si2183_DD_PER_CMD, rst);
}
int Si2183_L1_DD_FER(Si2183_L1_Context* api, uint8_t rst) {
    return error_rate(api, api->rsp.dd_fer, Si2183_DD_FER_CMD, rst);
}

int Si2183_L1_DD_UNCOR(Si2183_L1_Context* api, uint8_t rst) {
    auto& r = api->rsp.dd_uncor;
    r.STATUS = &api->status;
    if (over(rst, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DD_UNCOR_CMD, rst};
    if (int err = c.run(api, 3)) return err;
    r.uncor_lsb = c[1];
    r.uncor_msb = c[2];
    return SI2183_NO_ERROR;
}

int Si2183_L1_DD_RESTART(Si2183_L1_Context* api) {
    api->rsp.dd_restart.STATUS = &api->status;
    return command{Si2183_DD_RESTART_CMD}.run(api, 1, 10);
}

int Si2183_L1_DD_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dd_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DD_STATUS_CMD, intack};
    if (int err = c.run(api, 8)) return err;
    r.PCLINT = bit(c[1], 1);
    r.DLINT = bit(c[1], 2);
    r.BERINT = bit(c[1], 3);
    r.UNCORINT = bit(c[1], 4);
    r.RSQINT_BIT5 = bit(c[1], 5);
    r.RSQINT_BIT6 = bit(c[1], 6);
    r.RSQINT_BIT7 = bit(c[1], 7);
    r.PCL = bit(c[2], 1);
    r.DL = bit(c[2], 2);
    r.BER = bit(c[2], 3);
    r.UNCOR = bit(c[2], 4);
    r.RSQSTAT_BIT5 = bit(c[2], 5);
    r.RSQSTAT_BIT6 = bit(c[2], 6);
    r.RSQSTAT_BIT7 = bit(c[2], 7);
    r.modulation = bits(c[3], 0, 4);
    r.ts_bit_rate = le16(&c[4]);
    r.ts_clk_freq = le16(&c[6]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DD_MP_DEFAULTS(Si2183_L1_Context* api, uint8_t mp_a_mode, uint8_t mp_b_mode, uint8_t mp_c_mode,
                             uint8_t mp_d_mode) {
    auto& r = api->rsp.dd_mp_defaults;
    r.STATUS = &api->status;
    if (over(mp_a_mode, 3) || over(mp_b_mode, 3) || over(mp_c_mode, 3) || over(mp_d_mode, 3))
        return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DD_MP_DEFAULTS_CMD, mp_a_mode, mp_b_mode, mp_c_mode, mp_d_mode};
    if (int err = c.run(api, 5)) return err;
    r.mp_a_mode = bits(c[1], 0, 7);
    r.mp_b_mode = bits(c[2], 0, 7);
    r.mp_c_mode = bits(c[3], 0, 7);
    r.mp_d_mode = bits(c[4], 0, 7);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DD_EXT_AGC_TER(Si2183_L1_Context* api, uint8_t agc_1_mode, uint8_t agc_1_inv,
                             uint8_t agc_2_mode, uint8_t agc_2_inv, uint8_t agc_1_kloop, uint8_t agc_2_kloop,
                             uint8_t agc_1_min, uint8_t agc_2_min) {
    return ext_agc(
        api, api->rsp.dd_ext_agc_ter, Si2183_DD_EXT_AGC_TER_CMD,
        {agc_1_mode, agc_1_inv, agc_2_mode, agc_2_inv, agc_1_kloop, agc_2_kloop, agc_1_min, agc_2_min});
}

int Si2183_L1_DD_EXT_AGC_SAT(Si2183_L1_Context* api, uint8_t agc_1_mode, uint8_t agc_1_inv,
                             uint8_t agc_2_mode, uint8_t agc_2_inv, uint8_t agc_1_kloop, uint8_t agc_2_kloop,
                             uint8_t agc_1_min, uint8_t agc_2_min) {
    return ext_agc(
        api, api->rsp.dd_ext_agc_sat, Si2183_DD_EXT_AGC_SAT_CMD,
        {agc_1_mode, agc_1_inv, agc_2_mode, agc_2_inv, agc_1_kloop, agc_2_kloop, agc_1_min, agc_2_min});
}

int Si2183_L1_DD_SSI_SQI(Si2183_L1_Context* api, int8_t tuner_rssi) {
    auto& r = api->rsp.dd_ssi_sqi;
    r.STATUS = &api->status;
    command c{Si2183_DD_SSI_SQI_CMD, static_cast<uint8_t>(tuner_rssi)};
    if (int err = c.run(api, 3)) return err;
    r.ssi = static_cast<int8_t>(c[1]);
    r.sqi = static_cast<int8_t>(c[2]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DD_DISEQC_SEND(Si2183_L1_Context* api, uint8_t enable, uint8_t cont_tone, uint8_t tone_burst,
                             uint8_t burst_sel, uint8_t end_seq, uint8_t msg_length, uint8_t msg_byte1,
                             uint8_t msg_byte2, uint8_t msg_byte3, uint8_t msg_byte4, uint8_t msg_byte5,
                             uint8_t msg_byte6) {
    api->rsp.dd_diseqc_send.STATUS = &api->status;
    // The command carries six message bytes, so a length of 7 is refused.
    if (over(enable, 1) || over(cont_tone, 1) || over(tone_burst, 1) || over(burst_sel, 1) ||
        over(end_seq, 1) || over(msg_length, 6))
        return SI2183_ERR_OUT_OF_RANGE;
    uint8_t flags =
        u8(enable | cont_tone << 1 | tone_burst << 2 | burst_sel << 3 | end_seq << 4 | msg_length << 5);
    return command{
        Si2183_DD_DISEQC_SEND_CMD, flags, msg_byte1, msg_byte2, msg_byte3, msg_byte4, msg_byte5, msg_byte6}
        .run(api, 1);
}

int Si2183_L1_DD_DISEQC_STATUS(Si2183_L1_Context* api, uint8_t listen) {
    auto& r = api->rsp.dd_diseqc_status;
    r.STATUS = &api->status;
    if (over(listen, 2)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DD_DISEQC_STATUS_CMD, listen};
    if (int err = c.run(api, 5)) return err;
    r.bus_state = bit(c[1], 0);
    r.reply_status = bits(c[1], 1, 2);
    r.reply_length = bits(c[1], 3, 2);
    r.reply_toggle = bit(c[1], 5);
    r.end_of_reply = bit(c[1], 6);
    r.diseqc_mode = bit(c[1], 7);
    r.reply_byte1 = c[2];
    r.reply_byte2 = c[3];
    r.reply_byte3 = c[4];
    return SI2183_NO_ERROR;
}

int Si2183_L1_DD_SET_REG(Si2183_L1_Context* api, uint8_t reg_code_lsb, uint8_t reg_code_mid,
                         uint8_t reg_code_msb, uint32_t value) {
    api->rsp.dd_set_reg.STATUS = &api->status;
    command c{Si2183_DD_SET_REG_CMD, reg_code_lsb, reg_code_mid, reg_code_msb, 0, 0, 0, 0};
    put32(&c.bytes[4], value);
    return c.run(api, 1);
}

int Si2183_L1_DD_GET_REG(Si2183_L1_Context* api, uint8_t reg_code_lsb, uint8_t reg_code_mid,
                         uint8_t reg_code_msb) {
    auto& r = api->rsp.dd_get_reg;
    r.STATUS = &api->status;
    command c{Si2183_DD_GET_REG_CMD, reg_code_lsb, reg_code_mid, reg_code_msb};
    if (int err = c.run(api, 5)) return err;
    r.data1 = c[1];
    r.data2 = c[2];
    r.data3 = c[3];
    r.data4 = c[4];
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBC_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dvbc_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBC_STATUS_CMD, intack};
    if (int err = c.run(api, 9)) return err;
    decode_common(r, c);
    r.NOTDVBCINT = bit(c[1], 5);
    r.NOTDVBC = bit(c[2], 5);
    r.constellation = bits(c[8], 0, 6);
    r.sp_inv = bit(c[8], 6);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBC2_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dvbc2_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBC2_STATUS_CMD, intack};
    if (int err = c.run(api, 16)) return err;
    decode_common(r, c);
    r.NOTDVBC2INT = bit(c[1], 5);
    r.REQINT = bit(c[1], 6);
    r.WARNINGINT = bit(c[1], 7);
    r.NOTDVBC2 = bit(c[2], 5);
    r.REQ = bit(c[2], 6);
    r.WARNING = bit(c[2], 7);
    r.c2_status = bits(c[8], 0, 3);
    r.constellation = bits(c[8], 3, 4);
    r.sp_inv = bit(c[8], 7);
    r.code_rate = bits(c[9], 0, 4);
    r.guard_int = bits(c[9], 4, 3);
    r.ds_id = c[10];
    r.plp_id = c[11];
    r.rf_freq = le32(&c[12]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBC2_CTRL(Si2183_L1_Context* api, uint8_t action, uint32_t tuned_rf_freq) {
    return ctrl_command(api, api->rsp.dvbc2_ctrl, Si2183_DVBC2_CTRL_CMD, action, tuned_rf_freq);
}

int Si2183_L1_DVBC2_DS_PLP_SELECT(Si2183_L1_Context* api, uint8_t plp_id, uint8_t id_sel_mode,
                                  uint8_t ds_id) {
    api->rsp.dvbc2_ds_plp_select.STATUS = &api->status;
    if (over(id_sel_mode, 1)) return SI2183_ERR_OUT_OF_RANGE;
    return command{Si2183_DVBC2_DS_PLP_SELECT_CMD, plp_id, id_sel_mode, ds_id}.run(api, 1);
}

int Si2183_L1_DVBC2_DS_INFO(Si2183_L1_Context* api, uint8_t ds_index_or_id, uint8_t ds_select_index_or_id) {
    auto& r = api->rsp.dvbc2_ds_info;
    r.STATUS = &api->status;
    if (over(ds_select_index_or_id, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBC2_DS_INFO_CMD, ds_index_or_id, ds_select_index_or_id};
    if (int err = c.run(api, 8)) return err;
    r.ds_id = c[1];
    r.dslice_num_plp = c[2];
    r.reserved_2 = c[3];
    r.dslice_tune_pos_hz = le32(&c[4]);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBC2_SYS_INFO(Si2183_L1_Context* api) {
    auto& r = api->rsp.dvbc2_sys_info;
    r.STATUS = &api->status;
    command c{Si2183_DVBC2_SYS_INFO_CMD};
    if (int err = c.run(api, 16)) return err;
    r.num_dslice = c[1];
    r.network_id = le16(&c[2]);
    r.c2_bandwidth_hz = le32(&c[4]);
    r.start_frequency_hz = le32(&c[8]);
    r.c2_system_id = le16(&c[12]);
    r.reserved_1 = c[14];
    r.reserved_2 = bits(c[15], 0, 3);
    r.c2_version = bits(c[15], 3, 4);
    r.ews = bit(c[15], 7);
    return SI2183_NO_ERROR;
}

int Si2183_L1_MCNS_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.mcns_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_MCNS_STATUS_CMD, intack};
    if (int err = c.run(api, 10)) return err;
    decode_common(r, c);
    r.constellation = bits(c[8], 0, 6);
    r.sp_inv = bit(c[8], 6);
    r.interleaving = bits(c[9], 0, 4);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBT_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.dvbt_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_DVBT_STATUS_CMD, intack};
    if (int err = c.run(api, 13)) return err;
    decode_common(r, c);
    r.NOTDVBTINT = bit(c[1], 5);
    r.NOTDVBT = bit(c[2], 5);
    r.constellation = bits(c[8], 0, 6);
    r.sp_inv = bit(c[8], 6);
    r.rate_hp = bits(c[9], 0, 4);
    r.rate_lp = bits(c[9], 4, 4);
    r.fft_mode = bits(c[10], 0, 4);
    r.guard_int = bits(c[10], 4, 3);
    r.hierarchy = bits(c[11], 0, 3);
    r.tps_length = bits(c[12], 0, 7);
    return SI2183_NO_ERROR;
}

int Si2183_L1_DVBT_TPS_EXTRA(Si2183_L1_Context* api) {
    auto& r = api->rsp.dvbt_tps_extra;
    r.STATUS = &api->status;
    command c{Si2183_DVBT_TPS_EXTRA_CMD};
    if (int err = c.run(api, 6)) return err;
    r.lptimeslice = bit(c[1], 0);
    r.hptimeslice = bit(c[1], 1);
    r.lpmpefec = bit(c[1], 2);
    r.hpmpefec = bit(c[1], 3);
    r.dvbhinter = bit(c[1], 4);
    r.cell_id = static_cast<int16_t>(le16(&c[2]));
    r.tps_res1 = bits(c[4], 0, 4);
    r.tps_res2 = bits(c[4], 4, 4);
    r.tps_res3 = bits(c[5], 0, 4);
    r.tps_res4 = bits(c[5], 4, 4);
    return SI2183_NO_ERROR;
}

int Si2183_L1_ISDBT_STATUS(Si2183_L1_Context* api, uint8_t intack) {
    auto& r = api->rsp.isdbt_status;
    r.STATUS = &api->status;
    if (over(intack, 1)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_ISDBT_STATUS_CMD, intack};
    if (int err = c.run(api, 14)) return err;
    decode_common(r, c);
    r.NOTISDBTINT = bit(c[1], 5);
    r.EWBSINT = bit(c[1], 7);
    r.NOTISDBT = bit(c[2], 5);
    r.EWBS = bit(c[2], 7);
    r.fft_mode = bits(c[8], 0, 4);
    r.guard_int = bits(c[8], 4, 3);
    r.sp_inv = bit(c[8], 7);
    r.nb_seg_a = bits(c[9], 0, 4);
    r.nb_seg_b = bits(c[9], 4, 4);
    r.nb_seg_c = bits(c[10], 0, 4);
    r.partial_flag = bit(c[10], 4);
    r.system_id = bits(c[10], 5, 2);
    r.reserved_1 = bits(c[11], 0, 4);
    r.phase_shift_corr = bits(c[11], 4, 3);
    r.emergency_flag = bit(c[11], 7);
    r.reserved_2 = c[12];
    r.dl_c = bit(c[13], 0);
    r.dl_b = bit(c[13], 1);
    r.dl_a = bit(c[13], 2);
    return SI2183_NO_ERROR;
}

int Si2183_L1_ISDBT_LAYER_INFO(Si2183_L1_Context* api, uint8_t layer_index) {
    auto& r = api->rsp.isdbt_layer_info;
    r.STATUS = &api->status;
    if (over(layer_index, 2)) return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_ISDBT_LAYER_INFO_CMD, layer_index};
    if (int err = c.run(api, 3)) return err;
    r.constellation = bits(c[1], 0, 4);
    r.code_rate = bits(c[1], 4, 3);
    r.il = bits(c[2], 0, 3);
    r.nb_seg = bits(c[2], 3, 4);
    return SI2183_NO_ERROR;
}

int Si2183_L1_POWER_UP(Si2183_L1_Context* api, uint8_t subcode, uint8_t reset, uint8_t clock_mode,
                       uint8_t en_xout, uint8_t reserved5, uint8_t addr_mode, uint8_t reserved5_bit5,
                       uint8_t func, uint8_t clock_freq, uint8_t ctsien, uint8_t wake_up) {
    api->rsp.power_up.STATUS = &api->status;
    if (subcode != Si2183_POWER_UP_SUBCODE || reset < 1 || reset > 8 || clock_mode != 15 || en_xout != 0 ||
        reserved5 != 0 || over(addr_mode, 1) || reserved5_bit5 != 1 || over(func, 1) || over(clock_freq, 4) ||
        over(ctsien, 1) || wake_up != 1)
        return SI2183_ERR_OUT_OF_RANGE;
    command c{Si2183_SUBCODE_CMD,
              subcode,
              reset,
              clock_mode,
              en_xout,
              u8(reserved5 | addr_mode << 4 | reserved5_bit5 << 5),
              u8(func | clock_freq << 4 | ctsien << 7),
              wake_up};
    // Only a full reset answers; a wake-up from power-down is not polled.
    int err = c.run(api, reset == 1 ? 1 : 0);
    system_wait(10);
    return err;
}

int Si2183_L1_I2C_PASSTHROUGH(Si2183_L1_Context* api, uint8_t subcode, uint8_t i2c_passthru,
                              uint8_t reserved) {
    if (subcode != Si2183_I2C_PASSTHROUGH_SUBCODE || over(i2c_passthru, 1) || reserved != 0)
        return SI2183_ERR_OUT_OF_RANGE;
    return command{Si2183_SUBCODE_CMD, subcode, u8(i2c_passthru | reserved << 1)}.run(api, 0);
}

int Si2183_L1_START_CLK(Si2183_L1_Context* api, uint8_t subcode, uint8_t reserved1, uint8_t tune_cap,
                        uint8_t reserved2, uint16_t clk_mode, uint8_t reserved4, uint8_t reserved5,
                        uint8_t reserved6) {
    if (subcode != Si2183_START_CLK_SUBCODE || reserved1 != 0 || over(tune_cap, 15) || reserved2 != 0 ||
        clk_mode < 575 || clk_mode > 3328 || reserved4 != 22 || reserved5 != 0 || reserved6 != 0)
        return SI2183_ERR_OUT_OF_RANGE;
    return command{Si2183_SUBCODE_CMD, subcode,           reserved1, u8(tune_cap | reserved2 << 4),
                   u8(clk_mode),       u8(clk_mode >> 8), reserved4, reserved5,
                   reserved6,          reserved6,         reserved6, reserved6,
                   reserved6}
        .run(api, 0);
}

// ---- dispatcher ----------------------------------------------------------------------------------

int Si2183_L1_RunCommandCode(Si2183_L1_Context* api, uint32_t code) {
    struct entry {
        uint32_t code;
        int (*run)(Si2183_L1_Context*);
    };
    static const entry kCommands[] = {
        {Si2183_CONFIG_PINS_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.config_pins;
             return Si2183_L1_CONFIG_PINS(c, a.gpio0_mode, a.gpio0_read, a.gpio1_mode, a.gpio1_read);
         }},
        {Si2183_DVBT2_FEF_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.dvbt2_fef;
             return Si2183_L1_DVBT2_FEF(c, a.fef_tuner_flag, a.fef_tuner_flag_inv);
         }},
        {Si2183_DD_MP_DEFAULTS_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.dd_mp_defaults;
             return Si2183_L1_DD_MP_DEFAULTS(c, a.mp_a_mode, a.mp_b_mode, a.mp_c_mode, a.mp_d_mode);
         }},
        {Si2183_DD_EXT_AGC_TER_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.dd_ext_agc_ter;
             return Si2183_L1_DD_EXT_AGC_TER(c, a.agc_1_mode, a.agc_1_inv, a.agc_2_mode, a.agc_2_inv,
                                             a.agc_1_kloop, a.agc_2_kloop, a.agc_1_min, a.agc_2_min);
         }},
        {Si2183_DD_EXT_AGC_SAT_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.dd_ext_agc_sat;
             return Si2183_L1_DD_EXT_AGC_SAT(c, a.agc_1_mode, a.agc_1_inv, a.agc_2_mode, a.agc_2_inv,
                                             a.agc_1_kloop, a.agc_2_kloop, a.agc_1_min, a.agc_2_min);
         }},
        {Si2183_I2C_PASSTHROUGH_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.i2c_passthrough;
             return Si2183_L1_I2C_PASSTHROUGH(c, a.subcode, a.i2c_passthru, a.reserved);
         }},
        {Si2183_POWER_UP_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.power_up;
             return Si2183_L1_POWER_UP(c, a.subcode, a.reset, a.clock_mode, a.en_xout, a.reserved5,
                                       a.addr_mode, a.reserved5_bit5, a.func, a.clock_freq, a.ctsien,
                                       a.wake_up);
         }},
        {Si2183_START_CLK_CMD_CODE,
         [](Si2183_L1_Context* c) {
             const auto& a = c->cmd.start_clk;
             return Si2183_L1_START_CLK(c, a.subcode, a.reserved1, a.tune_cap, a.reserved2, a.clk_mode,
                                        a.reserved4, a.reserved5, a.reserved6);
         }},
    };
    for (const auto& e : kCommands)
        if (e.code == code) return e.run(api);
    return SI2183_NO_ERROR;
}
