// events: the record of the housekeeping thread qv7_events (app/events_thread.h): the alarm flags
// the supervisor loop shows, the state of the switches it follows, the LED toggle and the last
// processor temperature.
#pragma once

#include <atomic>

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

// The record and the two words back to the start state. Tests.
void events_reset();
