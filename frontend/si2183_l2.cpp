// si2183_l2: front-end logic on the host commands: bridge, DiSEqC, standard switch and seek.
#include "frontend/si2183_l2.h"

#include <cstdio>

#include "core/threads.h"

namespace {

constexpr uint32_t kDiseqcBusyMs = 200;
constexpr uint32_t kBusyWaitMs = 100;

enum media { MEDIA_NONE, MEDIA_TER, MEDIA_SAT, MEDIA_SLEEP };

// The media of a modulation code, as the switch sees it.
media media_of(int code) {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 7:
        case 11:
            return MEDIA_TER;
        case 8:
        case 9:
        case 10:
            return MEDIA_SAT;
        case Si2183_DD_MODE_SLEEP:
            return MEDIA_SLEEP;
        default:
            return MEDIA_NONE;
    }
}

// The clock input a media runs on: the terrestrial clock comes from the terrestrial tuner, the
// satellite clock from the satellite tuner.
int clock_source(const Si2183_L1_Context* api, media m) {
    if (m == MEDIA_TER) return api->tuner_ter_clock_source;
    if (m == MEDIA_SAT) return api->tuner_sat_clock_source;
    return -1;
}

// Closes the pass-through when the switch ends, whichever way.
struct bridge_closer {
    Si2183_L2_Context* l2;
    ~bridge_closer() { Si2183_L2_SatBridgeOff(l2); }
};

// SCAN_STATUS until BUZ clears; false after 100 ms or on an abort.
bool scan_status_settled(Si2183_L2_Context* l2, uint8_t intack) {
    Si2183_L1_Context* api = l2->demod;
    uint32_t start = Si2183_L1_ClockMs();
    for (;;) {
        if (Si2183_L1_SCAN_STATUS(api, intack) != SI2183_NO_ERROR) return false;
        if (!api->rsp.scan_status.BUZ) return true;
        if (Si2183_L1_ClockMs() - start >= kBusyWaitMs || l2->seek_abort_flag) return false;
    }
}

void write_prop(Si2183_L1_Context* api, uint16_t code) {
    Si2183_L1_SetProperty2(api, code);
}

struct seek_timing {
    bool engine;
    uint32_t settle_ms, timeout_ms;
};

// How each standard seeks; false for a standard without a seek.
bool timing_of(int standard, seek_timing* t) {
    switch (standard) {
        case Si2183_DD_MODE_MCNS:
            return *t = {true, 20, 5000}, true;
        case Si2183_DD_MODE_DVBT:
        case Si2183_DD_MODE_ISDBT:
        case Si2183_DD_MODE_DVBT2:
            return *t = {false, 100, 2000}, true;
        case Si2183_DD_MODE_DVBC:
            return *t = {true, 20, 20000}, true;
        case Si2183_DD_MODE_DVBS:
        case Si2183_DD_MODE_DVBS2:
        case Si2183_DD_MODE_DSS:
            return *t = {true, 50, 5000}, true;
        case Si2183_DD_MODE_DVBC2:
            return *t = {false, 200, 1000}, true;
        default:
            return false;
    }
}

struct seek_outputs {
    int32_t *standard, *freq, *bandwidth_hz, *stream;
    uint32_t* symbol_rate;
    int32_t *constellation, *num_plp, *t2_base_lite;
};

int engine_seek(Si2183_L2_Context* l2, const seek_timing& t, const seek_outputs& out);
int stepped_seek(Si2183_L2_Context* l2, const seek_timing& t, const seek_outputs& out);

}  // namespace

// ---- context and bridge ----------------------------------------------------------------------------

int Si2183_L2_SW_Init(Si2183_L2_Context* l2, int demod_address) {
    l2->demod = &l2->demodObj;
    l2->auto_detect_TER = 1;
    l2->auto_detect_SAT = 1;
    l2->satellite_spectrum_invert = 0;
    l2->previous_standard = 0;
    l2->standard_set = 0;
    l2->firmware_running = 0;
    l2->TER_init_done = 0;
    l2->SAT_init_done = 0;
    l2->seek_abort_flag = 0;
    l2->lock_abort = 0;
    l2->stop_flag = 0;
    l2->searchMode = 0;
    l2->searchPeriodMs = 1000;
    l2->seek_state = 0;
    l2->tone = 0;
    l2->voltage = 0;
    Si2183_L1_InitContext(l2->demod, static_cast<uint32_t>(demod_address));
    l2->demod->cmd.start_clk.tune_cap = 12;
    return 1;
}

int Si2183_L2_SatBridgeOn(Si2183_L2_Context* l2) {
    return Si2183_L1_I2C_PASSTHROUGH(l2->demod, Si2183_I2C_PASSTHROUGH_SUBCODE, 1, 0);
}

int Si2183_L2_SatBridgeOff(Si2183_L2_Context* l2) {
    return Si2183_L1_I2C_PASSTHROUGH(l2->demod, Si2183_I2C_PASSTHROUGH_SUBCODE, 0, 0);
}

int32_t Si2183_L2_SatBridgeToggle(Si2183_L2_Context* l2, int32_t frequency) {
    Si2183_L2_SatBridgeOn(l2);
    Si2183_L2_SatBridgeOff(l2);
    return frequency;
}

// ---- DiSEqC ----------------------------------------------------------------------------------------

int Si2183_L2_DiseqcSend(Si2183_L2_Context* l2, int length, const uint8_t* bytes, int cont_tone,
                         int tone_burst, int burst_sel, int end_seq) {
    Si2183_L1_Context* api = l2->demod;
    uint32_t start = Si2183_L1_ClockMs();
    for (;;) {
        int err = Si2183_L1_DD_DISEQC_STATUS(api, 2);
        if (err == SI2183_NO_ERROR && api->rsp.dd_diseqc_status.bus_state) break;
        // A thread being stopped does not wait out a busy bus: its stop's join is waiting.
        if (Si2183_L1_ClockMs() - start >= kDiseqcBusyMs || worker_stop_requested()) return 13;
        Si2183_L1_Wait(12);
    }
    uint8_t msg[6] = {};
    for (int i = 0; i < length && i < 6; ++i) msg[i] = bytes[i];
    return Si2183_L1_DD_DISEQC_SEND(api, 1, static_cast<uint8_t>(cont_tone), static_cast<uint8_t>(tone_burst),
                                    static_cast<uint8_t>(burst_sel), static_cast<uint8_t>(end_seq),
                                    static_cast<uint8_t>(length), msg[0], msg[1], msg[2], msg[3], msg[4],
                                    msg[5]);
}

int Si2183_L2_DiseqcWaitReady(Si2183_L2_Context* l2) {
    uint32_t start = Si2183_L1_ClockMs();
    do {
        if (Si2183_L1_DD_DISEQC_STATUS(l2->demod, 2) == SI2183_NO_ERROR &&
            l2->demod->rsp.dd_diseqc_status.bus_state)
            return 0;
    } while (Si2183_L1_ClockMs() - start < kDiseqcBusyMs);
    return -1;
}

int Si2183_L2_DiseqcReadReply(Si2183_L2_Context* l2, int* length, uint8_t* bytes) {
    if (Si2183_L1_DD_DISEQC_STATUS(l2->demod, 2) != SI2183_NO_ERROR) return -1;
    const auto& r = l2->demod->rsp.dd_diseqc_status;
    *length = r.reply_length;
    const uint8_t reply[3] = {r.reply_byte1, r.reply_byte2, r.reply_byte3};
    for (int i = 0; i < *length && i < 3; ++i) bytes[i] = reply[i];
    return 0;
}

// ---- set-up and standards --------------------------------------------------------------------------

int Si2183_L2_PinSetup(Si2183_L2_Context* l2, int on) {
    Si2183_L1_Context* api = l2->demod;
    if (!on) return Si2183_L1_StartClockPowerUp(api);
    struct die_pins {
        uint8_t mp[4];
        uint8_t gpio0, gpio1;
    };
    static const die_pins kSingle = {{1, 1, 1, 1}, 1, 1}, kDieA = {{1, 0, 1, 0}, 0, 1},
                          kDieB = {{0, 1, 0, 1}, 1, 0};
    uint8_t die = api->rsp.get_rev.MCM_DIE;
    const die_pins& p = die == 1 ? kDieA : die == 2 ? kDieB : kSingle;
    Si2183_L1_DD_MP_DEFAULTS(api, p.mp[0], p.mp[1], p.mp[2], p.mp[3]);
    api->cmd.dd_ext_agc_ter.agc_1_mode = 1;
    api->cmd.dd_ext_agc_ter.agc_2_mode = 1;
    api->cmd.dd_ext_agc_sat.agc_1_mode = 1;
    api->cmd.dd_ext_agc_sat.agc_2_mode = 1;
    Si2183_L1_RunCommandCode(api, Si2183_DD_EXT_AGC_TER_CMD_CODE);
    Si2183_L1_RunCommandCode(api, Si2183_DD_EXT_AGC_SAT_CMD_CODE);
    l2->TER_init_done = 0;
    l2->SAT_init_done = 0;
    Si2183_L1_CONFIG_PINS(api, p.gpio0, 0, p.gpio1, 0);
    api->prop.dd_ts_mode.mode = 0;
    write_prop(api, Si2183_DD_TS_MODE_PROP);
    int err = Si2183_L1_DD_RESTART(api);
    Si2183_L1_Wait(8);
    return err;
}

int Si2183_L2_AutoDetectMode(Si2183_L2_Context* l2, int code) {
    auto& mode = l2->demod->prop.dd_mode;
    mode.auto_detect = Si2183_DD_AUTO_DETECT_NONE;
    mode.modulation = static_cast<uint16_t>(code);
    if ((code == Si2183_DD_MODE_DVBT || code == Si2183_DD_MODE_DVBT2) && l2->auto_detect_TER) {
        mode.modulation = Si2183_DD_MODE_AUTO_DETECT;
        mode.auto_detect = Si2183_DD_AUTO_DETECT_T_T2;
    } else if ((code == Si2183_DD_MODE_DVBS || code == Si2183_DD_MODE_DVBS2 || code == Si2183_DD_MODE_DSS) &&
               l2->auto_detect_SAT) {
        mode.modulation = Si2183_DD_MODE_AUTO_DETECT;
        mode.auto_detect =
            code == Si2183_DD_MODE_DSS ? Si2183_DD_AUTO_DETECT_S_S2_DSS : Si2183_DD_AUTO_DETECT_S_S2;
    }
    return mode.modulation + 100 * mode.auto_detect;
}

int Si2183_L2_SwitchStandard(Si2183_L2_Context* l2, int code, int force) {
    Si2183_L1_Context* api = l2->demod;
    uint32_t start = Si2183_L1_ClockMs();
    bridge_closer closer{l2};
    // 1. A forced switch, and the first one, boot and configure the chip again.
    if (force || !l2->standard_set) {
        l2->firmware_running = 0;
        l2->TER_init_done = 0;
        l2->SAT_init_done = 0;
    }
    // 2. The media before and after.
    const media old_media = media_of(l2->previous_standard);
    const media new_media = media_of(code);
    const bool needs_demod = new_media == MEDIA_TER || new_media == MEDIA_SAT;
    // 3. Another clock source, or sleep: power the chip down. Nothing runs before the first switch,
    // so there is nothing to power down then.
    bool powered_down = false;
    const bool clock_change =
        old_media != MEDIA_NONE && clock_source(api, old_media) != clock_source(api, new_media);
    if (clock_change || (new_media == MEDIA_SLEEP && old_media != MEDIA_NONE)) {
        if (new_media == MEDIA_SLEEP &&
            (l2->previous_standard == Si2183_DD_MODE_DVBT2 ||
             (l2->previous_standard == Si2183_DD_MODE_DVBT && l2->auto_detect_TER))) {
            api->prop.dd_mode.modulation = Si2183_DD_MODE_DVBT;
            api->prop.dd_mode.auto_detect = 0;
            write_prop(api, Si2183_DD_MODE_PROP);
            Si2183_L1_DD_RESTART(api);
        }
        if (!needs_demod) {
            Si2183_L2_PinSetup(l2, 1);
            l2->TER_init_done = 0;
            l2->SAT_init_done = 0;
        }
        Si2183_L1_POWER_DOWN(api);
        powered_down = true;
    }
    // 4.-5.
    if (needs_demod) Si2183_L2_AutoDetectMode(l2, code);
    api->media = static_cast<uint8_t>(Si2183_L1_MediaOfMode(api, static_cast<uint16_t>(code)));
    api->standard = static_cast<uint16_t>(code);
    Si2183_L2_SatBridgeOn(l2);
    uint32_t ter_ms = 0, sat_ms = 0, dtv_ms = 0;
    // A standard without the demodulator leaves it powered down until the next switch.
    if (needs_demod) {
        // 6. Boot, or resume the firmware with the new media's clock.
        uint32_t t0 = Si2183_L1_ClockMs();
        if (!l2->firmware_running) {
            if (Si2183_L1_BootAndConfigure(api) != SI2183_NO_ERROR) return 0;
            l2->firmware_running = 1;
            const uint8_t part = api->rsp.part_info.part;
            if (part == 60 || part == 80 || part == 81) l2->auto_detect_TER = 0;
        } else if (powered_down) {
            api->cmd.power_up.reset = 8;
            Si2183_L1_StartClockPowerUp(api);
        }
        dtv_ms = Si2183_L1_ClockMs() - t0;
        // 7. The media's configuration, once.
        t0 = Si2183_L1_ClockMs();
        if (new_media == MEDIA_TER && !l2->TER_init_done) {
            if (Si2183_L1_ConfigureAfterBoot(api) != SI2183_NO_ERROR) return 0;
            Si2183_L2_AutoDetectMode(l2, code);
            l2->TER_init_done = 1;
            ter_ms = Si2183_L1_ClockMs() - t0;
        } else if (new_media == MEDIA_SAT && !l2->SAT_init_done) {
            if (Si2183_L1_ConfigureAfterBoot(api) != SI2183_NO_ERROR) return 0;
            Si2183_L2_AutoDetectMode(l2, code);
            l2->SAT_init_done = 1;
            sat_ms = Si2183_L1_ClockMs() - t0;
        }
        // 8. Spectrum inversion, DD_MODE, restart.
        api->prop.dd_mode.invert_spectrum =
            new_media == MEDIA_SAT ? static_cast<uint16_t>(l2->satellite_spectrum_invert) : 0;
        if (Si2183_L1_SetProperty2(api, Si2183_DD_MODE_PROP) != SI2183_NO_ERROR) return 0;
        Si2183_L1_DD_RESTART(api);
    }
    // 9.
    l2->previous_standard = code;
    l2->standard_set = 1;
    // 10. The times go only into the driver's trace.
    char trace[96];
    snprintf(trace, sizeof trace, "| TER: %4d ms | SAT: %4d ms | DTV: %4d ms | (%5d ms) ",
             static_cast<int>(ter_ms), static_cast<int>(sat_ms), static_cast<int>(dtv_ms),
             static_cast<int>(Si2183_L1_ClockMs() - start));
    (void)trace;
    return 1;
}

// ---- seek --------------------------------------------------------------------------------------------

int Si2183_L2_SeekInit(Si2183_L2_Context* l2, int32_t range_min, int32_t range_max, int32_t bw_hz,
                       int32_t step_hz, int32_t sr_min, int32_t sr_max, int32_t rssi_min, int32_t rssi_max,
                       int32_t snr_min, int32_t snr_max) {
    Si2183_L1_Context* api = l2->demod;
    auto& prop = api->prop;
    const bool satellite = api->media == Si2183_MEDIA_SAT;
    l2->tuneUnitHz = satellite ? 1000 : 1;
    Si2183_L1_SCAN_CTRL(api, 3, 0);

    int modulation = prop.dd_mode.modulation;
    if (modulation == 0 || modulation > 15) return 5;
    if (modulation == Si2183_DD_MODE_AUTO_DETECT) {
        static const int kByDetect[] = {0, Si2183_DD_MODE_DVBT2, Si2183_DD_MODE_DVBS2, Si2183_DD_MODE_DSS};
        modulation = prop.dd_mode.auto_detect <= 3 ? kByDetect[prop.dd_mode.auto_detect] : 0;
    }
    switch (modulation) {
        case Si2183_DD_MODE_MCNS:
        case Si2183_DD_MODE_DVBC: {
            const bool mcns = modulation == Si2183_DD_MODE_MCNS;
            prop.dd_mode.modulation = static_cast<uint16_t>(modulation);
            prop.dd_mode.auto_detect = 0;
            bw_hz = 8000000;
            (mcns ? prop.mcns_constellation : prop.dvbc_constellation).value = 0;
            write_prop(api, mcns ? Si2183_MCNS_CONSTELLATION_PROP : Si2183_DVBC_CONSTELLATION_PROP);
            auto& afc = mcns ? prop.mcns_afc_range : prop.dvbc_afc_range;
            l2->afc_range_saved = afc.value;
            afc.value = 200;
            write_prop(api, mcns ? Si2183_MCNS_AFC_RANGE_PROP : Si2183_DVBC_AFC_RANGE_PROP);
            break;
        }
        case Si2183_DD_MODE_DVBT:
        case Si2183_DD_MODE_DVBT2:
            prop.dvbt_hierarchy.stream = 0;
            write_prop(api, Si2183_DVBT_HIERARCHY_PROP);
            if (l2->auto_detect_TER) {
                prop.dd_mode.modulation = Si2183_DD_MODE_AUTO_DETECT;
                prop.dd_mode.auto_detect = Si2183_DD_AUTO_DETECT_T_T2;
            }
            Si2183_L1_DVBT2_PLP_SELECT(api, 0, 0);
            break;
        case Si2183_DD_MODE_ISDBT:
            prop.dd_mode.modulation = Si2183_DD_MODE_ISDBT;
            break;
        case Si2183_DD_MODE_DVBS:
        case Si2183_DD_MODE_DVBS2:
        case Si2183_DD_MODE_DSS:
            if (l2->auto_detect_SAT) {
                prop.dd_mode.modulation = Si2183_DD_MODE_AUTO_DETECT;
                prop.dd_mode.auto_detect = modulation == Si2183_DD_MODE_DSS ? Si2183_DD_AUTO_DETECT_S_S2_DSS
                                                                            : Si2183_DD_AUTO_DETECT_S_S2;
            }
            break;
        case Si2183_DD_MODE_DVBC2:
            prop.dd_mode.modulation = Si2183_DD_MODE_DVBC2;
            prop.dd_mode.auto_detect = 0;
            prop.dd_mode.bw = static_cast<uint16_t>(bw_hz / 1000000);
            break;
        default:
            break;
    }
    l2->rangeMin = range_min;
    l2->rangeMax = range_max;
    l2->seekBWHz = bw_hz;
    l2->seekStepHz = step_hz;
    l2->minSRbps = sr_min;
    l2->maxSRbps = sr_max;
    l2->minRSSIdBm = rssi_min;
    l2->maxRSSIdBm = rssi_max;
    l2->minSNRHalfdB = snr_min;
    l2->maxSNRHalfdB = snr_max;
    l2->center_rf = range_min;
    l2->seek_abort_flag = 0;
    l2->seekTotalMs = l2->seekTimeoutMs = l2->seekTimeouts = l2->seekChannelsFound = 0;

    // Limits in units of 65536 Hz; 1000 x a satellite frequency in kHz does not fit 32 signed bits.
    prop.scan_symb_rate_min.value = static_cast<uint16_t>(sr_min / 1000);
    prop.scan_symb_rate_max.value = static_cast<uint16_t>(sr_max / 1000);
    prop.scan_fmin.value = static_cast<uint16_t>((static_cast<int64_t>(l2->tuneUnitHz) * range_min) >> 16);
    prop.scan_fmax.value = static_cast<uint16_t>((static_cast<int64_t>(l2->tuneUnitHz) * range_max) >> 16);
    write_prop(api, Si2183_SCAN_FMIN_PROP);
    write_prop(api, Si2183_SCAN_FMAX_PROP);
    write_prop(api, Si2183_SCAN_SYMB_RATE_MIN_PROP);
    write_prop(api, Si2183_SCAN_SYMB_RATE_MAX_PROP);
    prop.scan_ien = {1, 1};
    write_prop(api, Si2183_SCAN_IEN_PROP);
    prop.scan_int_sense.REQNEGEN = 0;
    prop.scan_int_sense.REQPOSEN = 1;
    write_prop(api, Si2183_SCAN_INT_SENSE_PROP);
    prop.scan_ter_config.reserved = 15;
    if (!satellite) {
        prop.scan_ter_config.analog_bw = 3;
        prop.scan_ter_config.mode = range_min == range_max ? 2 : 0;
        prop.scan_ter_config.search_analog = 0;
        write_prop(api, Si2183_SCAN_TER_CONFIG_PROP);
        prop.dd_mode.bw = static_cast<uint16_t>(bw_hz == 1700000 ? 2 : bw_hz / 1000000);
    }
    write_prop(api, Si2183_DD_MODE_PROP);
    prop.scan_sat_config.reserved = 3;
    if (satellite) {
        prop.scan_sat_config.analog_detect = 1;
        prop.scan_sat_config.reserved1 = 0;
        prop.scan_sat_config.reserved2 = 12;
        write_prop(api, Si2183_SCAN_SAT_CONFIG_PROP);
    }
    Si2183_L1_DD_RESTART(api);
    Si2183_L1_SCAN_STATUS(api, 0);
    l2->scan_action = 1;
    l2->seek_state = 0;
    l2->seekStartTime = Si2183_L1_ClockMs();
    return 0;
}

int Si2183_L2_SeekNext(Si2183_L2_Context* l2, int32_t* standard, int32_t* freq, int32_t* bandwidth_hz,
                       int32_t* stream, uint32_t* symbol_rate_bps, int32_t* constellation,
                       int32_t* num_data_slice, int32_t* num_plp, int32_t* T2_base_lite) {
    *standard = *bandwidth_hz = *stream = *constellation = *num_data_slice = *num_plp = *T2_base_lite = 0;
    *symbol_rate_bps = 0;
    if (l2->seek_abort_flag) return 0;
    Si2183_L1_Context* api = l2->demod;
    seek_timing t{};
    if (!timing_of(api->standard, &t)) {
        l2->seek_abort_flag = 1;
        return 0;
    }
    if (l2->searchMode == 0) {
        l2->seekStartTime = Si2183_L1_ClockMs();
        if (api->standard == Si2183_DD_MODE_DVBT || api->standard == Si2183_DD_MODE_DVBT2) {
            Si2183_L2_SatBridgeToggle(l2, 0);
            Si2183_L1_DVBT2_PLP_SELECT(api, 0, 0);
        }
    }
    const seek_outputs out{standard,        freq,          bandwidth_hz, stream,
                           symbol_rate_bps, constellation, num_plp,      T2_base_lite};
    return t.engine ? engine_seek(l2, t, out) : stepped_seek(l2, t, out);
}

namespace {

// The firmware's own scan: it asks for tunes and reports a channel found.
int engine_seek(Si2183_L2_Context* l2, const seek_timing& t, const seek_outputs& out) {
    Si2183_L1_Context* api = l2->demod;
    const bool terrestrial = api->media != Si2183_MEDIA_SAT;
    uint32_t engine_freq = static_cast<uint32_t>(terrestrial ? l2->center_rf / 1000 : l2->center_rf);
    if (!scan_status_settled(l2, 0)) return 0;
    if (Si2183_L1_SCAN_CTRL(api, l2->scan_action, engine_freq) != SI2183_NO_ERROR) return 0;
    l2->scan_action = 2;
    l2->seekLastActivity = Si2183_L1_ClockMs();
    for (;;) {
        Si2183_L1_ReadStatusByte(api);
        if (api->status.SCANINT) {
            l2->seekLastActivity = Si2183_L1_ClockMs();
            if (!scan_status_settled(l2, 1)) return 0;
            const auto& s = api->rsp.scan_status;
            if (s.scan_status == 5) break;
            switch (s.scan_status) {
                case 4: {
                    int32_t requested = static_cast<int32_t>(s.rf_freq) * (terrestrial ? 1000 : 1);
                    int32_t tuned = Si2183_L2_SatBridgeToggle(l2, requested);
                    l2->center_rf = tuned;
                    *out.freq = tuned;
                    Si2183_L1_Wait(t.settle_ms);
                    Si2183_L1_SCAN_CTRL(api, 2, s.rf_freq);
                    break;
                }
                case 63:
                    l2->seekLastActivity = Si2183_L1_ClockMs();
                    Si2183_L1_SCAN_CTRL(api, 2, engine_freq);
                    break;
                case 2:
                    Si2183_L1_SCAN_CTRL(api, 3, 0);
                    l2->seek_state = 0;
                    return 0;
                case 3:
                    l2->seek_state = 0;
                    return 0;
                default:
                    break;
            }
        }
        if (Si2183_L1_ClockMs() - l2->seekLastActivity >= t.timeout_ms) {
            l2->seek_abort_flag = 1;
            return 0;
        }
        if (l2->seek_abort_flag) {
            Si2183_L1_SCAN_CTRL(api, 3, 0);
            return 0;
        }
        Si2183_L1_Wait(100);
    }
    // A channel was found.
    const auto& s = api->rsp.scan_status;
    auto& prop = api->prop;
    *out.standard = s.modulation;
    switch (s.modulation) {
        case Si2183_DD_MODE_MCNS:
        case Si2183_DD_MODE_DVBC: {
            const bool mcns = s.modulation == Si2183_DD_MODE_MCNS;
            *out.freq = static_cast<int32_t>(s.rf_freq * 1000);
            *out.symbol_rate = static_cast<uint32_t>(s.symb_rate) * 1000;
            int err = mcns ? Si2183_L1_MCNS_STATUS(api, 0) : Si2183_L1_DVBC_STATUS(api, 0);
            if (err != SI2183_NO_ERROR) {
                l2->seek_abort_flag = 1;
                return 0;
            }
            (mcns ? prop.mcns_symbol_rate : prop.dvbc_symbol_rate).value = s.symb_rate;
            *out.constellation =
                mcns ? api->rsp.mcns_status.constellation : api->rsp.dvbc_status.constellation;
            break;
        }
        case Si2183_DD_MODE_DVBS:
        case Si2183_DD_MODE_DVBS2:
        case Si2183_DD_MODE_DSS:
            *out.freq = static_cast<int32_t>(s.rf_freq);
            *out.symbol_rate = static_cast<uint32_t>(s.symb_rate) * 1000;
            if (s.modulation == Si2183_DD_MODE_DVBS) prop.dvbs_symbol_rate.value = s.symb_rate;
            if (s.modulation == Si2183_DD_MODE_DVBS2) prop.dvbs2_symbol_rate.value = s.symb_rate;
            break;
        default:
            l2->seek_abort_flag = 1;
            return 0;
    }
    Si2183_L1_SCAN_STATUS(api, 1);
    l2->seek_state = 0;
    ++l2->seekChannelsFound;
    return 1;
}

// The program's own walk over the range: restart on each frequency and wait for a decision.
int stepped_seek(Si2183_L2_Context* l2, const seek_timing& t, const seek_outputs& out) {
    Si2183_L1_Context* api = l2->demod;
    const int standard = api->standard;
    const bool dvbt_family = standard == Si2183_DD_MODE_DVBT || standard == Si2183_DD_MODE_DVBT2;
    const int32_t step = l2->seekStepHz > 0 ? l2->seekStepHz : 1;
    for (; l2->center_rf <= l2->rangeMax; l2->center_rf += step) {
        const int32_t searched = l2->center_rf;
        if (Si2183_L2_SatBridgeToggle(l2, searched) != searched) {
            l2->seek_abort_flag = 1;
            return 0;
        }
        l2->seekTuneTime = Si2183_L1_ClockMs();
        Si2183_L1_DD_RESTART(api);
        l2->seekLastActivity = Si2183_L1_ClockMs();
        Si2183_L1_Wait(t.settle_ms);
        for (;;) {
            if (dvbt_family || standard == Si2183_DD_MODE_ISDBT) {
                if (Si2183_L1_DD_STATUS(api, 1) != SI2183_NO_ERROR) {
                    l2->seek_abort_flag = 1;
                    return 0;
                }
            }
            if (dvbt_family) {
                const auto& a = api->cmd.dd_ext_agc_ter;
                Si2183_L1_DD_EXT_AGC_TER(api, 0, a.agc_1_inv, 0, a.agc_2_inv, a.agc_1_kloop, a.agc_2_kloop,
                                         a.agc_1_min, a.agc_2_min);
            }
            const auto& d = api->rsp.dd_status;
            if (d.DL == 0 && d.RSQSTAT_BIT5 == 1) break;  // no channel here
            if (d.DL == 1 && d.RSQSTAT_BIT5 == 0) {
                // Locked.
                *out.standard = d.modulation;
                const auto& mode = api->prop.dd_mode;
                if (d.modulation == Si2183_DD_MODE_DVBT) {
                    if (Si2183_L1_DVBT_STATUS(api, 1) != SI2183_NO_ERROR) {
                        l2->seek_abort_flag = 1;
                        return 0;
                    }
                    const auto& s = api->rsp.dvbt_status;
                    *out.freq = searched + s.AFC_FREQ * 1000;
                    *out.stream = s.hierarchy != 1 ? api->prop.dvbt_hierarchy.stream : 0;
                    *out.bandwidth_hz = mode.bw * 1000000;
                } else if (d.modulation == Si2183_DD_MODE_DVBT2) {
                    Si2183_L2_SatBridgeToggle(l2, searched);
                    if (Si2183_L1_DVBT2_STATUS(api, 1) != SI2183_NO_ERROR) {
                        l2->seek_abort_flag = 1;
                        return 0;
                    }
                    const auto& s = api->rsp.dvbt2_status;
                    *out.num_plp = s.num_plp;
                    *out.freq = searched + s.AFC_FREQ * 1000;
                    *out.bandwidth_hz = mode.bw == 2 ? 1700000 : mode.bw * 1000000;
                    *out.t2_base_lite = s.t2_mode + 1;
                } else if (d.modulation == Si2183_DD_MODE_ISDBT) {
                    if (Si2183_L1_ISDBT_STATUS(api, 1) != SI2183_NO_ERROR) {
                        l2->seek_abort_flag = 1;
                        return 0;
                    }
                    *out.freq = searched + api->rsp.isdbt_status.AFC_FREQ * 1000;
                    *out.bandwidth_hz = mode.bw * 1000000;
                }
                l2->center_rf = searched + l2->seekBWHz;
                l2->seek_state = 0;
                ++l2->seekChannelsFound;
                return 1;
            }
            if (Si2183_L1_ClockMs() - l2->seekLastActivity >= t.timeout_ms) {
                ++l2->seekTimeouts;
                l2->seekTimeoutMs += Si2183_L1_ClockMs() - l2->seekTuneTime;
                break;
            }
            if (l2->seek_abort_flag) {
                Si2183_L1_SCAN_CTRL(api, 3, 0);
                return 0;
            }
            Si2183_L1_Wait(10);
        }
    }
    l2->seek_state = 0;
    return 0;
}

}  // namespace

int Si2183_L2_SeekEnd(Si2183_L2_Context* l2) {
    Si2183_L1_Context* api = l2->demod;
    auto& prop = api->prop;
    prop.scan_ien = {0, 0};
    write_prop(api, Si2183_SCAN_IEN_PROP);
    const int standard = api->standard;
    switch (standard) {
        case Si2183_DD_MODE_MCNS:
            prop.mcns_afc_range.value = l2->afc_range_saved;
            write_prop(api, Si2183_MCNS_AFC_RANGE_PROP);
            break;
        case Si2183_DD_MODE_DVBC:
            prop.dvbc_afc_range.value = l2->afc_range_saved;
            write_prop(api, Si2183_DVBC_AFC_RANGE_PROP);
            break;
        default:
            break;
    }
    switch (standard) {
        case Si2183_DD_MODE_MCNS:
        case Si2183_DD_MODE_DVBT:
        case Si2183_DD_MODE_DVBC:
        case Si2183_DD_MODE_DVBT2:
        case Si2183_DD_MODE_DVBS:
        case Si2183_DD_MODE_DVBS2:
        case Si2183_DD_MODE_DSS:
            prop.dd_mode.modulation = static_cast<uint16_t>(standard);
            prop.dd_mode.auto_detect = 0;
            break;
        default:
            break;
    }
    if ((standard == Si2183_DD_MODE_DVBT || standard == Si2183_DD_MODE_DVBT2) && l2->auto_detect_TER) {
        prop.dd_mode.modulation = Si2183_DD_MODE_AUTO_DETECT;
        prop.dd_mode.auto_detect = Si2183_DD_AUTO_DETECT_T_T2;
    }
    if ((standard == Si2183_DD_MODE_DVBS || standard == Si2183_DD_MODE_DVBS2 ||
         standard == Si2183_DD_MODE_DSS) &&
        l2->auto_detect_SAT) {
        prop.dd_mode.modulation = Si2183_DD_MODE_AUTO_DETECT;
        prop.dd_mode.auto_detect =
            standard == Si2183_DD_MODE_DSS ? Si2183_DD_AUTO_DETECT_S_S2_DSS : Si2183_DD_AUTO_DETECT_S_S2;
    }
    write_prop(api, Si2183_DD_MODE_PROP);
    return 0;
}

int Si2183_L2_SeekAbort(Si2183_L2_Context* l2) {
    l2->seek_abort_flag = 1;
    l2->seek_state = 0;
    return 0;
}

int Si2183_L2_LockAbort(Si2183_L2_Context* l2) {
    if (l2->searchMode == 0)
        l2->lock_abort = 1;
    else
        l2->seek_state = 0;
    return 0;
}

int Si2183_L2_SetStopFlag(Si2183_L2_Context* l2) {
    l2->stop_flag = 1;
    return 0;
}
