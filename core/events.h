// events: the housekeeping thread qv7_events: once a second the Ethernet link, the battery and
// charger state with the front LEDs, the LNB supply faults, the web export in remote mode, the USB
// storage and VNC switches, the processor temperature, and the alarm flags the supervisor loop shows.
//
// Lock order: the LNB mutex, then the GUI mutex (try-lock, at most 1000 ms) or the beeper's mutex.
#pragma once

#include <pthread.h>

#include <atomic>

struct channel_record;

// Written by the events thread, read (and partly reset) by the supervisor loop under the GUI mutex.
struct events_record_type {
    std::atomic<int> led_toggle{0};          // flipped every pass: the blinking LEDs
    std::atomic<int> empty_battery{0};       // 1 while the battery says empty
    std::atomic<int> wrong_supply_count{0};  // consecutive wrong-supply statuses
    std::atomic<int> wrong_supply{0};        // 1 from the 4th consecutive wrong-supply status
    std::atomic<int> low_battery{0};         // 0 none, 1 new (here), 2 shown (supervisor)
    std::atomic<int> lnb_short_circuit{0};   // a short circuit the retries did not clear
    std::atomic<int> lnb_over_current{0};    // an over-current the retries did not clear
    std::atomic<int> external_voltage{0};    // the LNB input sees a voltage from outside
    std::atomic<int> usb_storage{0};         // last "USB Storage" switch acted on
    std::atomic<int> vnc{0};                 // last "VNC server" switch acted on
    std::atomic<int> temperature{0};         // processor, tenths of a degree
};
extern events_record_type events_record;

// 1 while the LNB supply is on or an external voltage is seen (selects the LED pattern).
extern std::atomic<int> events_lnb_active;
// The last result of battery_update.
extern std::atomic<int> events_battery_status;

// LNB status codes of the supply check.
constexpr int LNB_STATUS_GOOD = 0;
constexpr int LNB_STATUS_SHORT = 1;
constexpr int LNB_STATUS_OVER_CURRENT = 2;
constexpr int LNB_STATUS_EXTERNAL = 3;

// What the events thread calls in other components. A null member does nothing (or reads as 0):
// start-up attaches what exists before the thread starts.
struct events_hooks {
    // Network links: the first check and the watch of every pass.
    void (*network_init)();
    void (*network_link_watch)();
    // The LNB supply driver (all called with the LNB mutex held).
    pthread_mutex_t* lnb_mutex;
    int (*lnb_read_status)(int check_supply);      // LNB_STATUS_*
    void (*lnb_supply_off)();                      // voltage 0, tone off
    void (*lnb_supply_restore)(int check_supply);  // stored voltage and tone (no tone with SCR on)
    int (*lnb_supply_on)();                        // 1 when the supply mode is not off
    void (*lnb_status_skip_clear)();               // the next status read is not skipped
    void (*spectrum_lnb_changed)();                // the spectrum thread re-reads the LNB
    // The web export (remote mode), the USB gadgets and the VNC server.
    void (*web_export)(channel_record* channel);
    int (*usb_storage_switch)();
    int (*vnc_switch)();
    void (*usb_network_start)();
    void (*usb_network_stop)();
    void (*vnc_server_start)();
    void (*vnc_server_stop)();
    // Measurement and supervisor state.
    void (*calibration_set_temperature)(int tenths);
    void (*request_refresh)();  // the redraw request for the focused window, 1500 ms
    int (*focus_is_mpeg)();     // the Mpeg screen or its menu has the focus
    int (*remote_mode)();
    int (*measure_pause)();
    int (*screen_dark)();  // screen_off or key_wakes_only
};
// Attaches the hooks (copied). Start-up, before events_thread_start.
void events_set_hooks(const events_hooks& hooks);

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
// Back to the start state (tests).
void events_reset();
