// backlight: the display backlight through its sysfs brightness file ("0" full, "10" dark).
#pragma once

constexpr const char* kBacklightPath = "/sys/class/backlight/backlight.22/brightness";

// Lights the backlight unless it is on; GUI thread (and the remote handlers).
void backlight_on();
// Darkens it unless it is off; GUI thread.
void backlight_off();
// 1 on, 0 off, -1 not yet set.
int backlight_state();
// Back to the start state -1 (tests).
void backlight_reset();
