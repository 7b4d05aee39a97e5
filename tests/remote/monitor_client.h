// The remote-control monitor of this test program, with the raw client that talks to it.
#pragma once

#include "remote/monitor.h"
#include "tests/support/bench_root.h"
#include "tests/support/frame_client.h"

// Starts the monitor of this process with these hooks and waits until it listens; monitor_ready().
inline int start_test_monitor(const monitor_hooks& hooks, pthread_mutex_t* mutex, pthread_cond_t* cond) {
    monitor_set_hooks(hooks);
    monitor_start(nullptr, mutex, cond);
    wait_until([] { return monitor_ready() == 1; });
    return monitor_ready();
}

// The value of a flag that the monitor raises after its reply has gone out: waits until it becomes
// `value` (or the wait's bound has passed), then returns what it holds.
inline int eventually(int& flag, int value, int ms = kEventWaitMs) {
    wait_until([&] { return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) == value; }, ms);
    return __atomic_load_n(&flag, __ATOMIC_ACQUIRE);
}
