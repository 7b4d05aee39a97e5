// lnb: the LNB supply (potentiometer voltage, supply range, FPGA switches, status and faults), the
// 22 kHz tone and the DiSEqC committed-switch command.
//
// Lock order: lnb_mutex first, then a tuner mutex, then si2183_cmd_mutex (the tone and DiSEqC
// commands run inside it). lnb_set_voltage, lnb_set_tone, lnb_read_status, lnb_wait_voltage and the
// DiSEqC calls expect lnb_mutex held by the caller; lnb_select_supply takes it itself.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "core/lnb_state.h"

struct channel_record;

// Results of lnb_read_status.
constexpr int LNB_FAULT_NONE = 0;
constexpr int LNB_FAULT_SHORT = 1;         // no output voltage although one is set
constexpr int LNB_FAULT_OVER_CURRENT = 2;  // or under-voltage
constexpr int LNB_FAULT_OVER_VOLTAGE = 3;  // or an external voltage on a supply that is off

// The LNB supply record and its lock.
extern lnb_state lnb_record;
extern pthread_mutex_t lnb_mutex;

// The demodulator operations the tone and DiSEqC commands go through (the front end's SiLabs_API
// wrappers). A missing member reads as "no active standard".
struct lnb_hooks {
    int (*standard_active)();                        // 1 when the last standard switch succeeded
    int (*sat_voltage_tone)(int voltage, int tone);  // 1 when sent
    int (*diseqc_send)(int length, const uint8_t* bytes, int cont_tone, int tone_burst, int burst_sel,
                       int end_seq);  // 1 when sent, negative on failure
    int (*diseqc_wait_ready)();       // 1 when the bus went idle
};
// Attaches the operations (copied; {} detaches them). Start-up, before the first supply change.
void lnb_set_hooks(const lnb_hooks& hooks);

// Mode 0, set voltage 0, tone 0, last DiSEqC position -1, and the driver memory as at power-on (the
// next voltage is always applied). Start-up, before the worker threads.
void lnb_reset_state();
// Writes [b x 32 + a x 64, wiper] to the potentiometer: 0, or -1 with the error printed. Caller's.
int lnb_write_pot(uint8_t wiper, int a, int b);
// The potentiometer wiper that serves a voltage in tenths of a volt (first step not below it).
uint8_t lnb_wiper_for(int tenths);
// Sets the supply voltage (tenths of a volt; 0 switches the supply off), with the ramp from low
// voltages and, with start_check, the wait for the supply to start. 0, or -1 when the final wiper
// could not be written. Under lnb_mutex.
int lnb_set_voltage(int tenths, uint32_t start_check);
// Switches the 22 kHz tone: 0 when sent, -1 when unchanged, when the demodulator has no active
// standard or when the command failed. Under lnb_mutex.
int lnb_set_tone(int on);
// The tone state the DiSEqC messages carry (1 after the tone was switched on).
int lnb_tone_byte();
// Applies the record's mode for a channel class (0-3; used in the automatic mode). Takes lnb_mutex.
void lnb_select_supply(int polarisation_class);
// Reads current, voltage and the over-current flag from the power microcontroller and judges them
// (LNB_FAULT_*) into *status; every third call after a supply change is the first that reads. The
// measured values go to lnb_record. 0, or -1 when the over-current request failed (no status).
// Events thread, under lnb_mutex.
int lnb_read_status(int* status, int check_supply);
// Waits up to 5 s for the output to reach 85 % of the set voltage. Under lnb_mutex.
void lnb_wait_voltage();
// Sends the committed-switch message for position 0-3 (A-D) and a polarisation/band code 0-3: the
// send result, -1 without an active standard or for a position or code out of range. Under lnb_mutex.
int diseqc_send_position(int position, int code);
// diseqc_send_position with the code of the supply mode (automatic: the channel's class), the tone
// paused around the message. Under lnb_mutex.
int diseqc_switch_position(int position, const channel_record* channel);
// The last DiSEqC position sent (-1 before the first).
int diseqc_last_position();
// Forgets the last position sent (DiSEqC switched off), so that the next one is always sent. Under
// lnb_mutex.
void diseqc_forget_position();
// Sends one DiSEqC message (at most 6 bytes) with the continuous tone of the tone byte and waits for
// the bus: the send result (1), negative when it failed, -1 without an active standard. Under
// lnb_mutex.
int lnb_diseqc_message(int length, const uint8_t* bytes);

// ---- the events thread's view (call with lnb_mutex held) ----

// The status read in the form the events thread takes: LNB_FAULT_* (0 when nothing was judged).
int lnb_events_read_status(int check_supply);
// Supply off and tone off, keeping the mode and set voltage for the restore.
void lnb_supply_off();
// The stored set voltage and, unless SCR operation is on, the stored tone again.
void lnb_supply_restore(int check_supply);
// 1 when the supply mode is not off.
int lnb_supply_on();
// The supply mode, read under lnb_mutex. A thread that does not hold it (the spectrum thread).
lnb_supply_mode lnb_mode_now();
// The next status read is not skipped.
void lnb_status_skip_clear();
