// threads: the GUI lock and condition, the key mailbox, the rate-limited redraw request, and the
// start and stop of the worker threads.
//
// Lock order: gui_mutex, then an object's own lock; the events thread takes lnb_mutex first and
// then only tries gui_mutex (gui_try_lock_ms).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

struct gui_object;

// The GUI mutex and condition, process-wide; usable from the first instruction of main.
extern pthread_mutex_t gui_mutex;
extern pthread_cond_t gui_cond;

// Lock, unlock and signal the GUI pair. Any thread.
void gui_lock();
void gui_unlock();
void gui_signal();
// Tries to take the GUI mutex for at most ms; true when taken. Any thread.
bool gui_try_lock_ms(unsigned ms);
// Waits on the GUI condition for at most ms of real time (the mutex held). GUI thread.
void gui_wait_ms(unsigned ms);

// Plain int flags shared between threads: loads and stores that are atomic.
inline int flag_get(int& flag) {
    return std::atomic_ref<int>(flag).load();
}
inline void flag_set(int& flag, int value) {
    std::atomic_ref<int>(flag).store(value);
}
inline int flag_get(std::atomic<int>& flag) {
    return flag.load();
}
inline void flag_set(std::atomic<int>& flag, int value) {
    flag.store(value);
}
// Raises a flag under the GUI mutex and signals the condition. Any thread but the GUI thread.
void flag_raise(int& flag, int value);

// ---- key mailbox --------------------------------------------------------------------------------

// The next key for the GUI thread, -1 when empty. Read and emptied by the GUI thread only.
extern std::atomic<int> key_mailbox;
// Delivers a key code as the key pad does: only into an empty mailbox, except the power-button
// release, which overwrites. 1 when delivered, 0 when the key was dropped. Key pad thread.
int key_mailbox_deliver(int code);
// The same rule for a given mailbox, lock and condition (a null lock or condition is skipped).
int key_mailbox_deliver_to(std::atomic<int>& mailbox, pthread_mutex_t* lock, pthread_cond_t* cond, int code);

// ---- redraw requests ----------------------------------------------------------------------------

// The screen on which every redraw request is limited to 400 ms (the Channel Info screen sets it).
extern gui_object* refresh_slow_screen;
// Asks for a redraw of the window: honoured (dirty flag set under the GUI mutex, condition
// signalled) when the last honoured request of any caller is at least the period old (0 = 150 ms);
// always yields. 1 when honoured, 0 when dropped. Worker threads.
int gui_request_refresh(gui_object* window, unsigned period_ms);
// Forgets the last honoured request (tests).
void gui_request_refresh_reset();

// ---- worker threads -----------------------------------------------------------------------------

// One worker thread: its name, its stop flag and its handle. The thread body polls the flag once
// per loop and names itself with worker_name_self.
struct worker_thread {
    const char* name;
    int stop_flag = 0;
    pthread_t handle{};
    bool running = false;
};

// Names the calling thread (the name shown in /proc/PID/task/*/comm). Any thread.
void worker_name_self(const char* name);
// Clears the flag and creates the thread with a null argument; 0, or -1 when it could not be made.
int worker_create(worker_thread& worker, void* (*body)(void*));
// Joins within ms; true when the thread ended (or never ran).
bool worker_join_within(worker_thread& worker, unsigned ms);
// The thread stop: flag, join for 1 s, else print the warning, cancel and join for another second.
// The texts are printed as given (prefix before the join, "OK" after it when they are not null).
struct worker_stop_texts {
    const char* prefix;      // printed before the join, without a line end, or null
    const char* join_error;  // perror text on a time-out, or null
    const char* warning;     // printed on a time-out, or null
    bool print_ok;
};
void worker_stop(worker_thread& worker, const worker_stop_texts& texts);
// The texts of each thread's stop.
extern const worker_stop_texts stop_texts_sound, stop_texts_keypad, stop_texts_spectrum,
    stop_texts_constellation, stop_texts_events, stop_texts_mpeg, stop_texts_silent;
// Sleeps up to ms of real time, waking early when the worker's flag is raised through
// worker_flag_stop; true when the flag is set.
bool worker_idle(worker_thread& worker, unsigned ms);
// Raises the worker's stop flag and wakes it from worker_idle.
void worker_flag_stop(worker_thread& worker);

// Holds off cancellation for a scope (file writes, multi-step bus exchanges).
class cancel_guard {
  public:
    cancel_guard() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
    ~cancel_guard() { pthread_setcancelstate(old_, nullptr); }
    cancel_guard(const cancel_guard&) = delete;
    cancel_guard& operator=(const cancel_guard&) = delete;

  private:
    int old_ = 0;
};

// Starts the worker threads in their order: sound, keypad, monitor, spectrum, constellation,
// events, mpeg. GUI thread, once, after the screens exist.
void start_threads();
// Raises the stop flags of keypad, spectrum, constellation, events, mpeg and sound; no wait.
void threads_flag_stop();
// Stops and joins: keypad, monitor, spectrum, events, mpeg, sound, constellation. GUI thread.
void stop_threads();

// ---- maintenance actions of the Setup menu ------------------------------------------------------

// The firmware-update confirmation window, made on the first call. GUI thread.
gui_object* popup_window_get();
// The "Manufacturer reset": defaults, debug file and data partition wiped, then power-off. 0.
int factory_reset();
