// si2183_l1: the demodulator's host commands (write a command, poll the status byte for CTS, read
// and decode the reply), its property writes, and its boot with the firmware patch.
//
// Every command operation takes the command mutex from the write of its command until its reply has
// been read; it is not held across commands, so a caller that needs a sequence (boot, seek)
// serialises it itself. Lock order: the LNB mutex, then a tuner mutex, then si2183_cmd_mutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "frontend/si2183_i2c.h"
#include "frontend/si2183_properties.h"
#include "platform/si2183_commands.h"  // the opcodes, subcodes and status bits

// Error codes of the demodulator layers (texts from Si2183_L1_ErrorText).
enum si2183_error : int {
    SI2183_NO_ERROR = 0,
    SI2183_ERR_OUT_OF_RANGE = 1,
    SI2183_ERR_CONTEXT = 2,
    SI2183_ERR_SEND = 3,
    SI2183_ERR_CTS_TIMEOUT = 4,
    SI2183_ERR_STATUS = 5,
    SI2183_ERR_POLL_CTS = 6,
    SI2183_ERR_POLL_RESPONSE = 7,
    SI2183_ERR_FIRMWARE = 8,
    SI2183_ERR_BOOTBLOCK = 9,
    SI2183_ERR_START_FIRMWARE = 10,
    SI2183_ERR_SW_RESET = 11,
    SI2183_ERR_INCOMPATIBLE = 12,
    SI2183_ERR_UNKNOWN_COMMAND = 240,
    SI2183_ERR_UNKNOWN_PROPERTY = 241,
};

// Command codes of the dispatcher: (variant << 16) | opcode.
enum si2183_command_code : uint32_t {
    Si2183_CONFIG_PINS_CMD_CODE = 0x10000 | Si2183_CONFIG_PINS_CMD,
    Si2183_DVBT2_FEF_CMD_CODE = 0x10000 | Si2183_DVBT2_FEF_CMD,
    Si2183_DD_MP_DEFAULTS_CMD_CODE = 0x10000 | Si2183_DD_MP_DEFAULTS_CMD,
    Si2183_DD_EXT_AGC_TER_CMD_CODE = 0x10000 | Si2183_DD_EXT_AGC_TER_CMD,
    Si2183_DD_EXT_AGC_SAT_CMD_CODE = 0x10000 | Si2183_DD_EXT_AGC_SAT_CMD,
    Si2183_I2C_PASSTHROUGH_CMD_CODE = 0x20000 | Si2183_SUBCODE_CMD,
    Si2183_POWER_UP_CMD_CODE = 0x30000 | Si2183_SUBCODE_CMD,
    Si2183_START_CLK_CMD_CODE = 0x60000 | Si2183_SUBCODE_CMD,
};
static_assert(Si2183_CONFIG_PINS_CMD_CODE == 0x10012 && Si2183_START_CLK_CMD_CODE == 0x600C0);

// The command mutex, held around every host command exchange.
extern std::mutex si2183_cmd_mutex;

// ---- status byte -------------------------------------------------------------------------------

struct Si2183_Status {
    uint8_t DDINT;    // bit 0: demodulator interrupt pending
    uint8_t SCANINT;  // bit 1: scan interrupt pending
    uint8_t ERR;      // bit 6: the last command failed
    uint8_t CTS;      // bit 7: clear to send
};

// ---- command arguments -------------------------------------------------------------------------

struct Si2183_ext_agc_args {
    uint8_t agc_1_mode, agc_1_inv, agc_2_mode, agc_2_inv, agc_1_kloop, agc_2_kloop, agc_1_min, agc_2_min;
};
struct Si2183_intack_args {
    uint8_t intack;
};
struct Si2183_reset_args {
    uint8_t rst;
};
struct Si2183_ctrl_args {
    uint8_t action;
    uint32_t tuned_rf_freq;
};

struct Si2183_CommandArgs {
    struct {
        uint8_t func, ctsien;
    } exit_bootloader;
    struct {
        uint8_t gpio0_mode, gpio0_read, gpio1_mode, gpio1_read;
    } config_pins;
    struct {
        uint8_t reserved;
        uint16_t prop, data;
    } set_property;
    Si2183_intack_args scan_status;
    Si2183_ctrl_args scan_ctrl;
    Si2183_intack_args dvbt2_status;
    struct {
        uint8_t fef_tuner_flag, fef_tuner_flag_inv;
    } dvbt2_fef;
    struct {
        uint8_t plp_id, plp_id_sel_mode;
    } dvbt2_plp_select;
    Si2183_intack_args dvbs_status, dvbs2_status;
    Si2183_reset_args dd_cber, dd_ber, dd_per, dd_uncor, dd_fer;
    Si2183_intack_args dd_status;
    struct {
        uint8_t mp_a_mode, mp_b_mode, mp_c_mode, mp_d_mode;
    } dd_mp_defaults;
    Si2183_ext_agc_args dd_ext_agc_ter, dd_ext_agc_sat;
    struct {
        int8_t tuner_rssi;
    } dd_ssi_sqi;
    struct {
        uint8_t enable, cont_tone, tone_burst, burst_sel, end_seq, msg_length;
        uint8_t msg[6];
    } dd_diseqc_send;
    struct {
        uint8_t listen;
    } dd_diseqc_status;
    struct {
        uint8_t reg_code_lsb, reg_code_mid, reg_code_msb;
        uint32_t value;
    } dd_set_reg;
    struct {
        uint8_t reg_code_lsb, reg_code_mid, reg_code_msb;
    } dd_get_reg;
    Si2183_intack_args dvbc_status, dvbc2_status;
    Si2183_ctrl_args dvbc2_ctrl;
    struct {
        uint8_t plp_id, id_sel_mode, ds_id;
    } dvbc2_ds_plp_select;
    struct {
        uint8_t ds_index_or_id, ds_select_index_or_id;
    } dvbc2_ds_info;
    Si2183_intack_args mcns_status, dvbt_status, isdbt_status;
    struct {
        uint8_t layer_index;
    } isdbt_layer_info;
    struct {
        uint8_t subcode, reset, clock_mode, en_xout, reserved5, addr_mode, reserved5_bit5, func, clock_freq,
            ctsien, wake_up;
    } power_up;
    struct {
        uint8_t subcode, i2c_passthru, reserved;
    } i2c_passthrough;
    struct {
        uint8_t subcode, reserved1, tune_cap, reserved2;
        uint16_t clk_mode;
        uint8_t reserved4, reserved5, reserved6;
    } start_clk;
};

// ---- decoded replies ---------------------------------------------------------------------------

// The part every standard's status reply begins with.
struct Si2183_status_common {
    uint8_t PCLINT, DLINT, BERINT, UNCORINT;
    uint8_t PCL, DL, BER, UNCOR;
    uint8_t CNR;  // quarter dB
    int16_t AFC_FREQ;
    int16_t TIMING_OFFSET;
};
struct Si2183_status_only {
    Si2183_Status* STATUS;
};
struct Si2183_error_rate_reply {
    Si2183_Status* STATUS;
    uint8_t exp, mant;
};
struct Si2183_ext_agc_reply {
    Si2183_Status* STATUS;
    uint8_t agc_1_level, agc_2_level;
};

struct Si2183_ReplyRecord {
    Si2183_status_only exit_bootloader;
    struct {
        Si2183_Status* STATUS;
        uint8_t chiprev, part, pmajor, pminor, pbuild;
        uint16_t reserved;
        uint32_t serial;
        uint8_t romid, part2_flag;
    } part_info;
    struct {
        Si2183_Status* STATUS;
        uint8_t pn, fwmajor, fwminor;
        uint16_t patch;
        uint8_t cmpmajor, cmpminor, cmpbuild, chiprev, MCM_DIE, rx;
    } get_rev;
    struct {
        Si2183_Status* STATUS;
        uint8_t gpio0_mode, gpio0_state, gpio1_mode, gpio1_state;
    } config_pins;
    struct {
        Si2183_Status* STATUS;
        uint8_t reserved;
        uint16_t data;
    } set_property;
    struct {
        Si2183_Status* STATUS;
        uint8_t BUZINT, REQINT, BUZ, REQ, scan_status;
        uint32_t rf_freq;
        uint16_t symb_rate;
        uint8_t modulation;
    } scan_status;
    Si2183_status_only scan_ctrl;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t NOTDVBT2INT, NOTDVBT2;
        uint8_t constellation, sp_inv, fef, fft_mode, guard_int, bw_ext, num_plp, pilot_pattern, tx_mode,
            rotated, short_frame, t2_mode, code_rate, t2_version, plp_id, plp_type;
    } dvbt2_status;
    struct {
        Si2183_Status* STATUS;
        uint8_t fef_type;
        uint32_t fef_length, fef_repetition;
    } dvbt2_fef;
    Si2183_status_only dvbt2_plp_select;
    struct {
        Si2183_Status* STATUS;
        uint8_t tx_id_availability;
        uint16_t cell_id, network_id, t2_system_id;
    } dvbt2_tx_id;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t constellation, sp_inv, code_rate;
    } dvbs_status;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t constellation, sp_inv, pilots, code_rate, roll_off, ccm_vcm, sis_mis, stream_type, num_is,
            isi_id;
    } dvbs2_status;
    Si2183_error_rate_reply dd_cber, dd_ber, dd_per, dd_fer;
    struct {
        Si2183_Status* STATUS;
        uint8_t uncor_lsb, uncor_msb;
    } dd_uncor;
    Si2183_status_only dd_restart;
    struct {
        Si2183_Status* STATUS;
        uint8_t PCLINT, DLINT, BERINT, UNCORINT, RSQINT_BIT5, RSQINT_BIT6, RSQINT_BIT7;
        uint8_t PCL, DL, BER, UNCOR, RSQSTAT_BIT5, RSQSTAT_BIT6, RSQSTAT_BIT7;
        uint8_t modulation;
        uint16_t ts_bit_rate, ts_clk_freq;
    } dd_status;
    struct {
        Si2183_Status* STATUS;
        uint8_t mp_a_mode, mp_b_mode, mp_c_mode, mp_d_mode;
    } dd_mp_defaults;
    Si2183_ext_agc_reply dd_ext_agc_ter, dd_ext_agc_sat;
    struct {
        Si2183_Status* STATUS;
        int8_t ssi, sqi;
    } dd_ssi_sqi;
    Si2183_status_only dd_diseqc_send;
    struct {
        Si2183_Status* STATUS;
        uint8_t bus_state, reply_status, reply_length, reply_toggle, end_of_reply, diseqc_mode;
        uint8_t reply_byte1, reply_byte2, reply_byte3;
    } dd_diseqc_status;
    Si2183_status_only dd_set_reg;
    struct {
        Si2183_Status* STATUS;
        uint8_t data1, data2, data3, data4;
    } dd_get_reg;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t NOTDVBCINT, NOTDVBC;
        uint8_t constellation, sp_inv;
    } dvbc_status;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t NOTDVBC2INT, REQINT, WARNINGINT, NOTDVBC2, REQ, WARNING;
        uint8_t c2_status, constellation, sp_inv, code_rate, guard_int, ds_id, plp_id;
        uint32_t rf_freq;
    } dvbc2_status;
    Si2183_status_only dvbc2_ctrl;
    Si2183_status_only dvbc2_ds_plp_select;
    struct {
        Si2183_Status* STATUS;
        uint8_t ds_id, dslice_num_plp, reserved_2;
        uint32_t dslice_tune_pos_hz;
    } dvbc2_ds_info;
    struct {
        Si2183_Status* STATUS;
        uint8_t num_dslice;
        uint16_t network_id;
        uint32_t c2_bandwidth_hz, start_frequency_hz;
        uint16_t c2_system_id;
        uint8_t reserved_1, reserved_2, c2_version, ews;
    } dvbc2_sys_info;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t constellation, sp_inv, interleaving;
    } mcns_status;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t NOTDVBTINT, NOTDVBT;
        uint8_t constellation, sp_inv, rate_hp, rate_lp, fft_mode, guard_int, hierarchy, tps_length;
    } dvbt_status;
    struct {
        Si2183_Status* STATUS;
        uint8_t lptimeslice, hptimeslice, lpmpefec, hpmpefec, dvbhinter;
        int16_t cell_id;
        uint8_t tps_res1, tps_res2, tps_res3, tps_res4;
    } dvbt_tps_extra;
    struct : Si2183_status_common {
        Si2183_Status* STATUS;
        uint8_t NOTISDBTINT, EWBSINT, NOTISDBT, EWBS;
        uint8_t fft_mode, guard_int, sp_inv, nb_seg_a, nb_seg_b, nb_seg_c, partial_flag, system_id,
            reserved_1, phase_shift_corr, emergency_flag, reserved_2, dl_c, dl_b, dl_a;
    } isdbt_status;
    struct {
        Si2183_Status* STATUS;
        uint8_t constellation, code_rate, il, nb_seg;
    } isdbt_layer_info;
    Si2183_status_only power_up;
};

// ---- the context -------------------------------------------------------------------------------

enum : uint8_t { Si2183_MEDIA_NONE = 0, Si2183_MEDIA_TER = 1, Si2183_MEDIA_SAT = 2 };
// START_CLK clock-input codes.
enum : uint16_t { Si2183_CLK_XTAL = 575, Si2183_CLK_XTAL_IN = 1536, Si2183_CLK_CLKIO = 3328 };

struct Si2183_L1_Context {
    Si_I2C i2c;
    Si2183_CommandArgs cmd;
    Si2183_ReplyRecord rsp;
    Si2183_Status status;
    Si2183_PropertyRecord prop;
    Si2183_PropertyRecord propShadow;
    // Boot and clock settings.
    uint16_t standard = Si2183_DD_MODE_DVBT;  // current DD_MODE modulation code
    uint8_t media = Si2183_MEDIA_NONE;
    uint8_t tuner_ter_clock_source = 1;
    uint8_t tuner_ter_clock_freq = 16;  // MHz
    uint16_t tuner_ter_clock_input = Si2183_CLK_XTAL;
    uint8_t tuner_sat_clock_source = 2;
    uint8_t tuner_sat_clock_freq = 16;  // MHz
    uint16_t tuner_sat_clock_input = Si2183_CLK_XTAL_IN;
    uint8_t fef_mode = 0;  // 0: no freeze pin
    uint8_t fef_pin = 0;
    uint8_t fef_level = 0;
    uint8_t download_on_change = 1;  // write a property only when it differs from the shadow
    uint8_t firmware_loaded = 0;
    uint32_t firmware_download_ms = 0;
};

// ---- byte-level operations ---------------------------------------------------------------------

// The driver's millisecond clock (process times x 1000 / tick rate; wraps). Any thread.
uint32_t Si2183_L1_ClockMs();
// Sleeps ms milliseconds when it is at least 1; returns the clock. Any thread.
uint32_t Si2183_L1_Wait(uint32_t ms);

// Fresh context: byte layer bound to the address, records cleared and linked, boot settings at their
// start values, START_CLK tune capacitor 12. Start-up thread.
void Si2183_L1_InitContext(Si2183_L1_Context* api, uint32_t address);
// Fills the status record from a status byte; 5 when ERR is set, else 0. Caller's thread.
int Si2183_L1_DecodeStatus(Si2183_L1_Context* api, uint8_t status);
// Polls length bytes until CTS (at most 1000 ms); 0, 4 (time-out), 5 (ERR) or 7 (read failed).
// Call with the command mutex held.
int Si2183_L1_WaitResponse(Si2183_L1_Context* api, int length, uint8_t* buffer);
// Waits for a 1-byte status without sending anything (scan events). Caller's thread.
int Si2183_L1_ReadStatusByte(Si2183_L1_Context* api);
// Writes one firmware patch line and waits for its acknowledge; 0, 8 (write) or 7 (response).
int Si2183_L1_SendFirmwareLine(Si2183_L1_Context* api, int length, const uint8_t* bytes);
// The message of an error code. Any thread.
const char* Si2183_L1_ErrorText(int code);
// DD_GET_REG of one register; its 32-bit value, 0 when the command failed. Caller's thread.
uint32_t Si2183_L1_ReadRegister(Si2183_L1_Context* api, uint8_t lsb, uint8_t mid, uint8_t msb);
// Runs a command by its code with the arguments of the command-args record; 0 for an unknown code.
int Si2183_L1_RunCommandCode(Si2183_L1_Context* api, uint32_t code);

// ---- host commands (an error code each; the reply group is updated only on success) ---------------

int Si2183_L1_EXIT_BOOTLOADER(Si2183_L1_Context* api, uint8_t func, uint8_t ctsien);
int Si2183_L1_PART_INFO(Si2183_L1_Context* api);
int Si2183_L1_GET_REV(Si2183_L1_Context* api);
int Si2183_L1_CONFIG_PINS(Si2183_L1_Context* api, uint8_t gpio0_mode, uint8_t gpio0_read, uint8_t gpio1_mode,
                          uint8_t gpio1_read);
int Si2183_L1_POWER_DOWN(Si2183_L1_Context* api);
int Si2183_L1_SET_PROPERTY(Si2183_L1_Context* api, uint8_t reserved, uint16_t prop, uint16_t data);
int Si2183_L1_SCAN_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_SCAN_CTRL(Si2183_L1_Context* api, uint8_t action, uint32_t tuned_rf_freq);
int Si2183_L1_DVBT2_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DVBT2_FEF(Si2183_L1_Context* api, uint8_t fef_tuner_flag, uint8_t fef_tuner_flag_inv);
int Si2183_L1_DVBT2_PLP_SELECT(Si2183_L1_Context* api, uint8_t plp_id, uint8_t plp_id_sel_mode);
int Si2183_L1_DVBT2_TX_ID(Si2183_L1_Context* api);
int Si2183_L1_DVBS_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DVBS2_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DD_CBER(Si2183_L1_Context* api, uint8_t rst);
int Si2183_L1_DD_BER(Si2183_L1_Context* api, uint8_t rst);
int Si2183_L1_DD_PER(Si2183_L1_Context* api, uint8_t rst);
int Si2183_L1_DD_UNCOR(Si2183_L1_Context* api, uint8_t rst);
int Si2183_L1_DD_RESTART(Si2183_L1_Context* api);
int Si2183_L1_DD_FER(Si2183_L1_Context* api, uint8_t rst);
int Si2183_L1_DD_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DD_MP_DEFAULTS(Si2183_L1_Context* api, uint8_t mp_a_mode, uint8_t mp_b_mode, uint8_t mp_c_mode,
                             uint8_t mp_d_mode);
int Si2183_L1_DD_EXT_AGC_TER(Si2183_L1_Context* api, uint8_t agc_1_mode, uint8_t agc_1_inv,
                             uint8_t agc_2_mode, uint8_t agc_2_inv, uint8_t agc_1_kloop, uint8_t agc_2_kloop,
                             uint8_t agc_1_min, uint8_t agc_2_min);
int Si2183_L1_DD_EXT_AGC_SAT(Si2183_L1_Context* api, uint8_t agc_1_mode, uint8_t agc_1_inv,
                             uint8_t agc_2_mode, uint8_t agc_2_inv, uint8_t agc_1_kloop, uint8_t agc_2_kloop,
                             uint8_t agc_1_min, uint8_t agc_2_min);
int Si2183_L1_DD_SSI_SQI(Si2183_L1_Context* api, int8_t tuner_rssi);
int Si2183_L1_DD_DISEQC_SEND(Si2183_L1_Context* api, uint8_t enable, uint8_t cont_tone, uint8_t tone_burst,
                             uint8_t burst_sel, uint8_t end_seq, uint8_t msg_length, uint8_t msg_byte1,
                             uint8_t msg_byte2, uint8_t msg_byte3, uint8_t msg_byte4, uint8_t msg_byte5,
                             uint8_t msg_byte6);
int Si2183_L1_DD_DISEQC_STATUS(Si2183_L1_Context* api, uint8_t listen);
int Si2183_L1_DD_SET_REG(Si2183_L1_Context* api, uint8_t reg_code_lsb, uint8_t reg_code_mid,
                         uint8_t reg_code_msb, uint32_t value);
int Si2183_L1_DD_GET_REG(Si2183_L1_Context* api, uint8_t reg_code_lsb, uint8_t reg_code_mid,
                         uint8_t reg_code_msb);
int Si2183_L1_DVBC_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DVBC2_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DVBC2_CTRL(Si2183_L1_Context* api, uint8_t action, uint32_t tuned_rf_freq);
int Si2183_L1_DVBC2_DS_PLP_SELECT(Si2183_L1_Context* api, uint8_t plp_id, uint8_t id_sel_mode, uint8_t ds_id);
int Si2183_L1_DVBC2_DS_INFO(Si2183_L1_Context* api, uint8_t ds_index_or_id, uint8_t ds_select_index_or_id);
int Si2183_L1_DVBC2_SYS_INFO(Si2183_L1_Context* api);
int Si2183_L1_MCNS_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DVBT_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_DVBT_TPS_EXTRA(Si2183_L1_Context* api);
int Si2183_L1_ISDBT_STATUS(Si2183_L1_Context* api, uint8_t intack);
int Si2183_L1_ISDBT_LAYER_INFO(Si2183_L1_Context* api, uint8_t layer_index);
int Si2183_L1_POWER_UP(Si2183_L1_Context* api, uint8_t subcode, uint8_t reset, uint8_t clock_mode,
                       uint8_t en_xout, uint8_t reserved5, uint8_t addr_mode, uint8_t reserved5_bit5,
                       uint8_t func, uint8_t clock_freq, uint8_t ctsien, uint8_t wake_up);
int Si2183_L1_I2C_PASSTHROUGH(Si2183_L1_Context* api, uint8_t subcode, uint8_t i2c_passthru,
                              uint8_t reserved);
int Si2183_L1_START_CLK(Si2183_L1_Context* api, uint8_t subcode, uint8_t reserved1, uint8_t tune_cap,
                        uint8_t reserved2, uint16_t clk_mode, uint8_t reserved4, uint8_t reserved5,
                        uint8_t reserved6);

// ---- properties --------------------------------------------------------------------------------

// Packs the user record's property and writes it; an unknown code gives 241. Caller's thread.
int Si2183_L1_SetProperty2(Si2183_L1_Context* api, uint16_t code);
// SET_PROPERTY of a word unless the shadow holds it already; the shadow follows a successful write.
int Si2183_L1_WriteProperty(Si2183_L1_Context* api, uint16_t code, uint16_t word);
// Downloads every property of the user record in the fixed order; always 0. Caller's thread.
int Si2183_L1_WriteAllPropertyGroups(Si2183_L1_Context* api);
// The media (0 none, 1 terrestrial, 2 satellite) of a DD_MODE modulation code. Any thread.
int Si2183_L1_MediaOfMode(Si2183_L1_Context* api, uint16_t modulation);

// ---- boot ----------------------------------------------------------------------------------------

// START_CLK with the clock of the current media, then POWER_UP. Caller's thread.
int Si2183_L1_StartClockPowerUp(Si2183_L1_Context* api);
// Downloads a patch of 8-byte lines / of 17-byte records. Caller's thread.
int Si2183_L1_LoadPatch8(Si2183_L1_Context* api, const uint8_t* lines, int count);
int Si2183_L1_LoadPatch17(Si2183_L1_Context* api, const uint8_t* records, int count);
// Power-up, PART_INFO, the patch that fits the part, firmware start, GET_REV. Caller's thread.
int Si2183_L1_BootWithPatch(Si2183_L1_Context* api);
// Pins, AGC, GPIOs and every property after a boot; always 0. Caller's thread.
int Si2183_L1_ConfigureAfterBoot(Si2183_L1_Context* api);
// BootWithPatch, then ConfigureAfterBoot on success; the boot result. Caller's thread.
int Si2183_L1_BootAndConfigure(Si2183_L1_Context* api);
