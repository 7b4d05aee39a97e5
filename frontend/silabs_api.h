// silabs_api: the demodulator driver's face towards the program: the front_end record, standard
// codes and their translation, standard switch, lock seek, the status read into frontend_status,
// AGC and transport-stream set-up, error-counter windows, ISDB-T layers, constellation points and
// MER, the DiSEqC and 22 kHz wrappers, the tuner bridge and the BER estimate from the C/N.
//
// Every operation first checks that the front end's chip code is 0x2183, then holds the front
// end's lock for its whole run, so that the spectrum and constellation threads (and the remote
// handlers) never mix their commands and replies in the driver's context; the seek of the
// measurement cycle is further serialised by the measurement mutex; every host command holds
// si2183_cmd_mutex. The seek's abort flags are atomic words that another thread raises without the
// lock.
#pragma once

#include <atomic>
#include <mutex>

#include <cstdint>

#include "core/channel.h"
#include "frontend/si2183_l2.h"

// API standard codes: the channel record's standards (core/channel.h).
enum {
    SILABS_ANALOG = STANDARD_ANALOG,
    SILABS_DVB_T = STANDARD_DVB_T,
    SILABS_DVB_T2 = STANDARD_DVB_T2,
    SILABS_DVB_C = STANDARD_DVB_C,
    SILABS_DVB_C2 = STANDARD_DVB_C2,
    SILABS_DVB_S = STANDARD_DVB_S,
    SILABS_DVB_S2 = STANDARD_DVB_S2,
    SILABS_ISDB_T = STANDARD_ISDB_T,
    SILABS_MCNS = STANDARD_J83B,
    SILABS_DSS = STANDARD_DSS,
    SILABS_SLEEP = STANDARD_SLEEP,
    SILABS_OFF = STANDARD_OFF,
};
// API constellation codes the program names.
enum { SILABS_QAM16 = 1, SILABS_QAM32, SILABS_QAM64, SILABS_QAM128, SILABS_QAM256, SILABS_QPSK, SILABS_8PSK };

constexpr int SILABS_CHIP_CODE = 0x2183;
constexpr int SILABS_ISDBT_LAYER_CYCLE = 2748;

struct front_end {
    // Held by every operation below that drives the demodulator or reads its context, for the
    // whole operation: an operation's commands and the replies it reads are never mixed with
    // another thread's. Re-entered by operations that call others. Lock order: the tuner's own
    // mutex and the bridge lock, then this, then the command mutex.
    std::recursive_mutex lock;
    int chip = 0;  // 0x2183 once initialised
    char tag[20] = {};
    int demod_address = 0, ter_tuner_address = 0, sat_tuner_address = 0;
    uint32_t addresses = 0;  // sat << 8 + ter << 16 + demod
    Si2183_L2_Context l2;
    int standard = -1;  // current API standard
    // The last standard switch's result (0 failed, or none yet), stored when the switch is done. The
    // LNB driver reads it without the lock: while a switch runs it still names the standard before,
    // so that a tone asked for meanwhile waits for the switch (its sending takes the lock) rather
    // than being dropped as if no standard ran.
    std::atomic<int> switch_result{0};
    int polarization = 0, band = 0;
    int ts_mode = 2;
    int ter_rssi_offset = 0, sat_rssi_offset = 0;
    int isdbt_layer_mode = 0;  // 0, 10, 11, 12, or 2748 (cycle)
    int isdbt_last_layer = 0;
};

struct frontend_status {
    int32_t standard, clock_mode, demod_lock, fec_lock, die;
    int32_t ber_window, ber_count;
    double c_n_db, cber, ber, per, fer;
    int32_t c_n;  // hundredths of a dB
    int32_t cber_mant, cber_exp, ber_mant, ber_exp, per_mant, per_exp, fer_mant, fer_exp;
    int32_t uncorrs;
    int32_t RFagc, IFagc;
    int32_t freq_offset, timing_offset;
    int32_t bandwidth_Hz, stream, fft_mode, guard_interval, constellation, symbol_rate, roll_off;
    int32_t code_rate_hp, code_rate_lp, hierarchy, spectral_inversion, code_rate, pilots, cell_id;
    int32_t RSSI, SSI, SQI;
    // DVB-T2
    int32_t rotated, pilot_pattern, bw_ext, TS_bitrate_kHz, TS_clock_kHz, t2_system_id, t2_base_lite,
        t2_version, tx_mode, short_frame, fef;
    // ISDB-T
    int32_t isdbt_system_id, nb_seg[3], layer_lock[3], partial_flag, emergency_flag;
    int32_t layer_constellation[3], layer_code_rate[3], layer_uncorrs[3], layer_interleaving[3];
    int32_t layer_ber_window[3], layer_ber_count[3];
    double layer_cber[3], layer_ber[3];
    int32_t num_plp, plp_id;
    // DVB-S2
    int32_t num_is, isi_id, ccm_vcm, sis_mis, s2x;
};

// Status groups of SiLabs_API_StatusSelect.
enum { FE_LOCK_STATE = 1, FE_LEVELS = 2, FE_RATES = 4, FE_SPECIFIC = 8, FE_QUALITY = 16, FE_ALL = 63 };

// Stores addresses, defaults and the L2 context; 1 (0 when the chip code is not 0x2183). Start-up.
int SiLabs_API_SW_Init(front_end* fe, int demod_address, int ter_address, int sat_address);
// The byte layer's connection mode; 1.
int SiLabs_API_SetConnectionMode(front_end* fe, int mode);
// 0x2183 when a byte can be read from the address on the RF bus, else 0. Start-up thread.
int SiLabs_API_DemodPresent(int address);
// The DD_MODE code of an API standard (-1 for none).
int SiLabs_API_StandardToMode(front_end* fe, int standard);
// The API standard of a DD_MODE / DD_STATUS modulation code (-1 for none). Any thread.
int SiLabs_API_ModeToStandard(int modulation);
// Chip codes to API codes (-1 outside the tables). Any thread.
int SiLabs_API_Constellation(int chip);
int SiLabs_API_CodeRate(int chip);

// Switches the demodulator to an API standard; the switch result (0 when the chip code is wrong).
int SiLabs_API_SwitchStandard(front_end* fe, int standard, int force);
int SiLabs_API_ResetUncorrs(front_end* fe);
int SiLabs_API_SetTsMode(front_end* fe, int mode);
// I2C pass-through to the tuners: on returns 1, off 0 (-1 for a wrong chip code). Tuner threads.
int SiLabs_API_SatBridgeOn(front_end* fe);
int SiLabs_API_SatBridgeOff(front_end* fe);

int SiLabs_API_SeekInit(front_end* fe, int32_t range_min, int32_t range_max, int32_t bw_hz, int32_t step_hz,
                        int32_t sr_min, int32_t sr_max, int32_t rssi_min, int32_t rssi_max, int32_t snr_min,
                        int32_t snr_max);
// The next channel of the seek: 1 with outputs in API codes, 0 without. Measurement thread.
int SiLabs_API_SeekNext(front_end* fe, int32_t* standard, int32_t* freq, int32_t* bandwidth_hz,
                        int32_t* stream, uint32_t* symbol_rate_bps, int32_t* constellation,
                        int32_t* polarization, int32_t* band, int32_t* num_data_slice, int32_t* num_plp,
                        int32_t* T2_base_lite);
int SiLabs_API_SeekEnd(front_end* fe);

// 22 kHz tone and DiSEqC: 1 on success, a negative value when the bus stays busy or a command
// fails. Caller's thread (under the LNB mutex).
int SiLabs_API_SatTone(front_end* fe, int on);
int SiLabs_API_SatVoltageTone(front_end* fe, int voltage, int tone);
int SiLabs_API_DiseqcSend(front_end* fe, int length, const uint8_t* bytes, int cont_tone, int tone_burst,
                          int burst_sel, int end_seq);
int SiLabs_API_DiseqcWaitReady(front_end* fe);
int SiLabs_API_DiseqcReadReply(front_end* fe, int* length, uint8_t* bytes);

// Reads the selected groups into the record; the selection without the skipped groups, 0 when a
// command failed. Measurement and constellation threads.
int SiLabs_API_StatusSelect(front_end* fe, frontend_status* status, int selection);
int SiLabs_API_StatusAll(front_end* fe, frontend_status* status);
int SiLabs_API_StatusLockLevels(front_end* fe, frontend_status* status);
// DD_RESTART, then the running seek is aborted; the command result.
int SiLabs_API_DemodRestart(front_end* fe);
// External AGC pins of the satellite / terrestrial path; the command result (printed when not 0).
int SiLabs_API_SAT_AGC_Enable_custom(front_end* fe, int on);
int SiLabs_API_TER_AGC_Enable_custom(front_end* fe, int on);
// Error-counter windows; 1, or 3 when a property write failed.
int SiLabs_API_SetBerResolution(front_end* fe, int long_window);
int SiLabs_API_SetIfFrequency(front_end* fe, int khz);
// ISDB-T layer selection (0 all, 10 A, 11 B, 12 C, 2748 cycle); the monitored layer field.
int SiLabs_API_IsdbtLayer(front_end* fe, int code);
int SiLabs_API_IsdbtLayerInfo(front_end* fe, int layer, uint8_t* bytes);
// One constellation point (unsigned bit fields; the caller centres them); 1, or 0. Constellation thread.
int SiLabs_API_IqPoint(front_end* fe, int* i, int* q);
// MER in dB from the demodulator's registers (DVB-T, DVB-T2); 1, or 0 with MER 0.
int SiLabs_API_Mer(front_end* fe, double* mer);
// A demodulator register; 0 on failure.
uint32_t SiLabs_API_ReadRegister(front_end* fe, int low, int middle, int high);
// Bit error ratio before correction estimated from a C/N in tenths of a dB (DVB-T2 and DVB-S2 API
// codes): mantissa in tenths and exponent of mantissa / 10 x 10^-exponent; 1, or 0. Any thread.
int ber_estimate_from_cn(int standard, int constellation, int cn, int* mantissa, int* exponent);
