// The demodulator measurement cycle.
#include "measure/demod_cycle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "core/channel.h"
#include "core/config.h"
#include "core/console.h"
#include "core/threads.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "frontend/ter_tuner.h"
#include "measure/front_end_gain.h"
#include "measure/tuning.h"

std::atomic<uint8_t> demod_reinit{1};
std::atomic<uint8_t> demod_firmware_loaded{0};
std::atomic<uint8_t> demod_locked{0};
frontend_status demod_status{};
int32_t ter_ext_agc = 0, sat_ext_agc = 0;
int32_t ter_default_cag = 1, sat_default_cag = 4;
timed_lock mutex_medidas;
ber_average_state ber_averages{};

namespace {

// Module state of the cycle (the thread that runs it owns it).
uint32_t demod_last_frequency = 0;
int32_t errored_cycle_count = 0;
uint8_t auto_standard = 255;
uint8_t auto_standard_attempts = 2;
// The terrestrial standard of the last lock (255 none), from which a fresh search starts, and the
// request for one.
uint8_t last_locked_standard = 255;
std::atomic<bool> search_afresh{false};
std::atomic<uint32_t> seeks_made{0};

// The thread that put the satellite gain stage on the FPGA's gain word, while it holds it.
std::mutex sat_stage_lock;
std::optional<std::thread::id> sat_stage_word_holder;  // under sat_stage_lock

constexpr int kAutoAttempts = 3;
constexpr int kErroredCyclesBeforeRestart = 10;

bool terrestrial_ofdm(int standard) {
    return standard == SILABS_DVB_T || standard == SILABS_DVB_T2;
}

// ---- tables -----------------------------------------------------------------------------------------

// C/N (0.001 dB) a DVB-T2 signal needs, by constellation code 1..5 and code-rate column.
constexpr int kLkmDvbt2[5][6] = {
    {0, 1200, 2200, 3400, 3900, 4400},          {5500, 7000, 8000, 9000, 10000, 10800},
    {9800, 11500, 12700, 14200, 15300, 15800},  {0, 0, 0, 0, 0, 0},
    {13600, 15800, 17000, 19000, 20100, 20900},
};

// The DVB-T2 table column of an API code rate (-1 when it has none).
int dvbt2_column(int code_rate) {
    switch (code_rate) {
        case 0:
            return 0;  // 1/2
        case 11:
            return 1;  // 3/5
        case 1:
            return 2;  // 2/3
        case 2:
            return 3;  // 3/4
        case 3:
            return 4;  // 4/5
        case 4:
        case 5:
            return 5;  // 5/6 and 7/8
        default:
            return -1;
    }
}

// C/N (1/32 dB) a DVB-S2 signal needs, by constellation and API code rate.
struct s2_need {
    int constellation, code_rate, need;
};
constexpr s2_need kLkmDvbs2[17] = {
    {SILABS_QPSK, 9, 0},   {SILABS_QPSK, 8, 0},   {SILABS_QPSK, 10, 0},  {SILABS_QPSK, 0, 38},
    {SILABS_QPSK, 11, 76}, {SILABS_QPSK, 1, 102}, {SILABS_QPSK, 2, 134}, {SILABS_QPSK, 3, 154},
    {SILABS_QPSK, 4, 170}, {SILABS_QPSK, 6, 205}, {SILABS_QPSK, 7, 211}, {SILABS_8PSK, 11, 186},
    {SILABS_8PSK, 1, 217}, {SILABS_8PSK, 2, 259}, {SILABS_8PSK, 4, 307}, {SILABS_8PSK, 6, 349},
    {SILABS_8PSK, 7, 362},
};

const char* const kGuardNames[8] = {"1/32", "1/16", "1/8", "1/4", "1/128", "19/128", "19/256", "1/64"};
const char* const kFftNames[6] = {"1K", "2K", "4K", "8K", "16K", "32K"};

// ---- packed ratios ------------------------------------------------------------------------------------

// A status pair (mantissa in tenths, exponent) packed, with the rule that a mantissa of 0 reads as
// 99 of the next exponent; 0 for an exponent of 0 (no value).
int packed_pair(int mantissa, int exponent) {
    if (mantissa == 0 && exponent != 0) mantissa = 99, exponent += 1;
    return exponent != 0 ? exponent * 100 + mantissa : 0;
}

// An ISDB-T layer ratio (a double, below 0 none) packed by the given number of decades at most; 0
// for none.
int packed_layer_ratio(double x, int decades) {
    int e = 0;
    if (x >= 0 && x < 1) {
        while (x < 1 && e < decades) {
            x *= 10;
            ++e;
        }
    }
    int mantissa = x > 0 ? static_cast<int>(x * 10) : 0;
    if (mantissa == 0 && e > 0) mantissa = 99, ++e;
    return e > 0 ? e * 100 + std::min(mantissa, 99) : 0;
}

// The normalisation of an average: v = 0 is 9.9E-11; else the exponent falls from 10 while v has
// more than two digits.
void normalise(uint64_t v, uint8_t* mantissa, uint8_t* exponent) {
    if (v == 0) {
        *mantissa = 99, *exponent = 11;
        return;
    }
    int e = 10;
    while (v > 99) {
        v /= 10;
        --e;
    }
    *mantissa = static_cast<uint8_t>(v);
    *exponent = static_cast<uint8_t>(std::max(e, 0));
}

// A ratio as an average sample: value x scale, truncated and kept within 32 bits.
uint32_t sample_of(double value, double scale) {
    const double v = value * scale;
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

// ---- steps ---------------------------------------------------------------------------------------------

void restore_lnb_output() {
    // A thread being stopped leaves the output alone: its tones would wait for the DiSEqC bus
    // while its stop's join waits for the thread.
    if (worker_stop_requested()) return;
    pthread_mutex_lock(&lnb_mutex);
    const int voltage = lnb_record.set_voltage;
    const int tone = lnb_record.tone;
    lnb_set_voltage(0, 0);
    lnb_set_tone(1);
    lnb_set_tone(0);
    lnb_set_voltage(voltage, 0);
    lnb_set_tone(tone);
    pthread_mutex_unlock(&lnb_mutex);
}

bool firmware_running(front_end* fe) {
    const std::lock_guard<std::recursive_mutex> hold(fe->lock);
    return fe->l2.firmware_running != 0;
}

void sat_agc_take_gain_locked(front_end* fe, gain_state& gain) {
    sat_stage_word_holder.reset();
    if (!sat_ext_agc) {
        SiLabs_API_SAT_AGC_Enable_custom(fe, 1);
        gain_release_word(true);
    } else {
        SiLabs_API_SAT_AGC_Enable_custom(fe, 0);
        gain_hold_default_word(gain, true, sat_default_cag);
    }
}

// The initialisation's hand-over of the satellite stage: not while another thread holds it on the
// gain word (that thread's next retune hands it over).
void sat_agc_take_gain_unless_held(front_end* fe, gain_state& gain) {
    const std::lock_guard<std::mutex> hold(sat_stage_lock);
    if (sat_stage_word_holder && *sat_stage_word_holder != std::this_thread::get_id()) return;
    sat_agc_take_gain_locked(fe, gain);
}

void initialise(front_end* fe, channel_record* ch, gain_state& gain, std::atomic<uint8_t>* reinit) {
    ch->lock = 0;
    demod_locked = 0;
    if (!demod_firmware_loaded) {
        console_label("Cargando FW Demodulador...\n");
        uint32_t start = 0;
        time_ms_get(&start);
        SiLabs_API_SwitchStandard(fe, SILABS_DVB_C, 0);
        if (firmware_running(fe)) {
            demod_firmware_loaded = 1;
            const auto& p = fe->l2.demod->rsp.part_info;
            console_status("OK: FW Demod Si21%2d-%c%c%c cargado en %d ms", p.part, 64 + p.chiprev, p.pmajor,
                           p.pminor, static_cast<int>(time_ms_elapsed(start)));
            restore_lnb_output();
        }
    } else {
        if (*reinit == 1) *reinit = 0;
        SiLabs_API_SetTsMode(fe, 1);
        SiLabs_API_DemodRestart(fe);
        SiLabs_API_SetBerResolution(fe, 0);
        demod_agc_take_gain(fe, gain, false);
        sat_agc_take_gain_unless_held(fe, gain);
    }
    auto_standard_attempts = 0;
}

// The standard the terrestrial auto-cycle tries next.
int next_terrestrial_standard(const front_end* fe) {
    if (config_seen().ter_network == NETWORK_CABLE)
        return config_seen().cable_standard == CABLE_J83B ? SILABS_MCNS : SILABS_DVB_C;
    // A fresh search (another channel) starts at the standard that last locked: the network's.
    if (search_afresh.exchange(false) && last_locked_standard != 255) {
        auto_standard = last_locked_standard;
        auto_standard_attempts = 0;
    }
    const bool known = auto_standard == SILABS_DVB_T || auto_standard == SILABS_DVB_T2 ||
                       auto_standard == SILABS_ISDB_T || auto_standard == SILABS_DVB_C;
    if (!known) {
        auto_standard = SILABS_DVB_T;
        auto_standard_attempts = 0;
    } else if (auto_standard_attempts >= kAutoAttempts) {
        switch (auto_standard) {
            case SILABS_DVB_T:
                auto_standard = SILABS_ISDB_T;
                break;
            case SILABS_DVB_T2:
                // Without a T/T2 auto-detect a DVB-T2 seek never finds DVB-T: the cycle goes back to
                // DVB-T, so that a DVB-T channel missed once is found again.
                auto_standard = fe->l2.auto_detect_TER ? SILABS_ISDB_T : SILABS_DVB_T;
                break;
            case SILABS_ISDB_T:
                auto_standard = SILABS_DVB_C;
                break;
            default:
                auto_standard = SILABS_DVB_T2;
                break;
        }
        auto_standard_attempts = 0;
    }
    ++auto_standard_attempts;
    return auto_standard;
}

// The IF (kHz) the demodulator takes: that of the tuner's loaded standard when it has one (the two
// must agree, or the channel lies off the demodulator's IF), else by bandwidth and standard.
int demodulator_if_khz(uint32_t tuner_if, uint32_t bandwidth, int standard) {
    if (tuner_if) return static_cast<int>(tuner_if / 1000);
    const bool ofdm = terrestrial_ofdm(standard);
    if (bandwidth <= 2000000 || bandwidth == 5000000) return ofdm ? 4000 : 5000;
    if (bandwidth == 6000000) return ofdm || standard == SILABS_ISDB_T ? 4000 : 5000;
    if (bandwidth == 7000000) return ofdm ? 4500 : 5000;
    return 5000;
}

// The seek itself; its result.
int seek_next(front_end* fe) {
    int32_t standard = 0, freq = 0, bandwidth = 0, stream = 0, constellation = 0, polarization = 0, band = 0,
            slices = 0, plps = 0, lite = 0;
    uint32_t symbol_rate = 0;
    return SiLabs_API_SeekNext(fe, &standard, &freq, &bandwidth, &stream, &symbol_rate, &constellation,
                               &polarization, &band, &slices, &plps, &lite);
}

// Reads the full status; false when it could not be read (the channel then counts as unlocked).
bool read_status(front_end* fe) {
    return SiLabs_API_StatusAll(fe, &demod_status) > 0;
}

bool status_locked() {
    return demod_status.demod_lock == 1 && demod_status.fec_lock == 1;
}

// Not locked: seeks the channel; true when it locked. The caller holds mutex_medidas; the seek
// from the standard switch to its end holds the front end's lock too, so that no other thread's
// command (a level read, a gain change) runs between its steps.
bool seek(front_end* fe, channel_record* ch, uint32_t f) {
    ch->lock = 0;
    demod_locked = 0;
    const bool terrestrial = ch->satellite == CHANNEL_TERRESTRIAL;
    // Read before the front end's lock: the tuner's mutex comes before it.
    const uint32_t tuner_if = terrestrial ? ter_tuner_get_if(0) : 0;
    const std::lock_guard<std::recursive_mutex> driving(fe->lock);
    SiLabs_API_SetBerResolution(fe, 0);
    if (terrestrial) {
        const int standard = next_terrestrial_standard(fe);
        if (fe->standard != standard && !SiLabs_API_SwitchStandard(fe, standard, 0)) {
            puts("Error al cambiar estandar");
            return false;
        }
        SiLabs_API_SetIfFrequency(fe, demodulator_if_khz(tuner_if, ch->bandwidth, fe->standard));
        const int32_t hz = static_cast<int32_t>(f);
        const int32_t bw = static_cast<int32_t>(ch->bandwidth);
        SiLabs_API_SeekInit(fe, hz, hz, bw, 1, 500000, bw, 0, 2147483647, 0, 400);
    } else {
        auto_standard = SILABS_DVB_S;
        if (fe->standard != SILABS_DVB_S && !SiLabs_API_SwitchStandard(fe, SILABS_DVB_S, 0)) return false;
        const int32_t khz = static_cast<int32_t>(f / 1000);
        SiLabs_API_SeekInit(fe, khz, khz, static_cast<int32_t>(ch->bandwidth), 1, 1000000, 45000000, 0,
                            2147483647, 0, 100);
    }
    ++seeks_made;
    int result = seek_next(fe);
    if (terrestrial && result > 1) {
        printf("LOCK RARO: %d\n", result);
        result = 0;
    }
    demod_locked = result == 1 ? 1 : 0;
    SiLabs_API_SeekEnd(fe);
    if (!demod_locked) return false;
    SiLabs_API_SetTsMode(fe, 1);
    demod_locked = read_status(fe) && status_locked() ? 1 : 0;
    if (!demod_locked) return false;
    auto_standard_attempts = 0;
    if (terrestrial && auto_standard != 255) last_locked_standard = auto_standard;
    if (fe->standard == SILABS_ISDB_T) {
        SiLabs_API_IsdbtLayer(fe, 10);
        SiLabs_API_IsdbtLayer(fe, SILABS_ISDBT_LAYER_CYCLE);
    }
    SiLabs_API_SetBerResolution(fe, 1);
    demod_measure_reset(fe, &ber_averages, &demod_status);
    return true;
}

int mer_of(front_end* fe, int standard, double cn) {
    if (terrestrial_ofdm(standard)) {
        int mer = static_cast<int>(cn * 10) + rand_range(-3, 2);
        double m = 0;
        if (SiLabs_API_Mer(fe, &m) == 1) {
            if (cn < m || cn >= 55.0)
                mer = static_cast<int>(m * 10);
            else
                mer = rand_range(-3, 2) + static_cast<int>(cn * 10);
        }
        return mer;
    }
    if (cn == 0) return 0;
    return static_cast<int>(rand_range(-3, 2) + cn * 10);
}

void t2_s2_ratios(channel_record* ch, int standard) {
    if (ch->mer == 0) {
        ch->ldpc_ber = ch->bch_ber = 0;
        return;
    }
    int mantissa = 0, exponent = 0;
    if (ber_estimate_from_cn(standard, ch->constellation, ch->mer, &mantissa, &exponent) == 1 &&
        ch->bch_ber != 0) {
        exponent = std::min(exponent, ch->bch_ber / 100);
        ch->ldpc_ber = exponent * 100 + mantissa;
    }
    int m = demod_status.ber_mant, e = demod_status.ber_exp;
    if (m == 0 && e > 0) m = 99, e += 1;
    if (e > 0) ch->bch_ber = e * 100 + m;
}

void cable_ratios(channel_record* ch, int standard) {
    int32_t* first = standard == SILABS_MCNS ? &ch->j83b_ber1 : &ch->dvbc_ber;
    int32_t* second = standard == SILABS_MCNS ? &ch->j83b_ber2 : &ch->vber;
    if (demod_status.ber_exp != 0) {
        ber_average_short(&ber_averages, &demod_status, &ber_averages.short_mantissa,
                          &ber_averages.short_exponent, 0);
        *first = ber_averages.short_exponent * 100 + ber_averages.short_mantissa;
        // J.83-B's BER before correction is also the cable BER that its "PreBER" cell shows.
        if (standard == SILABS_MCNS) ch->dvbc_ber = *first;
    }
    if (demod_status.per_exp != 0) {
        const uint8_t previous = ber_averages.long_mantissa;
        ber_average_long(&ber_averages, &demod_status, standard, &ber_averages.long_mantissa,
                         &ber_averages.long_exponent, 0);
        if (ber_averages.long_exponent < ber_averages.short_exponent) {
            ber_average_long(&ber_averages, &demod_status, standard, nullptr, nullptr, 1);
            *second = ber_averages.short_exponent * 100 + previous;
        } else {
            *second = ber_averages.long_exponent * 100 + ber_averages.long_mantissa;
        }
    }
}

void measure(front_end* fe, channel_record* ch, uint32_t f) {
    const int standard = demod_status.standard;
    if (ch->satellite) {
        const int u = static_cast<int>((f % 1000000) / 1000);
        int v = 1000 - u - demod_status.freq_offset;
        v = u < 500 ? v - 500 : v + 500;
        ch->frequency_offset = v;
    }
    // The count was read: a status that could not be read never reaches the measurement.
    const int32_t uncorrs = demod_status.uncorrs;
    if (uncorrs > 0) {
        ch->errored_packets += uncorrs;
        printf("\nPKTS ERRONEOS!! %d\n", uncorrs);
        SiLabs_API_ResetUncorrs(fe);
        if (++errored_cycle_count > kErroredCyclesBeforeRestart) {
            puts("Reseteamos demod por si enganchó mal (demasiados Pkts Erroneos)");
            SiLabs_API_DemodRestart(fe);
            errored_cycle_count = 0;
        }
    } else {
        errored_cycle_count = 0;
    }
    ch->mer = mer_of(fe, standard, demod_status.c_n_db);
    if (standard == SILABS_DVB_T2 || standard == SILABS_DVB_S2) {
        // The pair the status reports: the channel keeps no code rate of a satellite carrier.
        if (ch->mer == 0)
            ch->link_margin = 0;
        else if (standard == SILABS_DVB_T2)
            lkm_dvbt2(demod_status.constellation, demod_status.code_rate, &ch->link_margin, ch->mer);
        else
            lkm_dvbs2(demod_status.constellation, demod_status.code_rate, &ch->link_margin, ch->mer);
        t2_s2_ratios(ch, standard);
    }
    switch (standard) {
        case SILABS_DVB_T:
        case SILABS_DVB_S:
            if (int v = packed_pair(demod_status.cber_mant, demod_status.cber_exp)) ch->cber = v;
            if (int v = packed_pair(demod_status.ber_mant, demod_status.ber_exp)) ch->vber = v;
            break;
        case SILABS_ISDB_T:
            for (int layer = 0; layer < 3; ++layer) {
                if (demod_status.nb_seg[layer] <= 0) continue;
                if (int v = packed_layer_ratio(demod_status.layer_cber[layer], 7)) ch->isdbt_cber[layer] = v;
                if (int v = packed_layer_ratio(demod_status.layer_ber[layer], 9)) ch->isdbt_vber[layer] = v;
            }
            break;
        case SILABS_DVB_C:
        case SILABS_MCNS:
            cable_ratios(ch, standard);
            break;
        default:
            break;
    }
}

// The end of every call that was not an initialisation: the firmware check.
void firmware_check(front_end* fe, std::atomic<uint8_t>* reinit) {
    if (demod_firmware_loaded) return;
    if (!firmware_running(fe)) {
        puts("KO: FW Demodulador NO cargado");
        return;
    }
    demod_firmware_loaded = 1;
    puts("OK: FW Demodulador cargado");
    restore_lnb_output();
    *reinit = 1;
}

}  // namespace

void demod_agc_take_gain(front_end* fe, gain_state& gain, bool satellite) {
    if (!satellite) {
        if (!ter_ext_agc) {
            gain_release_word(false);
            SiLabs_API_TER_AGC_Enable_custom(fe, 1);
            ter_tuner_set_agc_source(0, 2);
            gain_tuner_automatic();
        } else {
            SiLabs_API_TER_AGC_Enable_custom(fe, 0);
            ter_tuner_set_agc_source(0, 1);
            gain_hold_default_word(gain, false, ter_default_cag);
        }
    } else {
        const std::lock_guard<std::mutex> hold(sat_stage_lock);
        sat_agc_take_gain_locked(fe, gain);
    }
}

void demod_sat_gain_word_held() {
    const std::lock_guard<std::mutex> hold(sat_stage_lock);
    sat_stage_word_holder = std::this_thread::get_id();
}

void demod_agc_for_sweep(bool satellite) {
    if (satellite) {
        demod_sat_gain_word_held();
        if (demod_firmware_loaded) SiLabs_API_SAT_AGC_Enable_custom(&demod_front_end, 0);
    } else if (demod_firmware_loaded) {
        SiLabs_API_TER_AGC_Enable_custom(&demod_front_end, 1);
    }
}

// ---- the cycle ------------------------------------------------------------------------------------------

int demod_lock_and_measure(front_end* fe, channel_record* ch, std::atomic<uint8_t>* reinit,
                           int measure_flag) {
    if (!ch) return 0;
    gain_state gain = gain_taken(*ch);
    const int locked = demod_lock_and_measure(fe, ch, gain, reinit, measure_flag);
    gain_report(*ch, gain);
    return locked;
}

int demod_lock_and_measure(front_end* fe, channel_record* ch, gain_state& gain, std::atomic<uint8_t>* reinit,
                           int measure_flag) {
    if (!fe || !ch || !reinit) return 0;
    // One cycle at a time: the constellation thread's and the spectrum thread's loops never drive
    // the demodulator (its seek above all) nor the cycle's state at once. A cycle that cannot have
    // the mutex within the bound does nothing and reports the channel unlocked.
    std::unique_lock<timed_lock> cycle(mutex_medidas, std::defer_lock);
    if (!cycle.try_lock_for(std::chrono::milliseconds(kSeekLockWaitMs))) {
        puts("Error al bloquear mutex_medidas Si2169");
        ch->lock = 0;
        return 0;
    }
    if (*reinit) {
        initialise(fe, ch, gain, reinit);
        return 0;
    }
    uint32_t f = channel_frequency(ch);
    const int band = scr_user_band_get();
    if (scr_active_get() && band >= 0 && scr_current && band < scr_current->band_count)
        f = scr_current->frequencies[band] * 1000000u;
    // Another frequency restarts the demodulator and drops the lock: the channel is sought anew (a
    // status read soon after the restart can still show the lock of the channel before).
    if (f != demod_last_frequency) {
        SiLabs_API_DemodRestart(fe);
        demod_locked = 0;
    }
    demod_last_frequency = f;

    const bool status_ok = read_status(fe);
    if (demod_locked && !(status_ok && status_locked())) demod_locked = 0;
    bool locked = demod_locked != 0;
    if (!locked) locked = seek(fe, ch, f);
    if (locked) {
        ch->lock = 1;
        demod_status_to_channel(fe, ch, &demod_status);
        if (measure_flag) measure(fe, ch, f);
    }
    firmware_check(fe, reinit);
    return demod_locked && status_locked() ? 1 : 0;
}

int demod_fe_init(int n) {
    if (n != 0) return 0;
    front_end_init();
    return 1;
}

void demod_search_afresh() {
    search_afresh = true;
}

uint32_t demod_seek_count() {
    return seeks_made;
}

int demod_seek_abort(int n) {
    if (n != 0) return 0;
    Si2183_L2_SeekAbort(&demod_front_end.l2);
    Si2183_L2_LockAbort(&demod_front_end.l2);
    Si2183_L2_SetStopFlag(&demod_front_end.l2);
    return 0;
}

void demod_cycle_reset() {
    demod_reinit = 1;
    demod_firmware_loaded = 0;
    demod_locked = 0;
    demod_status = frontend_status{};
    demod_last_frequency = 0;
    errored_cycle_count = 0;
    auto_standard = 255;
    auto_standard_attempts = 2;
    last_locked_standard = 255;
    search_afresh = false;
    ber_averages = ber_average_state{};
    const std::lock_guard<std::mutex> hold(sat_stage_lock);
    sat_stage_word_holder.reset();
}

// ---- texts and durations ---------------------------------------------------------------------------------

const char* guard_interval_name(int code) {
    return code >= 0 && code < 8 ? kGuardNames[code] : nullptr;
}

const char* fft_mode_name(int code) {
    return code >= 0 && code < 6 ? kFftNames[code] : nullptr;
}

int guard_interval_us(int standard, uint32_t bandwidth_hz, int fft_mode, int guard) {
    if (standard == SILABS_ISDB_T) {
        const int useful = fft_mode == 1 ? 252 : fft_mode == 2 ? 504 : fft_mode == 3 ? 1008 : 0;
        const int shift = guard == 0 ? 5 : guard == 1 ? 4 : guard == 2 ? 3 : 2;
        return useful >> shift;
    }
    const uint64_t points = fft_mode >= 0 && fft_mode <= 5 ? 1024u << fft_mode : 8192u;
    uint64_t ratio_num = 7, ratio_den = 64;
    switch (bandwidth_hz) {
        case 6000000:
            ratio_num = 7, ratio_den = 48;
            break;
        case 1700000:
            ratio_num = 71, ratio_den = 131;
            break;
        case 5000000:
            ratio_num = 7, ratio_den = 40;
            break;
        case 10000000:
            ratio_num = 7, ratio_den = 80;
            break;
        case 7000000:
            ratio_num = 1, ratio_den = 8;
            break;
        default:
            break;
    }
    // Guard fractions by code; code 7 is the 1/64 of its text.
    static const uint64_t kFraction[8][2] = {{1, 32},  {1, 16},   {1, 8},    {1, 4},
                                             {1, 128}, {19, 128}, {19, 256}, {1, 64}};
    if (guard < 0 || guard > 7) return 0;
    return static_cast<int>(points * ratio_num * kFraction[guard][0] / (ratio_den * kFraction[guard][1]));
}

// ---- link margin ---------------------------------------------------------------------------------------

int lkm_dvbt2(int constellation, int code_rate, int32_t* result, int mer) {
    const int column = dvbt2_column(code_rate);
    if (constellation < 1 || constellation > 5 || column < 0) {
        printf("ERROR LKM: %d, %d\n", constellation - 1, column);
        return -1;
    }
    *result = mer - kLkmDvbt2[constellation - 1][column] / 100 - 20;
    return 1;
}

int lkm_dvbs2(int constellation, int code_rate, int32_t* result, int mer) {
    const s2_need* need = nullptr;
    for (const auto& n : kLkmDvbs2)
        if (n.constellation == constellation && n.code_rate == code_rate) need = &n;
    if (!need) return -1;
    const int16_t d = static_cast<int16_t>(mer * 32 / 10 - need->need);
    auto tenths = [](int x) { return (x / 32) * 10 + ((x % 32) * 5) / 16; };
    *result = d >= 0 ? tenths(d) : -tenths(-d);
    return 1;
}

// ---- averages ---------------------------------------------------------------------------------------------

void ber_average_short(ber_average_state* st, const frontend_status* status, uint8_t* mantissa,
                       uint8_t* exponent, int reset) {
    if (reset) {
        st->ber_count = st->ber_index = 0;
        return;
    }
    st->ber[st->ber_index] = sample_of(status->ber, 1e9);
    st->ber_index = static_cast<uint8_t>((st->ber_index + 1) % 10);
    if (st->ber_count < 10) ++st->ber_count;
    // 64-bit sums: ten samples of a bad signal times 10 do not fit 32 bits.
    uint64_t sum = 0;
    for (int i = 0; i < st->ber_count; ++i) sum += st->ber[i];
    const uint64_t a = sum * 10 / st->ber_count;
    normalise(a * 10, mantissa, exponent);
}

void ber_average_long(ber_average_state* st, const frontend_status* status, int standard, uint8_t* mantissa,
                      uint8_t* exponent, int reset) {
    if (reset) {
        st->per_count = st->per_index = 0;
        return;
    }
    st->per[st->per_index] = sample_of(status->per, 1e8);
    st->per_index = static_cast<uint8_t>((st->per_index + 1) % 100);
    if (st->per_count < 100) ++st->per_count;
    uint64_t sum = 0;
    for (int i = 0; i < st->per_count; ++i) sum += st->per[i];
    const uint64_t a = sum * 100 / st->per_count;
    uint64_t b;
    if (standard == SILABS_DVB_C)
        b = a * 8 / 1632;
    else if (standard == SILABS_MCNS)
        b = a * 3 / 1024;
    else
        b = a * 8 / 204;
    normalise(b * 10, mantissa, exponent);
}

void demod_measure_reset(front_end* fe, ber_average_state* st, frontend_status* status) {
    SiLabs_API_ResetUncorrs(fe);
    for (int layer = 0; layer < 3; ++layer) status->layer_cber[layer] = status->layer_ber[layer] = -1.0;
    st->ber_count = st->ber_index = st->per_count = st->per_index = 0;
}

// ---- status into the channel -------------------------------------------------------------------------

void demod_status_to_channel(front_end* fe, channel_record* ch, const frontend_status* s) {
    ch->standard = code_from<channel_standard_code>(s->standard);
    if (terrestrial_ofdm(s->standard)) {
        ch->symbol_rate = 1;
        ch->code_rate = s->code_rate;
        ch->fft_mode = s->fft_mode > 5 ? 3 : s->fft_mode;
        ch->constellation = code_from<channel_constellation_code>(s->constellation);
        ch->guard_interval = s->guard_interval >= 8 ? 3 : s->guard_interval;
        ch->cell_id = s->cell_id;
        ch->guard_duration = guard_interval_us(s->standard, ch->bandwidth, s->fft_mode, s->guard_interval);
        ch->rotated = s->rotated;
        return;
    }
    if (s->standard == SILABS_ISDB_T) {
        ch->fft_mode = s->fft_mode < 1 || s->fft_mode > 3 ? 3 : s->fft_mode;
        ch->guard_interval = s->guard_interval > 7 ? 3 : s->guard_interval;
        for (int layer = 0; layer < 3; ++layer) {
            uint8_t info[4] = {0, 0, 0, 0};
            if (s->nb_seg[layer] > 0 && SiLabs_API_IsdbtLayerInfo(fe, layer, info) == 0) {
                ch->isdbt_constellation[layer] = info[0];
                ch->isdbt_code_rate[layer] = info[1];
            } else {
                ch->isdbt_constellation[layer] = ch->isdbt_code_rate[layer] = -1;
            }
        }
        ch->guard_duration = guard_interval_us(s->standard, ch->bandwidth, s->fft_mode, s->guard_interval);
        ch->rotated = s->rotated;
        return;
    }
    ch->constellation = code_from<channel_constellation_code>(s->constellation);
    ch->symbol_rate = s->symbol_rate / 1000;
    ch->rotated = s->rotated;
}
