// si2183_properties: the property table (code, field layout, program default, chip value) and the
// packing of a property record into 16-bit words and back.
#include "frontend/si2183_properties.h"

#include <array>
#include <cstddef>

#include "frontend/si2183_l1.h"

namespace {

struct property_field {
    uint16_t offset;  // of the uint16_t field inside the record
    uint8_t lsb;
    uint8_t bits;
};

struct property_layout {
    uint16_t code;
    const char* name;
    uint16_t user_default;
    uint16_t chip_value;
    std::array<property_field, 8> fields;
    uint8_t field_count;
};

#define F(member, lsb, bits)                               \
    property_field {                                       \
        offsetof(Si2183_PropertyRecord, member), lsb, bits \
    }
#define P(code, name, user, chip, ...)                                        \
    property_layout {                                                         \
        code, name, user, chip, {__VA_ARGS__}, std::array{__VA_ARGS__}.size() \
    }
#define TS_SETUP_SER(m)                                                                    \
    F(m.ts_data_strength, 0, 4), F(m.ts_data_shape, 4, 2), F(m.ts_clk_strength, 6, 4),     \
        F(m.ts_clk_shape, 10, 2), F(m.ts_clk_invert, 12, 1), F(m.ts_sync_duration, 13, 1), \
        F(m.ts_byte_order, 14, 1)
#define TS_SETUP_PAR(m)                                                                \
    F(m.ts_data_strength, 0, 4), F(m.ts_data_shape, 4, 2), F(m.ts_clk_strength, 6, 4), \
        F(m.ts_clk_shape, 10, 2), F(m.ts_clk_invert, 12, 1), F(m.ts_clk_shift, 13, 3)
#define SEC_TS_SETUP(m)                                                                \
    F(m.ts_data_strength, 0, 4), F(m.ts_data_shape, 4, 2), F(m.ts_clk_strength, 6, 4), \
        F(m.ts_clk_shape, 10, 2)
#define SERIAL_DIFF(m)                                                                     \
    F(m.ts_data1_strength, 0, 4), F(m.ts_data1_shape, 4, 2), F(m.ts_data2_strength, 6, 4), \
        F(m.ts_data2_shape, 10, 2), F(m.ts_clkb_on_data1, 12, 1), F(m.ts_data0b_on_data2, 13, 1)
#define SLR_SERIAL(m)                                                                                       \
    F(m.ts_data_slr, 0, 3), F(m.ts_data_slr_on, 3, 1), F(m.ts_data1_slr, 4, 3), F(m.ts_data1_slr_on, 7, 1), \
        F(m.ts_data2_slr, 8, 3), F(m.ts_data2_slr_on, 11, 1), F(m.ts_clk_slr, 12, 3),                       \
        F(m.ts_clk_slr_on, 15, 1)
#define RESOL(m) F(m.exp, 0, 4), F(m.mant, 4, 4)
#define VALUE(m, bits) F(m.value, 0, bits)

// Every property: code, name, the program's default word, the chip's word after a boot.
const property_layout kProperties[] = {
    P(0x0301, "SCAN_TER_CONFIG", 0x000C, 0x000D, F(scan_ter_config.mode, 0, 2),
      F(scan_ter_config.analog_bw, 2, 2), F(scan_ter_config.search_analog, 4, 1),
      F(scan_ter_config.reserved, 12, 4)),
    P(0x0302, "SCAN_SAT_CONFIG", 0x0300, 0x0300, F(scan_sat_config.analog_detect, 0, 1),
      F(scan_sat_config.reserved1, 1, 5), F(scan_sat_config.reserved2, 6, 7),
      F(scan_sat_config.reserved, 13, 3)),
    P(0x0303, "SCAN_FMIN", 0, 0, VALUE(scan_fmin, 16)),
    P(0x0304, "SCAN_FMAX", 0, 0, VALUE(scan_fmax, 16)),
    P(0x0305, "SCAN_SYMB_RATE_MIN", 0, 0, VALUE(scan_symb_rate_min, 16)),
    P(0x0306, "SCAN_SYMB_RATE_MAX", 0, 0, VALUE(scan_symb_rate_max, 16)),
    P(0x0307, "SCAN_INT_SENSE", 0x0201, 0x0201, F(scan_int_sense.BUZNEGEN, 0, 1),
      F(scan_int_sense.REQNEGEN, 1, 1), F(scan_int_sense.BUZPOSEN, 8, 1), F(scan_int_sense.REQPOSEN, 9, 1)),
    P(0x0308, "SCAN_IEN", 0, 0, F(scan_ien.BUZIEN, 0, 1), F(scan_ien.REQIEN, 1, 1)),
    P(0x0309, "SCAN_SAT_UNICABLE_BW", 0, 0, VALUE(scan_sat_unicable_bw, 10)),
    P(0x030A, "SCAN_SAT_UNICABLE_MIN_TUNE_STEP", 50, 50, VALUE(scan_sat_unicable_min_tune_step, 16)),
    P(0x0401, "MASTER_IEN", 0, 0, F(master_ien.DDIEN, 0, 1), F(master_ien.SCANIEN, 1, 1),
      F(master_ien.ERRIEN, 6, 1), F(master_ien.CTSIEN, 7, 1)),
    P(0x1001, "DD_TS_MODE", 0x0010, 0x0000, F(dd_ts_mode.mode, 0, 4), F(dd_ts_mode.clock, 4, 2),
      F(dd_ts_mode.clk_gapped_en, 6, 1), F(dd_ts_mode.ts_err_polarity, 7, 1), F(dd_ts_mode.special, 8, 2),
      F(dd_ts_mode.ts_freq_resolution, 10, 1), F(dd_ts_mode.serial_pin_selection, 11, 3)),
    P(0x1002, "DD_CBER_RESOL", 0x15, 0x15, RESOL(dd_cber_resol)),
    P(0x1003, "DD_BER_RESOL", 0x17, 0x17, RESOL(dd_ber_resol)),
    P(0x1004, "DD_PER_RESOL", 0x15, 0x15, RESOL(dd_per_resol)),
    P(0x1005, "DD_RSQ_BER_THRESHOLD", 0xA1, 0xA1, RESOL(dd_rsq_ber_threshold)),
    P(0x1006, "DD_IEN", 0, 0, F(dd_ien.ien_bit0, 0, 1), F(dd_ien.ien_bit1, 1, 1), F(dd_ien.ien_bit2, 2, 1),
      F(dd_ien.ien_bit3, 3, 1), F(dd_ien.ien_bit4, 4, 1), F(dd_ien.ien_bit5, 5, 1), F(dd_ien.ien_bit6, 6, 1),
      F(dd_ien.ien_bit7, 7, 1)),
    P(0x1007, "DD_INT_SENSE", 0x2000, 0xFF00, F(dd_int_sense.neg_en, 0, 8), F(dd_int_sense.pos_en, 8, 8)),
    P(0x1008, "DD_TS_SETUP_SER", 0x0000, 0x1FFF, TS_SETUP_SER(dd_ts_setup_ser)),
    P(0x1009, "DD_TS_SETUP_PAR", 0x0000, 0x14D3, TS_SETUP_PAR(dd_ts_setup_par)),
    P(0x100A, "DD_MODE", 0x0028, 0x0028, F(dd_mode.bw, 0, 4), F(dd_mode.modulation, 4, 4),
      F(dd_mode.invert_spectrum, 8, 1), F(dd_mode.auto_detect, 9, 3)),
    P(0x100B, "DD_IF_INPUT_FREQ", 5000, 5000, VALUE(dd_if_input_freq, 16)),
    P(0x100C, "DD_FER_RESOL", 0x13, 0x13, RESOL(dd_fer_resol)),
    P(0x100D, "DD_TS_FREQ", 720, 720, VALUE(dd_ts_freq, 14)),
    P(0x100E, "DD_DISEQC_FREQ", 0, 22000, VALUE(dd_diseqc_freq, 16)),
    P(0x100F, "DD_SSI_SQI_PARAM", 30, 1, F(dd_ssi_sqi_param.sqi_average, 0, 5)),
    P(0x1010, "DD_DISEQC_PARAM", 0, 0, F(dd_diseqc_param.sequence_mode, 0, 1),
      F(dd_diseqc_param.input_pin, 1, 1)),
    P(0x1012, "DD_TS_SERIAL_DIFF", 0x0FFF, 0x0FFF, SERIAL_DIFF(dd_ts_serial_diff)),
    P(0x1014, "DD_TS_SLR_SERIAL", 0, 0, SLR_SERIAL(dd_ts_slr_serial)),
    P(0x1015, "DD_SEC_TS_SETUP_PAR", 0x0000, 0x04D3, SEC_TS_SETUP(dd_sec_ts_setup_par)),
    P(0x1016, "DD_SEC_TS_SETUP_SER", 0x0000, 0x0FF3, SEC_TS_SETUP(dd_sec_ts_setup_ser)),
    P(0x1017, "DD_SEC_TS_SLR_SERIAL", 0, 0, SLR_SERIAL(dd_sec_ts_slr_serial)),
    P(0x1018, "DD_SEC_TS_SERIAL_DIFF", 0x0FFF, 0x0FFF, SERIAL_DIFF(dd_sec_ts_serial_diff)),
    P(0x1019, "DD_TS_FREQ_MAX", 14600, 14600, VALUE(dd_ts_freq_max, 14)),
    P(0x1101, "DVBC_CONSTELLATION", 0, 0, VALUE(dvbc_constellation, 6)),
    P(0x1102, "DVBC_SYMBOL_RATE", 6900, 6900, VALUE(dvbc_symbol_rate, 16)),
    P(0x1103, "DVBC_AFC_RANGE", 100, 100, VALUE(dvbc_afc_range, 16)),
    P(0x1104, "DVBC_ADC_CREST_FACTOR", 112, 112, VALUE(dvbc_adc_crest_factor, 16)),
    P(0x1201, "DVBT_HIERARCHY", 0, 0, F(dvbt_hierarchy.stream, 0, 1)),
    P(0x1202, "DVBT_AFC_RANGE", 550, 550, VALUE(dvbt_afc_range, 16)),
    P(0x1203, "DVBT_ADC_CREST_FACTOR", 130, 130, VALUE(dvbt_adc_crest_factor, 16)),
    P(0x1301, "DVBT2_AFC_RANGE", 550, 550, VALUE(dvbt2_afc_range, 16)),
    P(0x1302, "DVBT2_FEF_TUNER", 0x1101, 0x1101, F(dvbt2_fef_tuner.tuner_delay, 0, 8),
      F(dvbt2_fef_tuner.fef_freeze_time, 8, 4), F(dvbt2_fef_tuner.fef_unfreeze_time, 12, 4)),
    P(0x1303, "DVBT2_ADC_CREST_FACTOR", 130, 130, VALUE(dvbt2_adc_crest_factor, 16)),
    P(0x1304, "DVBT2_MODE", 0, 0, F(dvbt2_mode.lock_mode, 0, 2)),
    P(0x1401, "DVBS2_SYMBOL_RATE", 27500, 27500, VALUE(dvbs2_symbol_rate, 16)),
    P(0x1402, "DVBS2_AFC_RANGE", 5000, 4000, VALUE(dvbs2_afc_range, 16)),
    P(0x1403, "DVBS2_ADC_CREST_FACTOR", 104, 104, VALUE(dvbs2_adc_crest_factor, 16)),
    P(0x1501, "DVBS_SYMBOL_RATE", 27500, 27500, VALUE(dvbs_symbol_rate, 16)),
    P(0x1502, "DVBS_AFC_RANGE", 5000, 4000, VALUE(dvbs_afc_range, 16)),
    P(0x1503, "DVBS_ADC_CREST_FACTOR", 104, 104, VALUE(dvbs_adc_crest_factor, 16)),
    P(0x1601, "MCNS_CONSTELLATION", 0, 0, VALUE(mcns_constellation, 6)),
    P(0x1602, "MCNS_SYMBOL_RATE", 5361, 5361, VALUE(mcns_symbol_rate, 16)),
    P(0x1603, "MCNS_AFC_RANGE", 100, 100, VALUE(mcns_afc_range, 16)),
    P(0x1604, "MCNS_ADC_CREST_FACTOR", 112, 112, VALUE(mcns_adc_crest_factor, 16)),
    P(0x1701, "DVBC2_AFC_RANGE", 100, 550, VALUE(dvbc2_afc_range, 16)),
    P(0x1702, "DVBC2_ADC_CREST_FACTOR", 130, 130, VALUE(dvbc2_adc_crest_factor, 16)),
    P(0x1801, "ISDBT_AFC_RANGE", 550, 550, VALUE(isdbt_afc_range, 16)),
    P(0x1802, "ISDBT_ADC_CREST_FACTOR", 130, 130, VALUE(isdbt_adc_crest_factor, 16)),
    P(0x1803, "ISDBT_MODE", 0x0010, 0x0000, F(isdbt_mode.layer_mon, 0, 2), F(isdbt_mode.dl_config, 2, 4),
      F(isdbt_mode.tradeoff, 6, 1)),
    P(0x1804, "ISDBT_AC_SELECT", 0, 0, F(isdbt_ac_select.seg_sel, 0, 5), F(isdbt_ac_select.filtering, 5, 3)),
};

#undef F
#undef P

constexpr size_t kPropertyCount = sizeof kProperties / sizeof kProperties[0];

const std::array<uint16_t, kPropertyCount>& property_codes() {
    static const auto codes = [] {
        std::array<uint16_t, kPropertyCount> list{};
        for (size_t i = 0; i < kPropertyCount; ++i) list[i] = kProperties[i].code;
        return list;
    }();
    return codes;
}

const property_layout* find_layout(uint16_t code) {
    for (const auto& layout : kProperties)
        if (layout.code == code) return &layout;
    return nullptr;
}

// The field at its offset, which offsetof took from a uint16_t field: it is aligned for one.
uint16_t& field_of(Si2183_PropertyRecord* prop, const property_field& f) {
    void* field = reinterpret_cast<char*>(prop) + f.offset;
    return *static_cast<uint16_t*>(field);
}
uint16_t field_of(const Si2183_PropertyRecord* prop, const property_field& f) {
    const void* field = reinterpret_cast<const char*>(prop) + f.offset;
    return *static_cast<const uint16_t*>(field);
}

uint16_t field_mask(const property_field& f) {
    return static_cast<uint16_t>((1u << f.bits) - 1u);
}

void load_words(Si2183_PropertyRecord* prop, bool chip) {
    *prop = Si2183_PropertyRecord{};
    for (const auto& layout : kProperties)
        Si2183_L1_WordToProperty(prop, layout.code, chip ? layout.chip_value : layout.user_default);
}

}  // namespace

void Si2183_L1_DefaultProperties(Si2183_PropertyRecord* prop) {
    load_words(prop, false);
}

void Si2183_L1_ShadowDefaults(Si2183_PropertyRecord* prop) {
    load_words(prop, true);
}

int Si2183_L1_PropertyToWord(const Si2183_PropertyRecord* prop, uint16_t code, uint16_t* word) {
    const property_layout* layout = find_layout(code);
    if (!layout) return SI2183_ERR_UNKNOWN_PROPERTY;
    unsigned packed = 0;
    for (uint8_t i = 0; i < layout->field_count; ++i) {
        const property_field& f = layout->fields[i];
        packed |= static_cast<unsigned>(field_of(prop, f) & field_mask(f)) << f.lsb;
    }
    *word = static_cast<uint16_t>(packed);
    return SI2183_NO_ERROR;
}

int Si2183_L1_WordToProperty(Si2183_PropertyRecord* prop, uint16_t code, uint16_t word) {
    const property_layout* layout = find_layout(code);
    if (!layout) return SI2183_ERR_UNKNOWN_PROPERTY;
    for (uint8_t i = 0; i < layout->field_count; ++i) {
        const property_field& f = layout->fields[i];
        field_of(prop, f) = static_cast<uint16_t>((word >> f.lsb) & field_mask(f));
    }
    return SI2183_NO_ERROR;
}

const char* Si2183_L1_PropertyName(uint16_t code) {
    const property_layout* layout = find_layout(code);
    return layout ? layout->name : nullptr;
}

int Si2183_L1_PropertyCodes(const uint16_t** codes) {
    *codes = property_codes().data();
    return static_cast<int>(kPropertyCount);
}
