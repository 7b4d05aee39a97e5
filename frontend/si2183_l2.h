// si2183_l2: the demodulator's front-end logic: the driver context, the I2C pass-through to the
// tuners, DiSEqC messages, switching between standards (boot and configuration when needed) and the
// channel seek with which the measurement cycle locks a channel.
//
// Everything runs on the caller's thread; callers serialise seeks with the measurement mutex. Only
// SeekAbort, LockAbort and SetStopFlag are meant for another thread while a seek runs: they only set
// atomic words.
#pragma once

#include <atomic>
#include <cstdint>

#include "frontend/si2183_l1.h"

struct Si2183_L2_Context {
    Si2183_L1_Context* demod = nullptr;  // points at demodObj
    Si2183_L1_Context demodObj;
    int auto_detect_TER = 1;  // DVB-T/T2 auto-detect capability
    int auto_detect_SAT = 1;  // DVB-S/S2 auto-detect capability
    int satellite_spectrum_invert = 0;
    int previous_standard = 0;  // DD_MODE modulation code of the last switch
    int standard_set = 0;
    int firmware_running = 0;
    int TER_init_done = 0;
    int SAT_init_done = 0;
    // Seek parameters.
    int32_t tuneUnitHz = 1;  // 1 terrestrial (Hz), 1000 satellite (the seek works in kHz)
    int32_t center_rf = 0;   // current frequency of the seek
    int32_t rangeMin = 0, rangeMax = 0;
    int32_t seekBWHz = 0, seekStepHz = 0;
    int32_t minSRbps = 0, maxSRbps = 0;
    int32_t minRSSIdBm = 0, maxRSSIdBm = 0, minSNRHalfdB = 0, maxSNRHalfdB = 0;
    uint16_t afc_range_saved = 0;  // the cable AFC range while a cable seek runs
    std::atomic<int> seek_abort_flag{0};
    std::atomic<int> lock_abort{0};
    std::atomic<int> stop_flag{0};
    int searchMode = 0;  // 0: a seek runs to its end; 1: returns every period (not used)
    int searchPeriodMs = 1000;
    std::atomic<int> seek_state{0};
    uint8_t scan_action = 1;  // the next SCAN_CTRL action of an engine seek
    // Seek clock and statistics (ms).
    uint32_t seekStartTime = 0, seekLastActivity = 0, seekTuneTime = 0;
    uint32_t seekTotalMs = 0, seekTimeoutMs = 0, seekTimeouts = 0, seekChannelsFound = 0;
    // What the API layer stored for the satellite cable.
    int tone = 0;
    int voltage = 0;
};

// Context defaults, the L1 context at the demodulator address, tune capacitor 12; returns 1.
// Start-up thread.
int Si2183_L2_SW_Init(Si2183_L2_Context* l2, int demod_address);
// I2C_PASSTHROUGH on / off; the command's error code. Tuner threads.
int Si2183_L2_SatBridgeOn(Si2183_L2_Context* l2);
int Si2183_L2_SatBridgeOff(Si2183_L2_Context* l2);
// Pass-through on, then off, where a seek would tune the tuner; returns the frequency. Seek thread.
int32_t Si2183_L2_SatBridgeToggle(Si2183_L2_Context* l2, int32_t frequency);

// Sends a DiSEqC message (up to 6 bytes) once the bus is free; 13 when it stays busy 200 ms, else the
// command's result. Caller's thread.
int Si2183_L2_DiseqcSend(Si2183_L2_Context* l2, int length, const uint8_t* bytes, int cont_tone,
                         int tone_burst, int burst_sel, int end_seq);
// Waits at most 200 ms for the DiSEqC bus; 0 when ready, -1 otherwise.
int Si2183_L2_DiseqcWaitReady(Si2183_L2_Context* l2);
// The last DiSEqC reply: its length and up to three bytes; 0, or -1 when the status read failed.
int Si2183_L2_DiseqcReadReply(Si2183_L2_Context* l2, int* length, uint8_t* bytes);

// Pin, AGC and GPIO set-up by the die (on = 0: only the clock and power-up); the last result.
int Si2183_L2_PinSetup(Si2183_L2_Context* l2, int on);
// Sets the DD_MODE modulation and auto-detect fields for a modulation code; modulation + 100 x
// auto-detect.
int Si2183_L2_AutoDetectMode(Si2183_L2_Context* l2, int modulation);
// Switches to a DD_MODE modulation code (50 sleep), booting and configuring as needed; 1, or 0 on
// failure. The pass-through is closed in every case. Measurement thread.
int Si2183_L2_SwitchStandard(Si2183_L2_Context* l2, int modulation, int force);

// Prepares a seek; 0, or 5 for a mode without a seek. Measurement thread.
int Si2183_L2_SeekInit(Si2183_L2_Context* l2, int32_t range_min, int32_t range_max, int32_t bw_hz,
                       int32_t step_hz, int32_t sr_min, int32_t sr_max, int32_t rssi_min, int32_t rssi_max,
                       int32_t snr_min, int32_t snr_max);
// Looks for the next channel; 1 with one (outputs filled), 0 without. Measurement thread.
int Si2183_L2_SeekNext(Si2183_L2_Context* l2, int32_t* standard, int32_t* freq, int32_t* bandwidth_hz,
                       int32_t* stream, uint32_t* symbol_rate_bps, int32_t* constellation,
                       int32_t* num_data_slice, int32_t* num_plp, int32_t* T2_base_lite);
// Ends a seek: scan interrupts off, AFC range and DD_MODE back; 0.
int Si2183_L2_SeekEnd(Si2183_L2_Context* l2);
// Any thread: stop the running seek at its next check / the lock / set the stop flag; 0.
int Si2183_L2_SeekAbort(Si2183_L2_Context* l2);
int Si2183_L2_LockAbort(Si2183_L2_Context* l2);
int Si2183_L2_SetStopFlag(Si2183_L2_Context* l2);
