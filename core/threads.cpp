// threads: the worker-thread primitives.
#include "core/threads.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "core/utils.h"
#include "platform/platform.h"

namespace {

// The join takes only a wall-clock deadline; it is given in short slices of a limit kept on the
// monotonic clock, so that a clock set meanwhile (from the RTC, by the remote side) moves no limit.
constexpr long kJoinSliceMs = 50;

// Wakes idle workers when their flag is raised.
std::mutex g_idle_lock;
std::condition_variable g_idle_wake;

// The worker that the calling thread runs, or null.
thread_local const worker_thread* t_worker = nullptr;

void* worker_main(void* argument) {
    auto* worker = static_cast<worker_thread*>(argument);
    t_worker = worker;
    return worker->body(nullptr);
}

}  // namespace

void timed_lock::lock() {
    std::unique_lock<std::mutex> hold(state_);
    released_.wait(hold, [this] { return !held_; });
    held_ = true;
}

bool timed_lock::try_lock() {
    std::lock_guard<std::mutex> hold(state_);
    if (held_) return false;
    held_ = true;
    return true;
}

bool timed_lock::try_lock_for(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> hold(state_);
    if (!released_.wait_for(hold, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
}

void timed_lock::unlock() {
    {
        std::lock_guard<std::mutex> hold(state_);
        held_ = false;
    }
    released_.notify_one();
}

void worker_name_self(const char* name) {
    prctl(PR_SET_NAME, name, 0, 0, 0);
}

int worker_create(worker_thread& worker, void* (*body)(void*)) {
    flag_set(worker.stop_flag, 0);
    worker.body = body;
    if (pthread_create(&worker.handle, nullptr, worker_main, &worker) != 0) {
        worker.running = false;
        return -1;
    }
    worker.running = true;
    return 0;
}

bool worker_join_within(worker_thread& worker, unsigned ms) {
    if (!worker.running) return true;
    using std::chrono::steady_clock;
    const auto end = steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const long left = std::chrono::ceil<std::chrono::milliseconds>(end - steady_clock::now()).count();
        if (left <= 0) return false;
        const timespec deadline = realtime_deadline_in(static_cast<unsigned>(std::min(left, kJoinSliceMs)));
        const int result = pthread_timedjoin_np(worker.handle, nullptr, &deadline);
        if (result == 0) break;
        if (result != ETIMEDOUT) return false;
    }
    worker.running = false;
    return true;
}

int worker_join(worker_thread& worker) {
    if (!worker.running) return 0;
    const int result = pthread_join(worker.handle, nullptr);
    worker.running = false;
    return result;
}

void worker_stop(worker_thread& worker, const worker_stop_texts& texts) {
    worker_flag_stop(worker);
    if (texts.prefix) {
        printf("%s", texts.prefix);
        fflush(stdout);
    }
    if (texts.without_time_limit) {
        if (const int result = worker_join(worker); result != 0 && texts.join_error) {
            errno = result;
            perror(texts.join_error);
        }
        if (texts.print_ok) puts("OK");
        return;
    }
    if (worker_join_within(worker, worker_join_limit_ms)) {
        if (texts.print_ok) puts("OK");
        return;
    }
    if (texts.join_error) {
        errno = ETIMEDOUT;
        perror(texts.join_error);
    }
    if (texts.warning) puts(texts.warning);
    // Last resort: the thread holds off cancellation around its writes (cancel_guard).
    pthread_cancel(worker.handle);
    if (!worker_join_within(worker, worker_join_limit_ms)) {
        printf("%s: not ended, left behind\n", worker.name);
        worker.running = false;
    }
}

bool worker_idle(worker_thread& worker, unsigned ms) {
    std::unique_lock<std::mutex> hold(g_idle_lock);
    return plat_cond_wait_ms(g_idle_wake, hold, ms, [&] { return flag_get(worker.stop_flag) != 0; });
}

void worker_flag_stop(worker_thread& worker) {
    {
        std::lock_guard<std::mutex> hold(g_idle_lock);
        flag_set(worker.stop_flag, 1);
    }
    g_idle_wake.notify_all();
}

bool worker_stop_requested() {
    return t_worker && flag_get(t_worker->stop_flag) != 0;
}
