// events_thread: the housekeeping thread qv7_events: once a second the Ethernet link, the battery
// and charger state with the front LEDs, the LNB supply faults, the web export in remote mode, the
// USB storage and VNC switches, the processor temperature, and the alarm flags of events_record
// (core/events.h) that the supervisor loop shows.
//
// Lock order: the LNB mutex, then the GUI mutex (try-lock, at most 1000 ms) or the beeper's mutex.
#pragma once

#include <pthread.h>

struct channel_record;

// Keeps the record and the GUI lock, clears the stop flag and starts qv7_events; 0 or -1.
// GUI thread.
int events_thread_start(channel_record* channel, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond);
// Raises the stop flag. GUI thread.
void events_thread_flag_stop();
// Stops the thread: flag, join for 1 s, else cancel and join for another second; then the VNC
// server is stopped. GUI thread.
void qv7_events_stop();

// The steps of one pass (events thread; tests call them directly).
void charger_update();
// Checks the LNB supply and clears faults by switching it off and on; call with the LNB mutex held.
void lnb_fault_check(int check_supply);
void usb_storage_update();
void vnc_server_update();
// Reads the processor temperature into the record, the calibration and the current channel.
void events_read_temperature();
// The record and the thread's lock pointers back to the start state. Tests.
void events_thread_reset();
