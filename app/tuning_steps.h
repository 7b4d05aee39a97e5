// tuning_steps: the band limits of the tuned frequency and the step handlers of the measurement
// screens: by channel through the plan of the band (with the polarisation filter on satellite), or
// by frequency in the band's steps.
//
// GUI thread under the GUI mutex: the screens' keys and the settings applier (which other threads
// run under the GUI mutex too, see settings_applier.h).
#pragma once

#include <cstdint>

struct channel_record;

// The band limits of the current channel: Hz terrestrial, kHz satellite.
struct band_limits {
    uint32_t lower, upper;
};
// The limits for the configured band, LNB type, local oscillator, frequency display, tuning mode,
// satellite supply and the current channel's polarisation class.
band_limits frequency_limits();

// How clamp_frequency moves a frequency outside the limits.
enum clamp_how : int {
    CLAMP_TO_LOWER = 0,    // outside: the lower limit
    CLAMP_TO_UPPER = 1,    // outside: the upper limit
    CLAMP_TO_NEAREST = 2,  // below: the lower limit; above: the upper limit
};
// Keeps the frequency of the current channel inside the band limits; other values do nothing.
void clamp_frequency(int how);

// Moves the tuning n steps up (down): n channels of the plan (only those of the polarisation
// filter on satellite) or n frequency steps; stores the channel in the configuration, clears the
// live values of the current channel, tells the focused screen and marks it dirty. The current
// channel.
channel_record* frequency_step_up(int n);
channel_record* frequency_step_down(int n);

// The tuning frequency of a channel in Hz (a satellite channel's IF, an analog channel's vision
// carrier). Any thread.
uint32_t tuning_frequency(const channel_record& channel);
