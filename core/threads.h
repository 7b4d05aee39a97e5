// threads: the worker-thread primitives: flags shared between threads, the start of a named worker,
// its idle wait that its stop flag cuts short, and its stop.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Plain int flags shared between threads: loads and stores that are atomic. Any thread.
inline int flag_get(const int& flag) {
    return __atomic_load_n(&flag, __ATOMIC_SEQ_CST);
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

// A mutex whose lock can wait a bounded time (a timed lockable). It is made of a mutex and a
// condition so that every acquire and release is one the thread checkers see: a timed mutex waits
// through pthread_mutex_clocklock, which some of them do not follow. Any thread.
class timed_lock {
  public:
    void lock();
    bool try_lock();
    // Waits up to the time for the lock; true when taken.
    bool try_lock_for(std::chrono::milliseconds wait);
    void unlock();

  private:
    std::mutex state_;
    std::condition_variable released_;
    bool held_ = false;
};

// One worker thread: its name, its stop flag and its handle. The thread body polls the flag once
// per loop and names itself with worker_name_self.
struct worker_thread {
    const char* name;
    int stop_flag = 0;
    pthread_t handle{};
    bool running = false;
    void* (*body)(void*) = nullptr;
};

// Names the calling thread (the name shown in /proc/PID/task/*/comm). Any thread.
void worker_name_self(const char* name);
// Clears the flag and creates the thread with a null argument; 0, or -1 when it could not be made.
// GUI thread.
int worker_create(worker_thread& worker, void* (*body)(void*));
// Joins within ms; true when the thread ended (or never ran). GUI thread.
bool worker_join_within(worker_thread& worker, unsigned ms);
// Joins without a time limit; 0 when the thread ended (or never ran), else the join's error number.
// GUI thread.
int worker_join(worker_thread& worker);

// How long a stop's join waits before it cancels the thread: 1 s. A sanitized build (the bench's
// checks) runs a thread's pass several times slower, and the sanitizers' runtimes fail in the unwind
// of a cancelled thread's instrumented frames: there the join waits 5 s.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned worker_join_limit_ms = 5000;
#else
constexpr unsigned worker_join_limit_ms = 1000;
#endif

// What a thread's stop prints, and whether it waits without a time limit; each thread keeps its own
// beside its body.
struct worker_stop_texts {
    const char* prefix;               // printed before the join, without a line end, or null
    const char* join_error;           // perror text of a failed or timed-out join, or null
    const char* warning;              // printed on a time-out, or null
    bool print_ok;                    // "OK" after the join
    bool without_time_limit = false;  // joined however long it takes (the key pad thread)
};
// The one stop of a worker thread: its flag raised and the thread woken from worker_idle (a thread
// that waits elsewhere is woken by its owner first: a socket shut down, an event written), then the
// join: without a time limit when the texts say so, else for worker_join_limit_ms, then the
// warning, cancellation and as long again. GUI thread.
void worker_stop(worker_thread& worker, const worker_stop_texts& texts);
// Sleeps up to ms of real time, waking early when the worker's flag is raised through
// worker_flag_stop; true when the flag is set. The worker's own thread.
bool worker_idle(worker_thread& worker, unsigned ms);
// Raises the worker's stop flag and wakes it from worker_idle. Any thread.
void worker_flag_stop(worker_thread& worker);
// True when the calling thread is a worker whose stop flag is raised: a long step (a firmware
// download, a wait for a busy bus) asks it between its parts and gives up, so that the stop's
// join finds the thread ended. False on any thread that worker_create did not make.
bool worker_stop_requested();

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
