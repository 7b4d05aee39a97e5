// volume: the loudness setting 0..10 of the meter: the audio amplifier line and the playback mixer
// that the settings applier and the "Volume" control set, and the mixer percentage of a setting.
#pragma once

// The mixer percentage of a volume setting: 0 for 0 or below, else (v - 1) x 30 / 9 + 65 (65..95).
// Any thread.
int volume_percent(int volume);
// Sets the playback element "PCM" of the "default" mixer to a percentage: 0, or -1 with the failure
// printed (the mixer then keeps its level). Any thread.
int set_mixer_volume(int percent);
// Applies a volume setting 0..10 (anything else, or the setting applied last, does nothing): the
// amplifier line off on reaching 0 and on on leaving it, the volume field and the mixer. GUI thread
// (the settings applier and the "Volume" control).
void volume_set(int volume);
// The setting applied last; -1 before the first.
int volume_applied();
// Forgets the setting applied last, as at program start (tests).
void volume_reset();
