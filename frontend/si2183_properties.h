// si2183_properties: the demodulator's 16-bit properties, their fields, defaults and packing.
#pragma once

#include <cstdint>

// Property codes.
enum : uint16_t {
    Si2183_SCAN_TER_CONFIG_PROP = 0x0301,
    Si2183_SCAN_SAT_CONFIG_PROP = 0x0302,
    Si2183_SCAN_FMIN_PROP = 0x0303,
    Si2183_SCAN_FMAX_PROP = 0x0304,
    Si2183_SCAN_SYMB_RATE_MIN_PROP = 0x0305,
    Si2183_SCAN_SYMB_RATE_MAX_PROP = 0x0306,
    Si2183_SCAN_INT_SENSE_PROP = 0x0307,
    Si2183_SCAN_IEN_PROP = 0x0308,
    Si2183_SCAN_SAT_UNICABLE_BW_PROP = 0x0309,
    Si2183_SCAN_SAT_UNICABLE_MIN_TUNE_STEP_PROP = 0x030A,
    Si2183_MASTER_IEN_PROP = 0x0401,
    Si2183_DD_TS_MODE_PROP = 0x1001,
    Si2183_DD_CBER_RESOL_PROP = 0x1002,
    Si2183_DD_BER_RESOL_PROP = 0x1003,
    Si2183_DD_PER_RESOL_PROP = 0x1004,
    Si2183_DD_RSQ_BER_THRESHOLD_PROP = 0x1005,
    Si2183_DD_IEN_PROP = 0x1006,
    Si2183_DD_INT_SENSE_PROP = 0x1007,
    Si2183_DD_TS_SETUP_SER_PROP = 0x1008,
    Si2183_DD_TS_SETUP_PAR_PROP = 0x1009,
    Si2183_DD_MODE_PROP = 0x100A,
    Si2183_DD_IF_INPUT_FREQ_PROP = 0x100B,
    Si2183_DD_FER_RESOL_PROP = 0x100C,
    Si2183_DD_TS_FREQ_PROP = 0x100D,
    Si2183_DD_DISEQC_FREQ_PROP = 0x100E,
    Si2183_DD_SSI_SQI_PARAM_PROP = 0x100F,
    Si2183_DD_DISEQC_PARAM_PROP = 0x1010,
    Si2183_DD_TS_SERIAL_DIFF_PROP = 0x1012,
    Si2183_DD_TS_SLR_SERIAL_PROP = 0x1014,
    Si2183_DD_SEC_TS_SETUP_PAR_PROP = 0x1015,
    Si2183_DD_SEC_TS_SETUP_SER_PROP = 0x1016,
    Si2183_DD_SEC_TS_SLR_SERIAL_PROP = 0x1017,
    Si2183_DD_SEC_TS_SERIAL_DIFF_PROP = 0x1018,
    Si2183_DD_TS_FREQ_MAX_PROP = 0x1019,
    Si2183_DVBC_CONSTELLATION_PROP = 0x1101,
    Si2183_DVBC_SYMBOL_RATE_PROP = 0x1102,
    Si2183_DVBC_AFC_RANGE_PROP = 0x1103,
    Si2183_DVBC_ADC_CREST_FACTOR_PROP = 0x1104,
    Si2183_DVBT_HIERARCHY_PROP = 0x1201,
    Si2183_DVBT_AFC_RANGE_PROP = 0x1202,
    Si2183_DVBT_ADC_CREST_FACTOR_PROP = 0x1203,
    Si2183_DVBT2_AFC_RANGE_PROP = 0x1301,
    Si2183_DVBT2_FEF_TUNER_PROP = 0x1302,
    Si2183_DVBT2_ADC_CREST_FACTOR_PROP = 0x1303,
    Si2183_DVBT2_MODE_PROP = 0x1304,
    Si2183_DVBS2_SYMBOL_RATE_PROP = 0x1401,
    Si2183_DVBS2_AFC_RANGE_PROP = 0x1402,
    Si2183_DVBS2_ADC_CREST_FACTOR_PROP = 0x1403,
    Si2183_DVBS_SYMBOL_RATE_PROP = 0x1501,
    Si2183_DVBS_AFC_RANGE_PROP = 0x1502,
    Si2183_DVBS_ADC_CREST_FACTOR_PROP = 0x1503,
    Si2183_MCNS_CONSTELLATION_PROP = 0x1601,
    Si2183_MCNS_SYMBOL_RATE_PROP = 0x1602,
    Si2183_MCNS_AFC_RANGE_PROP = 0x1603,
    Si2183_MCNS_ADC_CREST_FACTOR_PROP = 0x1604,
    Si2183_DVBC2_AFC_RANGE_PROP = 0x1701,
    Si2183_DVBC2_ADC_CREST_FACTOR_PROP = 0x1702,
    Si2183_ISDBT_AFC_RANGE_PROP = 0x1801,
    Si2183_ISDBT_ADC_CREST_FACTOR_PROP = 0x1802,
    Si2183_ISDBT_MODE_PROP = 0x1803,
    Si2183_ISDBT_AC_SELECT_PROP = 0x1804,
};

// DD_MODE modulation codes.
enum : uint16_t {
    Si2183_DD_MODE_MCNS = 1,
    Si2183_DD_MODE_DVBT = 2,
    Si2183_DD_MODE_DVBC = 3,
    Si2183_DD_MODE_ISDBT = 4,
    Si2183_DD_MODE_DVBT2 = 7,
    Si2183_DD_MODE_DVBS = 8,
    Si2183_DD_MODE_DVBS2 = 9,
    Si2183_DD_MODE_DSS = 10,
    Si2183_DD_MODE_DVBC2 = 11,
    Si2183_DD_MODE_AUTO_DETECT = 15,
    Si2183_DD_MODE_SLEEP = 50,
};
// DD_MODE auto-detect codes.
enum : uint16_t {
    Si2183_DD_AUTO_DETECT_NONE = 0,
    Si2183_DD_AUTO_DETECT_T_T2 = 1,
    Si2183_DD_AUTO_DETECT_S_S2 = 2,
    Si2183_DD_AUTO_DETECT_S_S2_DSS = 3,
};

// One group of fields per property; every field is an unsigned bit field of the property's word.
struct Si2183_value16 {
    uint16_t value;
};
struct Si2183_resolution {
    uint16_t exp, mant;
};
struct Si2183_ts_setup {  // DD_TS_SETUP_SER / DD_TS_SETUP_PAR
    uint16_t ts_data_strength, ts_data_shape, ts_clk_strength, ts_clk_shape, ts_clk_invert;
    uint16_t ts_sync_duration, ts_byte_order;  // serial only
    uint16_t ts_clk_shift;                     // parallel only
};
struct Si2183_sec_ts_setup {
    uint16_t ts_data_strength, ts_data_shape, ts_clk_strength, ts_clk_shape;
};
struct Si2183_ts_serial_diff {
    uint16_t ts_data1_strength, ts_data1_shape, ts_data2_strength, ts_data2_shape, ts_clkb_on_data1,
        ts_data0b_on_data2;
};
struct Si2183_ts_slr_serial {
    uint16_t ts_data_slr, ts_data_slr_on, ts_data1_slr, ts_data1_slr_on, ts_data2_slr, ts_data2_slr_on,
        ts_clk_slr, ts_clk_slr_on;
};

struct Si2183_PropertyRecord {
    struct {
        uint16_t mode, analog_bw, search_analog, reserved;
    } scan_ter_config;
    struct {
        uint16_t analog_detect, reserved1, reserved2, reserved;
    } scan_sat_config;
    Si2183_value16 scan_fmin, scan_fmax, scan_symb_rate_min, scan_symb_rate_max;
    struct {
        uint16_t BUZNEGEN, REQNEGEN, BUZPOSEN, REQPOSEN;
    } scan_int_sense;
    struct {
        uint16_t BUZIEN, REQIEN;
    } scan_ien;
    Si2183_value16 scan_sat_unicable_bw, scan_sat_unicable_min_tune_step;
    struct {
        uint16_t DDIEN, SCANIEN, ERRIEN, CTSIEN;
    } master_ien;
    struct {
        uint16_t mode, clock, clk_gapped_en, ts_err_polarity, special, ts_freq_resolution,
            serial_pin_selection;
    } dd_ts_mode;
    Si2183_resolution dd_cber_resol, dd_ber_resol, dd_per_resol, dd_rsq_ber_threshold;
    struct {
        uint16_t ien_bit0, ien_bit1, ien_bit2, ien_bit3, ien_bit4, ien_bit5, ien_bit6, ien_bit7;
    } dd_ien;
    struct {
        uint16_t neg_en, pos_en;  // eight edge bits each
    } dd_int_sense;
    Si2183_ts_setup dd_ts_setup_ser, dd_ts_setup_par;
    struct {
        uint16_t bw, modulation, invert_spectrum, auto_detect;
    } dd_mode;
    Si2183_value16 dd_if_input_freq;  // kHz
    Si2183_resolution dd_fer_resol;
    Si2183_value16 dd_ts_freq;      // 10 kHz
    Si2183_value16 dd_diseqc_freq;  // Hz
    struct {
        uint16_t sqi_average;
    } dd_ssi_sqi_param;
    struct {
        uint16_t sequence_mode, input_pin;
    } dd_diseqc_param;
    Si2183_ts_serial_diff dd_ts_serial_diff;
    Si2183_ts_slr_serial dd_ts_slr_serial;
    Si2183_sec_ts_setup dd_sec_ts_setup_par, dd_sec_ts_setup_ser;
    Si2183_ts_slr_serial dd_sec_ts_slr_serial;
    Si2183_ts_serial_diff dd_sec_ts_serial_diff;
    Si2183_value16 dd_ts_freq_max;  // 10 kHz
    Si2183_value16 dvbc_constellation, dvbc_symbol_rate, dvbc_afc_range, dvbc_adc_crest_factor;
    struct {
        uint16_t stream;
    } dvbt_hierarchy;
    Si2183_value16 dvbt_afc_range, dvbt_adc_crest_factor;
    Si2183_value16 dvbt2_afc_range;
    struct {
        uint16_t tuner_delay, fef_freeze_time, fef_unfreeze_time;
    } dvbt2_fef_tuner;
    Si2183_value16 dvbt2_adc_crest_factor;
    struct {
        uint16_t lock_mode;
    } dvbt2_mode;
    Si2183_value16 dvbs2_symbol_rate, dvbs2_afc_range, dvbs2_adc_crest_factor;
    Si2183_value16 dvbs_symbol_rate, dvbs_afc_range, dvbs_adc_crest_factor;
    Si2183_value16 mcns_constellation, mcns_symbol_rate, mcns_afc_range, mcns_adc_crest_factor;
    Si2183_value16 dvbc2_afc_range, dvbc2_adc_crest_factor;
    Si2183_value16 isdbt_afc_range, isdbt_adc_crest_factor;
    struct {
        uint16_t layer_mon, dl_config, tradeoff;
    } isdbt_mode;
    struct {
        uint16_t seg_sel, filtering;
    } isdbt_ac_select;
};

// Writes the program's defaults into a property record. Caller's thread.
void Si2183_L1_DefaultProperties(Si2183_PropertyRecord* prop);
// Writes the chip's own values after a boot into a (shadow) record. Caller's thread.
void Si2183_L1_ShadowDefaults(Si2183_PropertyRecord* prop);
// Packs one property into its word; 0, or 241 for an unknown code (nothing written). Any thread.
int Si2183_L1_PropertyToWord(const Si2183_PropertyRecord* prop, uint16_t code, uint16_t* word);
// Unpacks a word into one property's fields; 0, or 241 for an unknown code. Any thread.
int Si2183_L1_WordToProperty(Si2183_PropertyRecord* prop, uint16_t code, uint16_t word);
// The property's name ("DD_MODE"), or nullptr for an unknown code. Any thread.
const char* Si2183_L1_PropertyName(uint16_t code);
// Every property code, in the order of the table. Any thread.
int Si2183_L1_PropertyCodes(const uint16_t** codes);
