// silabs_api: the front_end operations, the chip-code maps and the status read.
#include "frontend/silabs_api.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/utils.h"

namespace {

bool wrong_chip(const front_end* fe) {
    return fe->chip != SILABS_CHIP_CODE;
}

// A chip code looked up in a table; -1 outside it.
template <size_t N>
int lookup(const int (&table)[N], int index) {
    return index >= 0 && index < static_cast<int>(N) ? table[index] : -1;
}

constexpr int kConstellation[27] = {100, -1, -1, 6,  16, -1, -1, 1,  2,  3,  4,  5,  -1, 8,
                                    7,   9,  -1, -1, -1, -1, 11, 13, -1, 10, 12, 15, 14};
constexpr int kCodeRate[29] = {0,  1,  2,  3,  4,  -1, 5,  6,  7,  8,  9,  10, 11, -1, -1,
                               21, 17, 14, 18, 12, 22, 23, 19, 20, 24, 16, 15, 13, 25};
constexpr int kFft[6] = {0, 1, 2, 3, 4, 5};  // chip 10-15
constexpr int kGuard[8] = {7, 0, 1, 2, 3, 4, 5, 6};
constexpr int kHierarchy[6] = {-1, 0, 1, 2, -1, 3};
constexpr int kPilotPattern[8] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int kT2Version[3] = {111, 121, 131};
constexpr int kRollOff[7] = {5, 4, 3, -1, 2, 1, 0};

int fft_map(int chip) {
    return lookup(kFft, chip - 10);
}

// The error-counter value of a mantissa in tenths and a decimal exponent: (mantissa / 10) / 10^exponent.
// The chip's CBER reply carries that exponent; its BER, PER and FER replies carry it less one, which
// is why their status exponents are the reply's + 1.
double counter_value(int mantissa, int exponent) {
    return (mantissa / 10.0) / std::pow(10.0, exponent);
}

int power10(int e) {
    int v = 1;
    for (int i = 0; i < e; ++i) v *= 10;
    return v;
}

void reset_groups(frontend_status* s, int selection) {
    if (selection & FE_LOCK_STATE) {
        s->demod_lock = s->fec_lock = 0;
        s->TS_bitrate_kHz = s->TS_clock_kHz = 0;
        s->s2x = 0;
        s->uncorrs = 0xFFFF;
    }
    if (selection & FE_LEVELS) s->RSSI = s->RFagc = s->IFagc = 0;
    if (selection & FE_RATES) {
        s->cber = s->ber = s->per = s->fer = -1.0;
        s->cber_mant = s->ber_mant = s->per_mant = s->fer_mant = -1;
        s->cber_exp = s->ber_exp = s->per_exp = s->fer_exp = 0;
        s->ber_window = 1;
    }
    if (selection & FE_SPECIFIC) {
        s->bandwidth_Hz = 0;
        s->c_n_db = 0;
        s->symbol_rate = s->stream = s->constellation = s->c_n = s->freq_offset = s->timing_offset = 0;
        s->t2_version = s->plp_id = s->spectral_inversion = s->roll_off = 0;
        s->code_rate = s->num_plp = -1;
        s->isi_id = 100;
    }
    if (selection & FE_QUALITY) s->SSI = s->SQI = -1;
}

// The common part of every standard's status reply.
void take_common(frontend_status* s, const Si2183_status_common& c) {
    s->demod_lock = c.PCL;
    s->fec_lock = c.DL;
    s->c_n_db = c.CNR / 4.0;
    s->c_n = c.CNR * 25;
    s->freq_offset = c.AFC_FREQ;
    s->timing_offset = c.TIMING_OFFSET;
}

// BER after the inner correction, with its window and the bits counted so far.
int read_ber(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DD_BER(api, 0) != SI2183_NO_ERROR) return 0;
    const auto& res = api->prop.dd_ber_resol;
    s->ber_window = res.mant * power10(res.exp);
    const int e = api->rsp.dd_ber.exp;
    if (e == 0) {
        s->ber_count = s->ber_window;
    } else {
        s->ber_mant = api->rsp.dd_ber.mant;
        s->ber_exp = e + 1;
        s->ber = counter_value(s->ber_mant, s->ber_exp);
        int exponent = res.exp - e - 1;
        s->ber_count = res.mant * (exponent > 0 ? power10(exponent) : 1);
    }
    return 1;
}

int read_per(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DD_PER(api, 0) != SI2183_NO_ERROR) return 0;
    if (api->rsp.dd_per.exp != 0) {
        s->per_mant = api->rsp.dd_per.mant;
        s->per_exp = api->rsp.dd_per.exp + 1;
        s->per = counter_value(s->per_mant, s->per_exp);
    }
    return 1;
}

int read_fer(Si2183_L1_Context* api, frontend_status* s, bool always) {
    if (Si2183_L1_DD_FER(api, 0) != SI2183_NO_ERROR) return 0;
    const auto& r = api->rsp.dd_fer;
    if (always || r.exp != 0) {
        s->fer_mant = r.mant;
        s->fer_exp = r.exp + 1;
    }
    if (r.exp != 0) s->fer = counter_value(r.mant, r.exp + 1);
    return 1;
}

// The error-rate group; 1, or 0 when a command failed or the standard has none.
int read_rates(Si2183_L1_Context* api, frontend_status* s, int standard) {
    switch (standard) {
        case SILABS_DVB_T:
        case SILABS_DVB_C2:
        case SILABS_DVB_S:
        case SILABS_ISDB_T:
        case SILABS_DSS:
            if (Si2183_L1_DD_CBER(api, 0) != SI2183_NO_ERROR) return 0;
            if (api->rsp.dd_cber.exp != 0) {
                s->cber_mant = api->rsp.dd_cber.mant;
                s->cber_exp = api->rsp.dd_cber.exp;
                s->cber = counter_value(s->cber_mant, s->cber_exp);
            }
            [[fallthrough]];
        case SILABS_DVB_C:
        case SILABS_MCNS:
            return read_ber(api, s) && read_per(api, s);
        case SILABS_DVB_T2:
        case SILABS_DVB_S2:
            return read_ber(api, s) && read_fer(api, s, false) && read_per(api, s);
        case SILABS_ANALOG:
            return 1;
        default:
            return 0;
    }
}

// The AGC level of the standard's path, the set-up put back afterwards.
int read_levels(front_end* fe, frontend_status* s, int standard) {
    Si2183_L1_Context* api = fe->l2.demod;
    const bool terrestrial = standard == SILABS_DVB_T || standard == SILABS_DVB_T2 ||
                             standard == SILABS_DVB_C || standard == SILABS_DVB_C2 ||
                             standard == SILABS_ISDB_T || standard == SILABS_MCNS;
    const bool satellite = standard == SILABS_DVB_S || standard == SILABS_DVB_S2 || standard == SILABS_DSS;
    if (terrestrial) {
        auto& a = api->cmd.dd_ext_agc_ter;
        if (Si2183_L1_DD_EXT_AGC_TER(api, 0, a.agc_1_inv, 0, a.agc_2_inv, a.agc_1_kloop, a.agc_2_kloop,
                                     a.agc_1_min, a.agc_2_min) != SI2183_NO_ERROR)
            return 0;
        s->IFagc = api->rsp.dd_ext_agc_ter.agc_2_level;
        a.agc_2_kloop = 18;
        a.agc_2_min = 0;
        if (Si2183_L1_RunCommandCode(api, Si2183_DD_EXT_AGC_TER_CMD_CODE) != SI2183_NO_ERROR) return 0;
        s->RSSI = fe->ter_rssi_offset;
    } else if (satellite) {
        const auto& a = api->cmd.dd_ext_agc_sat;
        if (Si2183_L1_DD_EXT_AGC_SAT(api, 0, a.agc_1_inv, 0, a.agc_2_inv, a.agc_1_kloop, a.agc_2_kloop,
                                     a.agc_1_min, a.agc_2_min) != SI2183_NO_ERROR)
            return 0;
        s->IFagc = api->rsp.dd_ext_agc_sat.agc_1_level;
        if (Si2183_L1_RunCommandCode(api, Si2183_DD_EXT_AGC_SAT_CMD_CODE) != SI2183_NO_ERROR) return 0;
        s->RSSI = fe->sat_rssi_offset;
    }
    s->RFagc = 0;
    return 1;
}

int read_dvbt(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DVBT_STATUS(api, 0) != SI2183_NO_ERROR || Si2183_L1_DVBT_TPS_EXTRA(api) != SI2183_NO_ERROR)
        return 0;
    const auto& r = api->rsp.dvbt_status;
    take_common(s, r);
    s->bandwidth_Hz = api->prop.dd_mode.bw * 1000000;
    int stream = api->prop.dvbt_hierarchy.stream;
    s->stream = stream == 0 || stream == 1 ? stream : -1;
    s->fft_mode = fft_map(r.fft_mode);
    s->guard_interval = lookup(kGuard, r.guard_int);
    s->constellation = lookup(kConstellation, r.constellation);
    s->hierarchy = lookup(kHierarchy, r.hierarchy);
    s->code_rate_hp = SiLabs_API_CodeRate(r.rate_hp);
    s->code_rate_lp = SiLabs_API_CodeRate(r.rate_lp);
    s->code_rate = s->stream == 1 && s->hierarchy != 0 ? s->code_rate_lp : s->code_rate_hp;
    s->spectral_inversion = r.sp_inv;
    s->symbol_rate = 0;
    s->cell_id = api->rsp.dvbt_tps_extra.cell_id;
    return 1;
}

int read_dvbt2(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DVBT2_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
    const auto& r = api->rsp.dvbt2_status;
    take_common(s, r);
    s->bandwidth_Hz = api->prop.dd_mode.bw == 2 ? 1700000 : api->prop.dd_mode.bw * 1000000;
    s->stream = 0;
    s->fft_mode = fft_map(r.fft_mode);
    s->guard_interval = lookup(kGuard, r.guard_int);
    s->constellation = lookup(kConstellation, r.constellation);
    s->code_rate = SiLabs_API_CodeRate(r.code_rate);
    s->num_plp = r.num_plp;
    s->rotated = r.rotated;
    s->pilot_pattern = lookup(kPilotPattern, r.pilot_pattern);
    s->bw_ext = r.bw_ext;
    s->plp_id = r.plp_id;
    s->tx_mode = r.tx_mode;
    s->short_frame = r.short_frame;
    s->fef = r.fef;
    s->t2_base_lite = r.t2_mode;
    s->t2_version = lookup(kT2Version, r.t2_version);
    s->spectral_inversion = r.sp_inv;
    if (Si2183_L1_DVBT2_TX_ID(api) != SI2183_NO_ERROR) return 0;
    s->cell_id = api->rsp.dvbt2_tx_id.cell_id;
    s->t2_system_id = api->rsp.dvbt2_tx_id.t2_system_id;
    s->symbol_rate = 0;
    return 1;
}

template <typename Reply>
void take_cable(frontend_status* s, const Reply& r, uint16_t symbol_rate_ksps) {
    take_common(s, r);
    s->symbol_rate = symbol_rate_ksps * 1000;
    s->constellation = lookup(kConstellation, r.constellation);
    s->spectral_inversion = r.sp_inv;
}

int read_dvbc(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DVBC_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
    take_cable(s, api->rsp.dvbc_status, api->prop.dvbc_symbol_rate.value);
    return 1;
}

int read_mcns(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_MCNS_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
    take_cable(s, api->rsp.mcns_status, api->prop.mcns_symbol_rate.value);
    return 1;
}

int read_dvbs(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DVBS_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
    const auto& r = api->rsp.dvbs_status;
    take_cable(s, r, api->prop.dvbs_symbol_rate.value);
    s->code_rate = SiLabs_API_CodeRate(r.code_rate);
    return 1;
}

int read_dvbs2(Si2183_L1_Context* api, frontend_status* s) {
    if (Si2183_L1_DVBS2_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
    const auto& r = api->rsp.dvbs2_status;
    take_cable(s, r, api->prop.dvbs2_symbol_rate.value);
    s->code_rate = SiLabs_API_CodeRate(r.code_rate);
    s->pilots = r.pilots;
    s->ccm_vcm = r.ccm_vcm;
    s->sis_mis = r.sis_mis;
    s->num_is = r.num_is;
    s->isi_id = r.isi_id;
    s->roll_off = lookup(kRollOff, r.roll_off);
    return read_fer(api, s, true);
}

// The BER resolution exponent that suits a layer's constellation (chip code).
int layer_ber_exponent(int constellation) {
    if (constellation == 3 || constellation == 4) return 6;
    if (constellation == 7 || constellation == 9) return 7;
    return 5;
}

// Layer index (0 A, 1 B, 2 C) of the ISDBT_MODE layer field (0 all, 1 A, 2 B, 3 C).
int monitored_layer(int field) {
    return field == 2 ? 1 : field == 3 ? 2 : 0;
}

int read_isdbt(front_end* fe, frontend_status* s, bool with_rates) {
    Si2183_L1_Context* api = fe->l2.demod;
    if (Si2183_L1_ISDBT_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
    const auto& r = api->rsp.isdbt_status;
    take_common(s, r);
    s->spectral_inversion = r.sp_inv;
    s->bandwidth_Hz = api->prop.dd_mode.bw * 1000000;
    s->fft_mode = fft_map(r.fft_mode);
    s->guard_interval = lookup(kGuard, r.guard_int);
    s->isdbt_system_id = r.system_id;
    s->nb_seg[0] = r.nb_seg_a, s->nb_seg[1] = r.nb_seg_b, s->nb_seg[2] = r.nb_seg_c;
    s->layer_lock[0] = r.dl_a, s->layer_lock[1] = r.dl_b, s->layer_lock[2] = r.dl_c;
    s->partial_flag = r.partial_flag;
    s->emergency_flag = r.emergency_flag;
    s->symbol_rate = 0;

    auto& mode = api->prop.isdbt_mode;
    int layer = monitored_layer(mode.layer_mon);
    if (Si2183_L1_ISDBT_LAYER_INFO(api, static_cast<uint8_t>(layer)) != SI2183_NO_ERROR) return 0;
    const auto& info = api->rsp.isdbt_layer_info;
    s->constellation = lookup(kConstellation, info.constellation);
    s->code_rate = SiLabs_API_CodeRate(info.code_rate);
    s->layer_constellation[layer] = s->constellation;
    s->layer_code_rate[layer] = s->code_rate;
    s->layer_uncorrs[layer] = s->uncorrs;
    fe->isdbt_last_layer = layer;
    if (!with_rates) return 1;

    if (!s->layer_lock[layer]) {
        s->layer_ber_window[layer] = s->ber_window;
        s->layer_ber_count[layer] = s->ber_window;
        s->layer_ber[layer] = s->layer_cber[layer] = 1.0;
    }
    const bool cycle = fe->isdbt_layer_mode == SILABS_ISDBT_LAYER_CYCLE;
    if (cycle && s->nb_seg[0] == 13 && mode.layer_mon != 1) {
        mode.layer_mon = 1;
        layer = 0;
        Si2183_L1_SetProperty2(api, Si2183_ISDBT_MODE_PROP);
    }
    if (s->layer_lock[layer] && s->ber_mant != -1) {
        s->layer_ber_window[layer] = s->ber_window;
        s->layer_ber_count[layer] = s->ber_count;
        s->layer_ber[layer] = s->ber;
        s->layer_cber[layer] = s->cber;
    }
    if (!cycle) return 1;
    // The next layer to monitor (fields 1 A, 2 B, 3 C; 0 all).
    int next = mode.layer_mon;
    switch (mode.layer_mon) {
        case 1:
            next = s->nb_seg[1] ? 2 : s->nb_seg[2] ? 3 : 1;
            break;
        case 2:
            next = s->nb_seg[2] ? 3 : 1;
            break;
        case 3:
            next = s->nb_seg[0] ? 1 : 2;
            break;
        default:
            if (s->nb_seg[0]) next = 1;
            break;
    }
    mode.layer_mon = static_cast<uint16_t>(next);
    Si2183_L1_SetProperty2(api, Si2183_ISDBT_MODE_PROP);
    const int new_layer = monitored_layer(next);
    if (Si2183_L1_ISDBT_LAYER_INFO(api, static_cast<uint8_t>(new_layer)) != SI2183_NO_ERROR) return 0;
    s->layer_interleaving[new_layer] = api->rsp.isdbt_layer_info.il;
    const int e = layer_ber_exponent(api->rsp.isdbt_layer_info.constellation);
    api->prop.dd_ber_resol = {static_cast<uint16_t>(e), 1};
    api->prop.dd_cber_resol = {static_cast<uint16_t>(e), 1};
    Si2183_L1_SetProperty2(api, Si2183_DD_BER_RESOL_PROP);
    fe->isdbt_last_layer = new_layer;
    return 1;
}

// The S2X flag: 0 for the DVB-S2 pairs of constellation and code rate and for constellations that
// S2X does not add.
int s2x_flag(int constellation, int code_rate) {
    auto in = [code_rate](std::initializer_list<int> rates) {
        for (int r : rates)
            if (r == code_rate) return true;
        return false;
    };
    switch (constellation) {
        case SILABS_QPSK:
            return in({0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}) ? 0 : 1;
        case SILABS_8PSK:
            return in({1, 2, 4, 6, 7, 11}) ? 0 : 1;
        case 11:
            return in({1, 2, 3, 4, 6, 7}) ? 0 : 1;
        case 13:
            return in({2, 3, 4, 6, 7}) ? 0 : 1;
        case 10:
        case 12:
        case 14:
        case 15:
            return 1;
        default:
            return 0;
    }
}

int clock_mode_of(const Si2183_L1_Context* api) {
    const uint16_t input =
        api->media == Si2183_MEDIA_SAT ? api->tuner_sat_clock_input : api->tuner_ter_clock_input;
    if (input == Si2183_CLK_CLKIO) return 32;
    if (input == Si2183_CLK_XTAL) return 33;
    if (input == Si2183_CLK_XTAL_IN) return 34;
    return 0;
}

}  // namespace

// ---- set-up and maps --------------------------------------------------------------------------------

int SiLabs_API_SW_Init(front_end* fe, int demod_address, int ter_address, int sat_address) {
    if (wrong_chip(fe)) return 0;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    fe->demod_address = demod_address;
    fe->ter_tuner_address = ter_address;
    fe->sat_tuner_address = sat_address;
    fe->addresses = static_cast<uint32_t>((sat_address << 8) + (ter_address << 16) + demod_address);
    fe->standard = -1;
    fe->ts_mode = 2;
    fe->ter_rssi_offset = fe->sat_rssi_offset = 0;
    Si2183_L2_SW_Init(&fe->l2, demod_address);
    snprintf(fe->tag, sizeof fe->tag, "%s DTV", "Si2183");
    return 1;
}

int SiLabs_API_SetConnectionMode(front_end* fe, int mode) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    SiI2C_SetConnectionMode(&fe->l2.demod->i2c, static_cast<uint32_t>(mode));
    return 1;
}

int SiLabs_API_DemodPresent(int address) {
    Si_I2C probe;
    SiI2C_InitContext(&probe);
    SiI2C_SetAddress(&probe, static_cast<uint32_t>(address), 0);
    uint8_t byte = 0;
    return SiI2C_ReadCommandBytes(&probe, 1, &byte) == 1 ? SILABS_CHIP_CODE : 0;
}

int SiLabs_API_StandardToMode(front_end* fe, int standard) {
    if (wrong_chip(fe)) return -1;
    struct entry {
        int api, mode;
    };
    static const entry kModes[] = {{0, 50}, {1, 2}, {2, 7}, {3, 3},   {4, 11},    {5, 8},
                                   {6, 9},  {7, 4}, {9, 1}, {10, 10}, {100, 100}, {200, 200}};
    for (const auto& e : kModes)
        if (e.api == standard) return e.mode;
    return -1;
}

int SiLabs_API_ModeToStandard(int modulation) {
    static const int kStandards[] = {9, 1, 3, 7, -1, -1, 2, 5, 6, 10, 4};
    return lookup(kStandards, modulation - 1);
}

int SiLabs_API_Constellation(int chip) {
    return lookup(kConstellation, chip);
}

int SiLabs_API_CodeRate(int chip) {
    return lookup(kCodeRate, chip - 1);
}

int SiLabs_API_SwitchStandard(front_end* fe, int standard, int force) {
    if (wrong_chip(fe)) return 0;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    const int result = Si2183_L2_SwitchStandard(&fe->l2, SiLabs_API_StandardToMode(fe, standard), force);
    fe->switch_result = result;
    if (result) fe->standard = standard;
    return result;
}

int SiLabs_API_ResetUncorrs(front_end* fe) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L1_DD_UNCOR(fe->l2.demod, 1);
    return 1;
}

int SiLabs_API_SetTsMode(front_end* fe, int mode) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L1_Context* api = fe->l2.demod;
    auto& prop = api->prop;
    int stored = mode;
    switch (mode) {
        case 1:
            prop.dd_ts_setup_ser = {15, 3, 15, 3, 0, 0, 0, prop.dd_ts_setup_ser.ts_clk_shift};
            Si2183_L1_SetProperty2(api, Si2183_DD_TS_SETUP_SER_PROP);
            prop.dd_ts_mode.mode = 3;
            break;
        case 2:
            prop.dd_ts_mode.mode = 6;
            break;
        case 4:
            prop.dd_ts_mode.mode = 1;
            break;
        default:
            prop.dd_ts_mode.mode = 0;
            stored = 0;
            break;
    }
    Si2183_L1_SetProperty2(api, Si2183_DD_TS_MODE_PROP);
    fe->ts_mode = stored;
    return stored;
}

int SiLabs_API_SatBridgeOn(front_end* fe) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L2_SatBridgeOn(&fe->l2);
    return 1;
}

int SiLabs_API_SatBridgeOff(front_end* fe) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L2_SatBridgeOff(&fe->l2);
    return 0;
}

// ---- seek ---------------------------------------------------------------------------------------------

int SiLabs_API_SeekInit(front_end* fe, int32_t range_min, int32_t range_max, int32_t bw_hz, int32_t step_hz,
                        int32_t sr_min, int32_t sr_max, int32_t rssi_min, int32_t rssi_max, int32_t snr_min,
                        int32_t snr_max) {
    if (wrong_chip(fe)) return 1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return Si2183_L2_SeekInit(&fe->l2, range_min, range_max, bw_hz, step_hz, sr_min, sr_max, rssi_min,
                              rssi_max, snr_min, snr_max);
}

int SiLabs_API_SeekNext(front_end* fe, int32_t* standard, int32_t* freq, int32_t* bandwidth_hz,
                        int32_t* stream, uint32_t* symbol_rate_bps, int32_t* constellation,
                        int32_t* polarization, int32_t* band, int32_t* num_data_slice, int32_t* num_plp,
                        int32_t* T2_base_lite) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    *polarization = fe->polarization;
    *band = fe->band;
    *num_data_slice = *num_plp = *T2_base_lite = 0;
    int32_t mode = 0;
    int result = Si2183_L2_SeekNext(&fe->l2, &mode, freq, bandwidth_hz, stream, symbol_rate_bps,
                                    constellation, num_data_slice, num_plp, T2_base_lite);
    if (result != 1) return result;
    *standard = SiLabs_API_ModeToStandard(mode);
    fe->standard = *standard;
    fe->l2.demod->standard = static_cast<uint16_t>(SiLabs_API_StandardToMode(fe, *standard));
    if (*standard == SILABS_DVB_C || *standard == SILABS_MCNS)
        *constellation = *constellation > 26 ? -1 : SiLabs_API_Constellation(*constellation);
    if (*standard == SILABS_DVB_T && *stream > 1) *stream = -1;
    return 1;
}

int SiLabs_API_SeekEnd(front_end* fe) {
    if (wrong_chip(fe)) return 0;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return Si2183_L2_SeekEnd(&fe->l2);
}

// ---- 22 kHz and DiSEqC ----------------------------------------------------------------------------------

int SiLabs_API_SatTone(front_end* fe, int on) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    fe->l2.tone = on;
    return Si2183_L2_DiseqcSend(&fe->l2, 0, nullptr, on == 1, 0, 0, 1) == 0 ? 1 : -1;
}

int SiLabs_API_SatVoltageTone(front_end* fe, int voltage, int tone) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    fe->l2.voltage = voltage;
    return SiLabs_API_SatTone(fe, tone);
}

int SiLabs_API_DiseqcSend(front_end* fe, int length, const uint8_t* bytes, int cont_tone, int tone_burst,
                          int burst_sel, int end_seq) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return Si2183_L2_DiseqcSend(&fe->l2, length, bytes, cont_tone, tone_burst, burst_sel, end_seq) == 0 ? 1
                                                                                                        : -1;
}

int SiLabs_API_DiseqcWaitReady(front_end* fe) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return Si2183_L2_DiseqcWaitReady(&fe->l2) == 0 ? 1 : -1;
}

int SiLabs_API_DiseqcReadReply(front_end* fe, int* length, uint8_t* bytes) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return Si2183_L2_DiseqcReadReply(&fe->l2, length, bytes) == 0 ? 1 : -1;
}

// ---- status
// -------------------------------------------------------------------------------------------------

int SiLabs_API_StatusSelect(front_end* fe, frontend_status* s, int selection) {
    if (selection == 0) selection = FE_ALL;
    reset_groups(s, selection);
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    if (fe->standard == SILABS_SLEEP) {
        s->standard = SILABS_SLEEP;
        return 0;
    }
    Si2183_L1_Context* api = fe->l2.demod;
    s->clock_mode = clock_mode_of(api);
    s->die = api->rsp.get_rev.MCM_DIE;

    if (selection & FE_LOCK_STATE) {
        if (Si2183_L1_DD_STATUS(api, 0) != SI2183_NO_ERROR) return 0;
        const auto& d = api->rsp.dd_status;
        s->standard = SiLabs_API_ModeToStandard(d.modulation);
        s->TS_bitrate_kHz = d.ts_bit_rate * 10;
        s->TS_clock_kHz = d.ts_clk_freq * 10;
        s->demod_lock = d.PCL;
        s->fec_lock = d.DL;
        if (s->fec_lock == 1 && (selection & FE_RATES)) {
            if (Si2183_L1_DD_UNCOR(api, 0) != SI2183_NO_ERROR) return 0;
            s->uncorrs = api->rsp.dd_uncor.uncor_lsb | api->rsp.dd_uncor.uncor_msb << 8;
        }
        if (s->fec_lock == 0) selection &= ~(FE_RATES | FE_SPECIFIC);
    } else {
        s->standard = SiLabs_API_ModeToStandard(api->prop.dd_mode.modulation);
    }
    const int standard = s->standard;
    if ((selection & FE_LEVELS) && !read_levels(fe, s, standard)) return 0;
    if (selection & FE_RATES) {
        if (standard == SILABS_ANALOG) return 1;
        if (!read_rates(api, s, standard)) return 0;
    }
    if (selection & FE_SPECIFIC) {
        int ok = 1;
        switch (standard) {
            case SILABS_DVB_T:
                ok = read_dvbt(api, s);
                break;
            case SILABS_DVB_T2:
                ok = read_dvbt2(api, s);
                break;
            case SILABS_DVB_C:
                ok = read_dvbc(api, s);
                break;
            case SILABS_MCNS:
                ok = read_mcns(api, s);
                break;
            case SILABS_DVB_S:
            case SILABS_DSS:
                ok = read_dvbs(api, s);
                break;
            case SILABS_DVB_S2:
                ok = read_dvbs2(api, s);
                break;
            case SILABS_ISDB_T:
                ok = read_isdbt(fe, s, selection & FE_RATES);
                break;
            default:
                break;
        }
        if (!ok) return 0;
    }
    if ((selection & FE_QUALITY) && api->rsp.part_info.romid != 0) {
        if (Si2183_L1_DD_SSI_SQI(api, static_cast<int8_t>(s->RSSI)) != SI2183_NO_ERROR) return 0;
        s->SSI = api->rsp.dd_ssi_sqi.ssi;
        s->SQI = api->rsp.dd_ssi_sqi.sqi;
    }
    if (standard == SILABS_DVB_S2) s->s2x = s2x_flag(s->constellation, s->code_rate);
    if (s->SSI == -1) s->SSI = 0;
    if (s->SQI == -1) s->SQI = 0;
    if (s->fec_lock == 1) fe->standard = s->standard;
    return selection;
}

int SiLabs_API_StatusAll(front_end* fe, frontend_status* status) {
    return SiLabs_API_StatusSelect(fe, status, 0);
}

int SiLabs_API_StatusLockLevels(front_end* fe, frontend_status* status) {
    SiLabs_API_StatusSelect(fe, status, FE_LOCK_STATE | FE_LEVELS);
    return 1;
}

// ---- set-up commands
// ---------------------------------------------------------------------------------------

int SiLabs_API_DemodRestart(front_end* fe) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    int err = Si2183_L1_DD_RESTART(fe->l2.demod);
    fe->l2.seek_abort_flag = 1;
    return err;
}

namespace {
int agc_enable(front_end* fe, Si2183_ext_agc_args& args, uint32_t code, uint8_t agc1, uint8_t agc2,
               const char* name) {
    args.agc_1_mode = agc1;
    args.agc_2_mode = agc2;
    int err = Si2183_L1_RunCommandCode(fe->l2.demod, code);
    SiLabs_API_DemodRestart(fe);
    if (err != 0) printf("ERROR en %s %d\n", name, err);
    return err;
}
}  // namespace

int SiLabs_API_SAT_AGC_Enable_custom(front_end* fe, int on) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return agc_enable(fe, fe->l2.demod->cmd.dd_ext_agc_sat, Si2183_DD_EXT_AGC_SAT_CMD_CODE, on ? 4 : 1, 1,
                      "SiLabs_API_SAT_AGC_Enable_custom");
}

int SiLabs_API_TER_AGC_Enable_custom(front_end* fe, int on) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return agc_enable(fe, fe->l2.demod->cmd.dd_ext_agc_ter, Si2183_DD_EXT_AGC_TER_CMD_CODE, 1, on ? 2 : 1,
                      "SiLabs_API_TER_AGC_Enable_custom");
}

int SiLabs_API_SetBerResolution(front_end* fe, int long_window) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L1_Context* api = fe->l2.demod;
    auto& prop = api->prop;
    const bool isdbt = fe->standard == SILABS_ISDB_T;
    prop.dd_ber_resol = {static_cast<uint16_t>(long_window && isdbt ? 6 : 7), 1};
    prop.dd_cber_resol = {static_cast<uint16_t>(long_window ? (isdbt ? 6 : 7) : 5), 1};
    prop.dd_fer_resol = {3, 1};
    prop.dd_per_resol = {5, 1};
    for (uint16_t code : {Si2183_DD_BER_RESOL_PROP, Si2183_DD_CBER_RESOL_PROP, Si2183_DD_FER_RESOL_PROP})
        if (Si2183_L1_SetProperty2(api, code) != SI2183_NO_ERROR) return 3;
    return Si2183_L1_SetProperty2(api, Si2183_DD_PER_RESOL_PROP) == SI2183_NO_ERROR ? 1 : 3;
}

int SiLabs_API_SetIfFrequency(front_end* fe, int khz) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    fe->l2.demod->prop.dd_if_input_freq.value = static_cast<uint16_t>(khz);
    return Si2183_L1_SetProperty2(fe->l2.demod, Si2183_DD_IF_INPUT_FREQ_PROP);
}

int SiLabs_API_IsdbtLayer(front_end* fe, int code) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    auto& mode = fe->l2.demod->prop.isdbt_mode;
    fe->isdbt_layer_mode = code;
    if (code == 0) mode.layer_mon = 0;
    if (code >= 10 && code <= 12) mode.layer_mon = static_cast<uint16_t>(code - 9);
    Si2183_L1_SetProperty2(fe->l2.demod, Si2183_ISDBT_MODE_PROP);
    return mode.layer_mon;
}

int SiLabs_API_IsdbtLayerInfo(front_end* fe, int layer, uint8_t* bytes) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L1_Context* api = fe->l2.demod;
    int err = Si2183_L1_ISDBT_LAYER_INFO(api, static_cast<uint8_t>(layer));
    if (err == SI2183_NO_ERROR) {
        const auto& r = api->rsp.isdbt_layer_info;
        bytes[0] = r.constellation, bytes[1] = r.code_rate, bytes[2] = r.il, bytes[3] = r.nb_seg;
    }
    return err;
}

uint32_t SiLabs_API_ReadRegister(front_end* fe, int low, int middle, int high) {
    if (wrong_chip(fe)) return 0;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return Si2183_L1_ReadRegister(fe->l2.demod, static_cast<uint8_t>(low), static_cast<uint8_t>(middle),
                                  static_cast<uint8_t>(high));
}

int SiLabs_API_IqPoint(front_end* fe, int* i, int* q) {
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L1_Context* api = fe->l2.demod;
    const char major = static_cast<char>(api->rsp.part_info.pmajor);
    struct reg {
        uint8_t low, mid, high;
    };
    auto by_major = [major](reg four, reg three, reg two, reg other) {
        return major == '4' ? four : major == '3' ? three : major == '2' ? two : other;
    };
    const int mode =
        api->prop.dd_mode.modulation == Si2183_DD_MODE_AUTO_DETECT ? api->standard : api->standard;
    reg r{};
    enum { CABLE, OFDM, SAT } family;
    switch (mode) {
        case Si2183_DD_MODE_MCNS:
        case Si2183_DD_MODE_DVBC:
            r = by_major({31, 184, 7}, {31, 60, 7}, {31, 60, 7}, {31, 232, 8});
            family = CABLE;
            break;
        case Si2183_DD_MODE_DVBT:
        case Si2183_DD_MODE_ISDBT:
        case Si2183_DD_MODE_DVBT2:
        case Si2183_DD_MODE_DVBC2:
            r = by_major({19, 104, 6}, {15, 60, 6}, {15, 60, 6}, {19, 44, 7});
            family = OFDM;
            break;
        case Si2183_DD_MODE_DVBS:
        case Si2183_DD_MODE_DVBS2:
        case Si2183_DD_MODE_DSS:
            r = by_major({15, 184, 5}, {15, 160, 5}, {15, 152, 5}, {15, 248, 5});
            family = SAT;
            break;
        default:
            return 0;
    }
    if (Si2183_L1_DD_GET_REG(api, r.low, r.mid, r.high) != SI2183_NO_ERROR) return 0;
    const auto& g = api->rsp.dd_get_reg;
    const uint32_t v =
        g.data1 | g.data2 << 8 | static_cast<uint32_t>(g.data3) << 16 | static_cast<uint32_t>(g.data4) << 24;
    if (family == CABLE) {
        *i = static_cast<int>(3 * (v >> 16) / 4);
        *q = static_cast<int>(3 * (v & 0xFFFF) / 4);
    } else if (family == OFDM) {
        const int scale = mode == Si2183_DD_MODE_ISDBT ? 4 : 1;
        if (major == '2') {
            *i = static_cast<int>((v >> 8) & 0xFF) * scale;
            *q = static_cast<int>(v & 0xFF) * scale;
        } else {
            *i = static_cast<int>((v >> 10) & 0x3FF) * scale;
            *q = static_cast<int>(v & 0x3FF) * scale;
        }
    } else {
        *i = static_cast<int>((v >> 8) & 0xFF);
        *q = static_cast<int>(v & 0xFF);
    }
    return 1;
}

int SiLabs_API_Mer(front_end* fe, double* mer) {
    *mer = 0;
    if (wrong_chip(fe)) return -1;
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    Si2183_L1_Context* api = fe->l2.demod;
    int64_t x = 0;
    if (api->standard == Si2183_DD_MODE_DVBT) {
        x = Si2183_L1_ReadRegister(api, 23, 28, 6);
    } else if (api->standard == Si2183_DD_MODE_DVBT2) {
        const int64_t a = Si2183_L1_ReadRegister(api, 15, 126, 11);
        const int64_t b = Si2183_L1_ReadRegister(api, 15, 128, 11);
        const int64_t c = Si2183_L1_ReadRegister(api, 3, 130, 11);
        if (a == 0 || b == 0 || c == 0) return 0;
        x = (17672 * a / b) / (4 * c);  // 64 bits: 17672 x a overflows 32
    } else {
        return 0;
    }
    if (x <= 0) return 0;  // a ratio that rounds to 0 has no MER
    *mer = 10.0 * std::log10(static_cast<double>(x));
    return 1;
}

// ---- BER estimate
// -------------------------------------------------------------------------------------------

int ber_estimate_from_cn(int standard, int constellation, int cn, int* mantissa, int* exponent) {
    if (cn == 0) {
        *mantissa = *exponent = 0;
        return 0;
    }
    if (standard != SILABS_DVB_T2 && standard != SILABS_DVB_S2) return 0;
    int v = cn + rand_range(0, 3);
    if (standard == SILABS_DVB_T2) {
        static const int kOffset[8] = {0, 120, 90, 60, 30, 0, 180, 150};
        v += constellation >= 0 && constellation < 8 ? kOffset[constellation] : 0;
        struct band {
            int below, exponent, base;  // v below `below`: exponent, base + rand(0, below - v)
        };
        static const band kBands[] = {{175, 1, 10}, {200, 2, 40}, {225, 3, 60},
                                      {250, 4, 10}, {260, 5, 50}, {270, 6, 10}};
        if (v < 150) {
            *exponent = 1, *mantissa = 40;
            return 1;
        }
        for (const auto& b : kBands) {
            if (v < b.below) {
                *exponent = b.exponent;
                *mantissa = b.base + rand_range(0, b.below - v);
                return 1;
            }
        }
        *exponent = 7, *mantissa = 99;
        return 1;
    }
    const int w = v + (constellation == SILABS_8PSK ? 100 : constellation == SILABS_QPSK ? 130 : 0);
    if (w < 150) {
        *exponent = 1, *mantissa = 40;
        return 1;
    }
    if (w >= 270) {
        *exponent = 7, *mantissa = 99;
        return 1;
    }
    int d = (w - 150) * 45 / 10;
    int e = 1, m = 40;
    while (d > 100) d -= 100, ++e;
    while (d > 10) {
        if (m <= 9) m += 100, ++e;
        m -= 10;
        d -= 10;
    }
    if (d >= m) m += 100, ++e;
    m -= d;
    if (m <= 9) m *= 10, ++e;
    // A mantissa of 100 or more is one decade more: keep it in two digits.
    while (m >= 100) m /= 10, --e;
    *mantissa = m;
    *exponent = e;
    return 1;
}
