// si2183_l1_boot: property writes against the shadow, the download of every property, and the boot
// (clock, power-up, patch download, firmware start) with the configuration that follows it.
#include <initializer_list>

#include "frontend/si2183_l1.h"
#include "frontend/si2183_patches.h"

// ---- properties --------------------------------------------------------------------------------

int Si2183_L1_WriteProperty(Si2183_L1_Context* api, uint16_t code, uint16_t word) {
    uint16_t shadow_word = 0;
    int err = Si2183_L1_PropertyToWord(&api->propShadow, code, &shadow_word);
    if (err) return err;
    if (api->download_on_change && word == shadow_word) return SI2183_NO_ERROR;
    err = Si2183_L1_SET_PROPERTY(api, 0, code, word);
    if (err) return err;  // the shadow keeps what the chip still holds
    Si2183_L1_WordToProperty(&api->propShadow, code, word);
    return SI2183_NO_ERROR;
}

int Si2183_L1_SetProperty2(Si2183_L1_Context* api, uint16_t code) {
    uint16_t word = 0;
    if (int err = Si2183_L1_PropertyToWord(&api->prop, code, &word)) return err;
    return Si2183_L1_WriteProperty(api, code, word);
}

namespace {

void set_all(Si2183_L1_Context* api, std::initializer_list<uint16_t> codes) {
    for (uint16_t code : codes) Si2183_L1_SetProperty2(api, code);
}

// The secondary transport-stream outputs exist only on one die of a dual part with newer firmware.
bool has_secondary_ts(const Si2183_L1_Context* api) {
    return api->rsp.get_rev.MCM_DIE != 0 && api->rsp.part_info.pmajor > '4';
}

}  // namespace

int Si2183_L1_WriteAllPropertyGroups(Si2183_L1_Context* api) {
    set_all(api, {Si2183_MASTER_IEN_PROP});
    set_all(api, {Si2183_DD_BER_RESOL_PROP, Si2183_DD_CBER_RESOL_PROP, Si2183_DD_DISEQC_FREQ_PROP,
                  Si2183_DD_DISEQC_PARAM_PROP, Si2183_DD_FER_RESOL_PROP, Si2183_DD_IEN_PROP,
                  Si2183_DD_IF_INPUT_FREQ_PROP, Si2183_DD_INT_SENSE_PROP, Si2183_DD_MODE_PROP,
                  Si2183_DD_PER_RESOL_PROP, Si2183_DD_RSQ_BER_THRESHOLD_PROP});
    if (has_secondary_ts(api))
        set_all(api, {Si2183_DD_SEC_TS_SERIAL_DIFF_PROP, Si2183_DD_SEC_TS_SETUP_PAR_PROP,
                      Si2183_DD_SEC_TS_SETUP_SER_PROP, Si2183_DD_SEC_TS_SLR_SERIAL_PROP});
    set_all(api, {Si2183_DD_SSI_SQI_PARAM_PROP, Si2183_DD_TS_FREQ_PROP, Si2183_DD_TS_FREQ_MAX_PROP,
                  Si2183_DD_TS_MODE_PROP, Si2183_DD_TS_SERIAL_DIFF_PROP, Si2183_DD_TS_SETUP_PAR_PROP,
                  Si2183_DD_TS_SETUP_SER_PROP, Si2183_DD_TS_SLR_SERIAL_PROP});
    set_all(api, {Si2183_DVBC_ADC_CREST_FACTOR_PROP, Si2183_DVBC_AFC_RANGE_PROP,
                  Si2183_DVBC_CONSTELLATION_PROP, Si2183_DVBC_SYMBOL_RATE_PROP});
    set_all(api, {Si2183_DVBC2_ADC_CREST_FACTOR_PROP, Si2183_DVBC2_AFC_RANGE_PROP});
    set_all(api,
            {Si2183_DVBS_ADC_CREST_FACTOR_PROP, Si2183_DVBS_AFC_RANGE_PROP, Si2183_DVBS_SYMBOL_RATE_PROP});
    set_all(api,
            {Si2183_DVBS2_ADC_CREST_FACTOR_PROP, Si2183_DVBS2_AFC_RANGE_PROP, Si2183_DVBS2_SYMBOL_RATE_PROP});
    set_all(api, {Si2183_DVBT_ADC_CREST_FACTOR_PROP, Si2183_DVBT_AFC_RANGE_PROP, Si2183_DVBT_HIERARCHY_PROP});
    set_all(api, {Si2183_DVBT2_ADC_CREST_FACTOR_PROP, Si2183_DVBT2_AFC_RANGE_PROP,
                  Si2183_DVBT2_FEF_TUNER_PROP, Si2183_DVBT2_MODE_PROP});
    set_all(api, {Si2183_ISDBT_AC_SELECT_PROP, Si2183_ISDBT_ADC_CREST_FACTOR_PROP,
                  Si2183_ISDBT_AFC_RANGE_PROP, Si2183_ISDBT_MODE_PROP});
    set_all(api, {Si2183_MCNS_ADC_CREST_FACTOR_PROP, Si2183_MCNS_AFC_RANGE_PROP,
                  Si2183_MCNS_CONSTELLATION_PROP, Si2183_MCNS_SYMBOL_RATE_PROP});
    set_all(api, {Si2183_SCAN_FMAX_PROP, Si2183_SCAN_FMIN_PROP, Si2183_SCAN_IEN_PROP,
                  Si2183_SCAN_INT_SENSE_PROP, Si2183_SCAN_SAT_CONFIG_PROP, Si2183_SCAN_SAT_UNICABLE_BW_PROP,
                  Si2183_SCAN_SAT_UNICABLE_MIN_TUNE_STEP_PROP, Si2183_SCAN_SYMB_RATE_MAX_PROP,
                  Si2183_SCAN_SYMB_RATE_MIN_PROP, Si2183_SCAN_TER_CONFIG_PROP});
    return SI2183_NO_ERROR;
}

int Si2183_L1_MediaOfMode(Si2183_L1_Context* api, uint16_t modulation) {
    switch (modulation) {
        case Si2183_DD_MODE_MCNS:
        case Si2183_DD_MODE_DVBT:
        case Si2183_DD_MODE_DVBC:
        case Si2183_DD_MODE_ISDBT:
        case Si2183_DD_MODE_DVBT2:
        case Si2183_DD_MODE_DVBC2:
        case Si2183_DD_MODE_SLEEP:
            return Si2183_MEDIA_TER;
        case Si2183_DD_MODE_DVBS:
        case Si2183_DD_MODE_DVBS2:
        case Si2183_DD_MODE_DSS:
            return Si2183_MEDIA_SAT;
        case Si2183_DD_MODE_AUTO_DETECT: {
            uint16_t detect = api->prop.dd_mode.auto_detect;
            if (detect == Si2183_DD_AUTO_DETECT_T_T2) return Si2183_MEDIA_TER;
            if (detect == Si2183_DD_AUTO_DETECT_S_S2 || detect == Si2183_DD_AUTO_DETECT_S_S2_DSS)
                return Si2183_MEDIA_SAT;
            return Si2183_MEDIA_NONE;
        }
        default:
            return Si2183_MEDIA_NONE;
    }
}

// ---- boot ----------------------------------------------------------------------------------------

int Si2183_L1_StartClockPowerUp(Si2183_L1_Context* api) {
    api->media = static_cast<uint8_t>(Si2183_L1_MediaOfMode(api, api->standard));
    bool satellite = api->media == Si2183_MEDIA_SAT;
    uint16_t clock_input = satellite ? api->tuner_sat_clock_input : api->tuner_ter_clock_input;
    uint8_t clock_freq = satellite ? api->tuner_sat_clock_freq : api->tuner_ter_clock_freq;

    // The tune capacitor belongs to the crystal; other inputs get 0 while the stored value is kept
    // for the next crystal start.
    uint8_t tune_cap = clock_input == Si2183_CLK_XTAL ? api->cmd.start_clk.tune_cap : 0;
    if (int err = Si2183_L1_START_CLK(api, Si2183_START_CLK_SUBCODE, 0, tune_cap, 0, clock_input, 22, 0, 0))
        return err;

    uint8_t freq_code = clock_freq == 16 ? 0 : clock_freq == 24 ? 2 : 3;
    auto& pu = api->cmd.power_up;
    if (int err = Si2183_L1_POWER_UP(api, Si2183_POWER_UP_SUBCODE, pu.reset, 15, 0, 0, 0, 1, pu.func,
                                     freq_code, 0, 1))
        return err;
    pu.reset = 8;
    return SI2183_NO_ERROR;
}

namespace {

// After a download the chip's properties are back at its own values.
void patch_loaded(Si2183_L1_Context* api, uint32_t start_ms) {
    api->firmware_download_ms = Si2183_L1_ClockMs() - start_ms;
    Si2183_L1_ShadowDefaults(&api->propShadow);
}

}  // namespace

int Si2183_L1_LoadPatch8(Si2183_L1_Context* api, const uint8_t* lines, int count) {
    uint32_t start = Si2183_L1_ClockMs();
    for (int i = 0; i < count; ++i)
        if (Si2183_L1_SendFirmwareLine(api, 8, lines + 8 * i) != SI2183_NO_ERROR) return SI2183_ERR_FIRMWARE;
    patch_loaded(api, start);
    return SI2183_NO_ERROR;
}

int Si2183_L1_LoadPatch17(Si2183_L1_Context* api, const uint8_t* records, int count) {
    uint32_t start = Si2183_L1_ClockMs();
    for (int i = 0; i < count; ++i) {
        const uint8_t* record = records + 17 * i;
        int n = record[0];
        if (n == 0) continue;
        if (n > 16 || Si2183_L1_SendFirmwareLine(api, n, record + 1) != SI2183_NO_ERROR)
            return SI2183_ERR_FIRMWARE;
    }
    patch_loaded(api, start);
    return SI2183_NO_ERROR;
}

int Si2183_L1_BootWithPatch(Si2183_L1_Context* api) {
    api->cmd.power_up.reset = 1;
    api->cmd.power_up.func = 0;
    if (int err = Si2183_L1_StartClockPowerUp(api)) return err;
    if (int err = Si2183_L1_PART_INFO(api)) return err;

    const auto& info = api->rsp.part_info;
    int image =
        si2183_patch_for_part(info.part, info.chiprev, info.romid, info.pmajor, info.pminor, info.pbuild);
    if (image == 0) return SI2183_ERR_FIRMWARE;
    si2183_patch_image patch = si2183_patch_get(image);
    int err = patch.record_size == 8 ? Si2183_L1_LoadPatch8(api, patch.data, patch.count)
                                     : Si2183_L1_LoadPatch17(api, patch.data, patch.count);
    if (err) return err;
    api->firmware_loaded = 1;

    if (Si2183_L1_EXIT_BOOTLOADER(api, 1, 0) != SI2183_NO_ERROR) return SI2183_ERR_START_FIRMWARE;
    return Si2183_L1_GET_REV(api);
}

int Si2183_L1_ConfigureAfterBoot(Si2183_L1_Context* api) {
    struct die_setup {
        uint8_t mp[4];
        uint8_t gpio0_mode, gpio1_mode;
    };
    static const die_setup kSingleDie = {{1, 1, 1, 1}, 8, 4};
    static const die_setup kDieA = {{1, 0, 1, 0}, 8, 8};
    static const die_setup kDieB = {{0, 1, 0, 1}, 8, 0};
    uint8_t die = api->rsp.get_rev.MCM_DIE;
    const die_setup& setup = die == 1 ? kDieA : die == 2 ? kDieB : kSingleDie;

    Si2183_CommandArgs& cmd = api->cmd;
    cmd.dd_mp_defaults = {setup.mp[0], setup.mp[1], setup.mp[2], setup.mp[3]};
    Si2183_L1_RunCommandCode(api, Si2183_DVBT2_FEF_CMD_CODE);
    Si2183_L1_RunCommandCode(api, Si2183_DD_MP_DEFAULTS_CMD_CODE);
    if (api->media == Si2183_MEDIA_TER) {
        cmd.dd_ext_agc_ter = {1, 0, 2, 0, 6, 18, 0, 0};
        Si2183_L1_RunCommandCode(api, Si2183_DD_EXT_AGC_TER_CMD_CODE);
    }
    if (api->media == Si2183_MEDIA_SAT) {
        cmd.dd_ext_agc_sat = {4, 0, 1, 0, 18, 0, 0, 0};
        Si2183_L1_RunCommandCode(api, Si2183_DD_EXT_AGC_SAT_CMD_CODE);
    }
    cmd.config_pins = {setup.gpio0_mode, 0, setup.gpio1_mode, 0};
    Si2183_L1_RunCommandCode(api, Si2183_CONFIG_PINS_CMD_CODE);

    Si2183_L1_DefaultProperties(&api->prop);
    Si2183_L1_WriteAllPropertyGroups(api);
    Si2183_L1_DD_SET_REG(api, 134, 66, 1, 6);
    return SI2183_NO_ERROR;
}

int Si2183_L1_BootAndConfigure(Si2183_L1_Context* api) {
    int err = Si2183_L1_BootWithPatch(api);
    if (err == SI2183_NO_ERROR) Si2183_L1_ConfigureAfterBoot(api);
    return err;
}
