// gui_lock: the GUI mutex and condition that the GUI thread waits on and every other thread signals,
// and the raising of a flag that the GUI thread must see at once.
//
// Lock order: gui_mutex, then an object's own lock; the events thread takes lnb_mutex first and
// then only tries gui_mutex (gui_try_lock_ms).
#pragma once

#include <pthread.h>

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

// Holds the GUI mutex for a scope (and, with signal set, signals the condition as it lets go). A
// thread that does not hold it yet.
class gui_guard {
  public:
    explicit gui_guard(bool signal = false) : signal_(signal) { gui_lock(); }
    ~gui_guard() {
        if (signal_) gui_signal();
        gui_unlock();
    }
    gui_guard(const gui_guard&) = delete;
    gui_guard& operator=(const gui_guard&) = delete;

  private:
    bool signal_;
};

// Raises a flag under the GUI mutex and signals the condition. Any thread but the GUI thread.
void flag_raise(int& flag, int value);
