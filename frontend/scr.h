// scr: single-cable (SCR, Unicable) operation: the user-band commands of the EN50494, EN50607 and
// SkyUK command sets, sent as DiSEqC messages while the LNB supply is raised to 19.0 V.
//
// The commands take lnb_mutex (so no supply change or status read interleaves with the 19 V
// window); callers must not hold it. GUI thread (settings applier, user-band list), remote handlers
// through the settings applier, and the spectrum thread.
#pragma once

#include <cstdint>

#include "core/scr_record.h"

struct channel_record;

// 1 while SCR operation is on. Read without a lock by the measurement, spectrum and GUI code: read
// and write it through std::atomic_ref.
extern int32_t scr_active;
int scr_active_get();
void scr_active_set(int on);
// The user band commanded last (0-based index into scr_current's bands), -1 when none.
int scr_user_band_get();
void scr_user_band_set(int band);

// The supply code (bit 0 horizontal, bit 1 high band) of the satellite LNB supply setting; the
// channel's class for the automatic setting. Any thread.
int scr_supply_code(int lnb_sat_setting, const channel_record* channel);
// The bank bits (bit 1 polarisation, bit 0 band) of a supply code.
int scr_bank(int supply_code);
// The satellite index of the DiSEqC position setting (0 for Off).
int scr_satellite_index(int diseqc_setting);

// The switch-on message for a user band: its length (0 for an unknown standard). if_mhz is the
// transponder IF in MHz, given_hz the IF the caller asked for (0: the channel's; only printed). Any
// thread.
int scr_channel_message(const scr_multiswitch* m, int band, int if_mhz, uint32_t given_hz, int supply_code,
                        int satellite, uint8_t out[5]);
// The switch-off message for a user band: its length (0 for an unknown standard).
int scr_power_off_message(const scr_multiswitch* m, int band, uint8_t out[5]);

// Switches a user band on for the channel (IF in Hz, or 0 for the channel's own IF).
void SCR_Channel_change(const channel_record* channel, const scr_multiswitch* m, int band, uint32_t if_hz,
                        int supply_code, int satellite);
// Switches a user band off.
void setSCR_PowerOFF(const scr_multiswitch* m, int band);
// Names the band in use and commands it on (for the channel: the shared measurement record, under
// the GUI mutex, by default; a measurement thread passes its own copy) or off on scr_current.
void scr_slot_update(int band, int on, const channel_record* channel = nullptr);
// SCR operation on (13.0/13.5 V, tone off, every enabled band commanded) or off (the supply back to
// the mode of the satellite supply setting).
void scr_enable(int on);
// Selects entry index of scr_list as scr_current and commands its enabled bands; nothing for an
// index not below scr_count.
void scr_select_multiswitch(int index);
// The change of a row of the user-band list: the selected row is switched on when its working
// value was 0 (Off), else off.
void scr_ub_changed_row(int selected_row, int working_value);
