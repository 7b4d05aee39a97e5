// screen_keys: what the full screens' keys have in common: the "Setup" menu that END opens and the
// number of steps a tuning key asks for.
//
// GUI thread, under the GUI mutex.
#pragma once

#include "gui/gui.h"

// END on a screen: its "Setup" menu (its child) becomes active, dirty and the focus, with the screen
// as its parent. 0, or -1 when the screen has no menu.
int screen_open_setup(gui_object* screen);
// The steps of a tuning key of speed 0 to 3 (the plain key and the three accelerated ones): 1, 2, 3
// or 5 channels in channel mode, 1, 10, 50 or 100 frequency steps in frequency mode.
int screen_step_count(int speed);
