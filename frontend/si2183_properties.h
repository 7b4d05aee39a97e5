// si2183_properties: the demodulator's 16-bit properties, their fields, defaults and packing.
#pragma once

#include <cstdint>

#include "platform/si2183_commands.h"  // the property codes and the DD_MODE codes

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
