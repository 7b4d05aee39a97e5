// beeper: the thread qv7_sound that plays beeps, the start chime and pulsed aiming tones through
// the PCM playback device, and switches the audio amplifier (GPIO 2) and the mixer around them.
// Other threads only set the tone under sound_mutex.
#pragma once

#include <pthread.h>

#include <mutex>

constexpr int kSoundEndless = 0x7FFFFFFF;
// The GPIO line of the audio amplifier (high: on), which the beeper, the player and the supervisor
// switch.
constexpr int kAudioAmplifierGpio = 2;

// The tone to play, guarded by sound_mutex.
struct sound_state_record {
    int on;         // 1 while a tone is to be played
    int remaining;  // ms still to play; kSoundEndless for an endless tone
    int frequency;  // 100 to 15000 Hz
    int pulsed;     // 1: switched on and off with the period
    int period;     // pulse period in ms, at least 20
    int volume;     // 0 to 10
};
extern sound_state_record sound_state;
// Held only to read or change sound_state, never while audio is written. Innermost but for the
// LNB mutex, which the events thread holds when it takes this one.
extern std::mutex sound_mutex;

// What the beeper asks of other components; a null member reads as 0.
struct sound_hooks {
    int (*focus_plays_sound)();  // the Mpeg screen, its menu or the Video camera screen has the focus
    int (*measure_pause)();
};
// Attaches the hooks (copied). Start-up, before sound_thread_start.
void sound_set_hooks(const sound_hooks& hooks);

// Sets the tone: frequency (Hz), duration (ms, 0 endless), pulse period (ms, 0 continuous),
// volume (0..10), on (0 stops it). Any thread.
void sound_set(int frequency, int duration, int period, int volume, int on);
// A beep of 500 Hz, 1000 ms when long else 500 ms. Any thread.
void beep(int long_beep);
// The start chime: 100 to 2000 Hz in steps of 100 Hz, one every 100 ms. GUI thread.
void startup_chime();
// Sets the mixer to the percentage of a volume 0..10 (0 for 0, else 65 to 95); the mixer result.
// Any thread.
int sound_volume_apply(int volume);
// Opens the playback device "default" and starts qv7_sound; 0 or -1. GUI thread.
int sound_thread_start(pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond);
// The tones played to their end since the thread started, counted once the amplifier and the mixer
// are set back after each (what a waiting test looks at). Any thread.
int sound_tones_finished();
void sound_thread_flag_stop();
// Stops the thread (timed) and closes the playback device. GUI thread.
void qv7_sound_stop();
