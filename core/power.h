// power: the power microcontroller (charger, power path, switch-off, power status, the LNB supply
// range), the front LEDs
// on the I/O expander, the board and processor temperatures, and the real-time clock.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include "platform/power_micro.h"  // SH16_ADDRESS, the commands and the reply signature

// Every command/reply exchange and every multi-step sequence with the power microcontroller holds
// this lock, so that a reply is never matched to another thread's request. It is the innermost lock:
// nothing else is taken while holding it.
std::mutex& sh16_lock();

// Power status as CMD_GETPOWERSTATUS sends it.
struct power_status {
    uint8_t flags;             // bit 0 charging, bit 2 full, bit 3 on battery
    uint16_t supply_voltage;   // hundredths of a volt
    uint16_t battery_voltage;  // hundredths of a volt
    uint16_t charge_current;   // mA
    uint16_t reserved;         // always 0
    uint8_t battery_percent;
};

// Switches the charger and power path; nothing when `on` equals the last state. 1 when it acted,
// 0 when nothing was done. Any thread.
int set_charger(int on, int keep, int unused);
// Charger on, expander direction and polarity, the start LED pattern. The outputs write's result.
// GUI thread at start-up.
int power_init();
// Writes the expander outputs (bit 6 always set). Any thread.
int expander_set_outputs(uint8_t value);
// Flips the LED toggle and writes the start pattern for the battery and LNB state. Any thread.
int expander_update_leds();
// Switches the unit off: LEDs, charger off, "PowerOFF", then the switch-off command until the
// microcontroller stops answering (50 tries, 100 ms apart). The expander write's result.
int power_off(int keep);
// Tells the microcontroller the LNB supply range before the supply is switched: on, the range byte
// for the voltage (tenths of a volt), 0xE2 while SCR is on, then 0xC0; off, 0xC1; then 100 ms. 0, or
// -1 when a byte was not taken (the supply is then not switched on). LNB code, under lnb_mutex.
int lnb_supply_range_set(int on, int voltage_tenths, bool scr_on);
// The range byte lnb_supply_range_set sends for a voltage in tenths of a volt without SCR. Any thread.
uint8_t lnb_supply_range_byte(int voltage_tenths);
// Reads the power status: 1 when read, 0 when the reply lacked its signature (record unchanged),
// -1 when the transfer failed. Remote-control thread.
int read_power_status(power_status* status);
// Stores the accessory of CMD_SETACCESSORY: 0 unchanged, -1 for a flag above 1, else 1.
int accessory_set(int id, int flag);
// Board temperature in tenths of a degree: 1, or -1 when the sensor cannot be read.
int read_board_temperature(int* tenths);
// Processor temperature in tenths of a degree; 0 when it cannot be read.
int read_soc_temperature();

// Real-time clock /dev/rtc: 0, or -1 with the error printed.
int rtc_read(struct tm* out);
int rtc_settime(const struct tm* time);
// Writes the system time (UTC) to the RTC.
int rtc_from_system();
// The time to use when the RTC reads t: never earlier than the last configuration save.
time_t rtc_time_check(time_t t);
// Sets the system clock from the RTC at start-up. GUI thread, once.
void clock_init();
