// battery: the battery gauge on the power microcontroller's readings: the percentage shown (in steps
// of 5, smoothed), the charger state, empty and low battery and a wrong external supply; in service
// mode the charge and discharge logs.
#pragma once

#include <cstdint>

// Written by the events thread (and the start-up); the int fields are stored and read by other
// threads with flag_set and flag_get.
struct battery_state_record {
    int charge_code;      // 1 discharging, 2 and 3 charging, 4 full
    int charging;         // 1 when the charger bit is set and the code is 2 or 3
    int level;            // percentage shown, a multiple of 5
    int battery_voltage;  // hundredths of a volt
    int external_supply;  // bit 7 of the state byte
    int supply_voltage;   // hundredths of a volt
    char firmware_version[25];
};
extern battery_state_record battery_state;

// Results of battery_update.
constexpr int BATTERY_EMPTY = 2;
constexpr int BATTERY_WRONG_SUPPLY = 4;
constexpr int BATTERY_LOW = 8;

// Loads the discharge and charge curves; the number of discharge points (0 when none). Start-up.
int battery_load_calibration();
// The first estimate at start-up: 1 when the level was set, 0 when the reply was bad, -1 when the
// microcontroller could not be reached. GUI thread.
int battery_initial_level(int* percent, int* flags);
// The periodic update: BATTERY_EMPTY, BATTERY_WRONG_SUPPLY, BATTERY_LOW or 0. Events thread.
int battery_update(int* percent, int* flags);
// Reads value n of the microcontroller into out (two bytes, 16-bit values in native order): 1; 0
// after 10 tries, -1 when a status transfer failed, -2 when a value transfer failed. Any thread.
int power_micro_read(int n, uint8_t out[2]);
// The microcontroller's firmware version text ("%d.%02d.%05d"), also kept in battery_state: 0, or
// -1 when it cannot be read.
int power_micro_version(char* out, int size);

// Level computations of the gauge (exposed for the tests).
// A discharge level from a voltage in millivolts; 255 when no point or table entry matches.
int battery_discharge_level(int millivolts, bool at_start);
// A charge level from a voltage in millivolts; 255 when no point matches.
int battery_charge_level(int millivolts, bool at_start);
// Forgets the loaded curves and the gauge's memory (tests).
void battery_reset();
