// thread_stop: the timed stop of a worker thread whose stop flag is already raised.
#pragma once

#include <pthread.h>

// Joins the thread with a deadline of 1 s; prints "OK" when it ended. Otherwise prints the error of
// "pthread_join" and the warning (when given), cancels the thread and joins it for another second.
// 0 when it ended in time, -1 otherwise. GUI thread.
int thread_stop_timed(pthread_t thread, const char* warning);
