// gui_lock: the GUI mutex and condition.
#include "core/gui_lock.h"

#include "core/threads.h"
#include "core/utils.h"
#include "platform/platform.h"

pthread_mutex_t gui_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gui_cond = PTHREAD_COND_INITIALIZER;

void gui_lock() {
    pthread_mutex_lock(&gui_mutex);
}
void gui_unlock() {
    pthread_mutex_unlock(&gui_mutex);
}
void gui_signal() {
    pthread_cond_signal(&gui_cond);
}

bool gui_try_lock_ms(unsigned ms) {
    const timespec deadline = realtime_deadline_in(ms);
    return pthread_mutex_timedlock(&gui_mutex, &deadline) == 0;
}

void gui_wait_ms(unsigned ms) {
    plat_cond_timedwait_ms(&gui_cond, &gui_mutex, ms);
}

void flag_raise(int& flag, int value) {
    flag_set(flag, value);
    gui_lock();
    gui_signal();
    gui_unlock();
}
