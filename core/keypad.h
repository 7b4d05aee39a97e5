// keypad: the thread qv7_keypad that turns the keys (keyboard events of the display library) and
// the power button (I/O expander) into key codes and hands them one at a time to the GUI thread
// through the key mailbox. Held left and right keys speed up.
#pragma once

#include <pthread.h>

#include <atomic>

#include "core/key_codes.h"

// What the key pad thread calls in other components; a null member does nothing.
struct keypad_hooks {
    // The display library's quit event arrived (a signal turned into one, the window closed).
    void (*quit)();
};
// Attaches the hooks (copied). Start-up, before keypad_thread_start.
void keypad_set_hooks(const keypad_hooks& hooks);
// The display connection, the source of the keyboard events, is gone (the bench's X server ended):
// the keyboard is no longer read; the power button still is. Any thread.
void keypad_display_lost();

// Keeps the GUI lock and the key mailbox (-1 empty) and starts qv7_keypad; 0 or -1. GUI thread.
int keypad_thread_start(pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond, std::atomic<int>* key_mailbox);
// Sets the period (ms) from the repeat counter and returns one key code from the pending keyboard
// events, or -1 when none is left. Key pad thread.
int read_key(int* period);
// The pass period for a repeat counter: 200, 100, 75, 50 or 25 ms.
int keypad_period_for(int repeats);
void keypad_thread_flag_stop();
// Raises the flag and joins the thread without a time limit. GUI thread.
void qv7_keypad_stop();
// Back to the start state: repeat counter 0, button released (tests).
void keypad_reset();
