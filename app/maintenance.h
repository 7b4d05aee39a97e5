// maintenance: the maintenance actions of the Setup menu: the firmware-update confirmation and the
// manufacturer reset.
#pragma once

struct gui_object;

// The firmware-update confirmation window, made on the first call. GUI thread.
gui_object* popup_window_get();
// The "Manufacturer reset": defaults, debug file and data partition wiped, then power-off. 0.
// GUI thread.
int factory_reset();
// Clears byte 19 of the factory data (the factory reset). GUI thread.
int factory_reset_byte_clear();
