// graph_keys: what the keys of the graph and list screens share: the tuning keys (right and left,
// the step codes and the accelerated steps) with their direction and speed, and the window that a
// long OK opens over a screen.
//
// GUI thread, under the GUI mutex.
#pragma once

#include "gui/gui.h"

// A tuning key: up (+1) or down (-1) the tuning, at speed 0 (a plain step) to 3 (the fastest
// accelerated step).
struct tuning_key {
    int key;
    int direction;
    int speed;
};

// The tuning key of a key code, or none for a key that does not step the tuning.
const tuning_key* tuning_key_of(int key);
// A long OK on a screen: prints "OK long" when it announces it, and gives the window that the
// handler (none: no window) returns the focus over the screen, the screen as its parent. 0.
int screen_long_ok(gui_object* screen, gui_object* (*handler)(gui_object* screen), bool announce);
