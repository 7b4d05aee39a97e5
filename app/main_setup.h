// main_setup: the main "Setup" menu of the home screen: the shared controls it shows, "Restore
// Powering", the date and time entries, the energy timers, the USB storage and VNC switches, the
// firmware update, the configuration reset, the two "About" pop-ups and, in factory mode, the
// manufacturer reset.
//
// GUI thread under the GUI mutex, unless said otherwise.
#pragma once

struct gui_object;
struct tm;

// Builds the menu with its entries once. Start-up, by the screen assembly.
gui_object* main_setup_create();
// Frees the menu and its entries (tests; the meter keeps them for the whole run).
void main_setup_destroy();

// The "USB Storage" and "VNC server" switches (0 off, 1 on) that the events thread watches. Events
// thread (read without a lock; the GUI thread writes them whole).
int usb_storage_switch();
int vnc_server_switch();

// Sets the wall clock to a local time (seconds 0, daylight saving as the time library decides) and
// the RTC from it: 0, or -1 when the clock could not be set. The date and time entries.
int clock_set_local(const struct tm& local);
// The value text of an "About SW" row (0 version, 1 FPGA, 2 power microcontroller) and of an
// "About HW" row (0 model, 1 serial, 2 Ethernet address, 3 temperatures, battery and demodulator).
const char* about_sw_value(int row);
const char* about_hw_value(int row);
