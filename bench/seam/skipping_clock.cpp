// The test clock of a whole program: the real clock plus the time skipped while the program waits.
//
// Every wait on this clock registers its end. The clock's thread looks for a moment when the
// program is idle: over a short real window its threads (this one aside) used next to no processor
// time, none of them is running or ready to run, and no command it started runs; then the program
// can only be waiting, for the first of the registered ends or for something from outside. It skips
// to that first end and wakes the waits that end there. A wait on a condition of the program is
// woken when its mutex is free at that moment, else it looks at the clock again within a slice.
//
// Lock order: a waiter's own mutex, then the clock's lock; the clock's thread, holding its lock,
// only tries a waiter's mutex, never waits for it.
#include "bench/seam/skipping_clock.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace skipping_clock {

namespace {

// The window over which the program must have been idle, and the processor time its threads may
// have used in it (their own waits' slices, a model's tick) for it still to count as idle.
constexpr long kIdleWindowUs = 2000;
constexpr int64_t kBusyCpuNs = 200000;
// The longest a wait on a condition sleeps without looking at the clock again.
constexpr uint64_t kSliceUs = 20000;

uint64_t real_monotonic_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t cpu_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// One wait on the clock: its end, and how to wake it early (null: it waits on the clock's own
// condition, which every skip wakes).
struct waiter {
    uint64_t end_us;
    void (*wake)(void* a, void* b) = nullptr;
    void* a = nullptr;
    void* b = nullptr;
};

// A thread whose work does not count: its kernel id and its processor-time clock.
struct outside_thread {
    long tid;
    clockid_t cpu;
};

struct clock_state {
    std::mutex lock;
    std::vector<outside_thread> outside;  // never shrinks: the few threads of the control channel
    std::condition_variable changed;      // a skip happened, or a wait began
    std::list<waiter*> waits;
    std::atomic<uint64_t> skipped{0};
    std::atomic<bool> on{false};
    std::atomic<int> holds{0};
    bool thread_started = false;
};
clock_state& state() {
    // Never destroyed: threads may wait on the clock while the program ends.
    static clock_state* s = new clock_state;
    return *s;
}

uint64_t now_us() {
    return real_monotonic_us() + state().skipped.load();
}

// Registers a wait for as long as it lives.
class registered {
  public:
    explicit registered(waiter& w) : w_(w) {
        clock_state& s = state();
        std::lock_guard guard(s.lock);
        it_ = s.waits.insert(s.waits.end(), &w_);
        s.changed.notify_all();  // the clock's thread may be waiting for a first wait
    }
    ~registered() {
        std::lock_guard guard(state().lock);
        state().waits.erase(it_);
    }
    registered(const registered&) = delete;
    registered& operator=(const registered&) = delete;

  private:
    waiter& w_;
    std::list<waiter*>::iterator it_;
};

// Whether a thread of this process other than the caller runs or is ready to (or waits in the
// kernel on a disk): what /proc says of each.
bool another_thread_active(const std::vector<outside_thread>& outside) {
    const long self = syscall(SYS_gettid);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return true;
    bool active = false;
    while (dirent* entry = readdir(tasks)) {
        const long tid = atol(entry->d_name);
        if (entry->d_name[0] == '.' || tid == self ||
            std::any_of(outside.begin(), outside.end(),
                        [&](const outside_thread& t) { return t.tid == tid; }))
            continue;
        char path[300], text[512];
        snprintf(path, sizeof path, "/proc/self/task/%s/stat", entry->d_name);
        FILE* f = fopen(path, "re");
        if (!f) continue;  // the thread has ended
        const size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = '\0';
        const char* end = strrchr(text, ')');  // the name may hold blanks and brackets
        if (end && end[1] == ' ' && (end[2] == 'R' || end[2] == 'D')) {
            active = true;
            break;
        }
    }
    closedir(tasks);
    return active;
}

// The processor time of the program's own threads: this one and those that serve outside aside.
// The others' clocks are read first: what they run until the process's clock is read then counts
// as the program's, a few microseconds.
int64_t program_cpu_ns(const std::vector<outside_thread>& outside) {
    uint64_t others = 0;
    for (const outside_thread& t : outside) others += cpu_ns(t.cpu);
    const uint64_t process = cpu_ns(CLOCK_PROCESS_CPUTIME_ID);
    return static_cast<int64_t>(process - cpu_ns(CLOCK_THREAD_CPUTIME_ID) - others);
}

// Whether the program stays idle over the window: its other threads used next to no processor
// time in it and none is active at its end.
bool idle_over_window() {
    std::vector<outside_thread> outside;
    {
        std::lock_guard guard(state().lock);
        outside = state().outside;
    }
    const int64_t before = program_cpu_ns(outside);
    timespec window{0, kIdleWindowUs * 1000};
    nanosleep(&window, nullptr);
    const int64_t after = program_cpu_ns(outside);
    return after - before < kBusyCpuNs && !another_thread_active(outside);
}

// Skips to the first end when the program is idle; wakes every wait that has ended.
void skip_when_idle() {
    clock_state& s = state();
    {
        std::unique_lock guard(s.lock);
        s.changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return !s.waits.empty() || !s.on; });
        if (s.waits.empty() || !s.on) return;
    }
    if (s.holds.load() > 0 || !idle_over_window()) return;
    std::lock_guard guard(s.lock);
    if (s.waits.empty() || s.holds.load() > 0 || !s.on) return;
    uint64_t first = UINT64_MAX;
    for (const waiter* w : s.waits) first = std::min(first, w->end_us);
    const uint64_t now = now_us();
    if (first > now) s.skipped += first - now;
    const uint64_t reached = now_us();
    for (const waiter* w : s.waits)
        if (w->end_us <= reached && w->wake) w->wake(w->a, w->b);
    s.changed.notify_all();
}

void run() {
    pthread_setname_np(pthread_self(), "bench_clock");
    for (;;) skip_when_idle();
}

// The real time left until an end of this clock: at most that, since the clock never runs slower
// than the real one.
std::chrono::microseconds real_left(uint64_t end_us, uint64_t cap_us = UINT64_MAX) {
    const uint64_t now = now_us();
    return std::chrono::microseconds(std::min(end_us > now ? end_us - now : 0, cap_us));
}

void wake_std(void* cv, void* mutex) {
    auto* m = static_cast<std::mutex*>(mutex);
    if (!m->try_lock()) return;  // the waiter holds it: it looks at the clock before it waits again
    static_cast<std::condition_variable*>(cv)->notify_all();
    m->unlock();
}

void wake_pthread(void* cond, void* mutex) {
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    if (pthread_mutex_trylock(m) != 0) return;
    pthread_cond_broadcast(static_cast<pthread_cond_t*>(cond));
    pthread_mutex_unlock(m);
}

}  // namespace

void set_on(bool on) {
    clock_state& s = state();
    std::lock_guard guard(s.lock);
    s.on = on;
    if (on && !s.thread_started) {
        s.thread_started = true;
        std::thread(run).detach();
    }
    s.changed.notify_all();
}

bool on() {
    return state().on.load();
}

uint64_t skipped_us() {
    return state().skipped.load();
}

void skip_us(uint64_t us) {
    clock_state& s = state();
    std::lock_guard guard(s.lock);
    s.skipped += us;
    const uint64_t reached = now_us();
    for (const waiter* w : s.waits)
        if (w->end_us <= reached && w->wake) w->wake(w->a, w->b);
    s.changed.notify_all();
}

void sleep_us(uint64_t us) {
    clock_state& s = state();
    waiter w{now_us() + us};
    registered r(w);
    std::unique_lock guard(s.lock);
    while (now_us() < w.end_us) s.changed.wait_for(guard, real_left(w.end_us));
}

bool wait_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
             const std::function<bool()>& ready) {
    waiter w{now_us() + ms * 1000ull, wake_std, &cv, lock.mutex()};
    registered r(w);
    for (;;) {
        if (ready()) return true;
        if (now_us() >= w.end_us) return false;
        cv.wait_for(lock, real_left(w.end_us, kSliceUs));
    }
}

void wait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned ms) {
    waiter w{now_us() + ms * 1000ull, wake_pthread, cond, mutex};
    registered r(w);
    // As pthread_cond_timedwait: until a signal (or a spurious wake-up) or the end, in slices.
    for (;;) {
        const uint64_t left = static_cast<uint64_t>(real_left(w.end_us, kSliceUs).count());
        if (left == 0) return;
        const timespec deadline = plat_realtime_deadline_us(left);
        if (pthread_cond_timedwait(cond, mutex, &deadline) != ETIMEDOUT) return;
    }
}

void serves_outside() {
    clockid_t cpu{};
    if (pthread_getcpuclockid(pthread_self(), &cpu) != 0) return;
    std::lock_guard guard(state().lock);
    state().outside.push_back({static_cast<long>(syscall(SYS_gettid)), cpu});
}

hold::hold() {
    ++state().holds;
}
hold::~hold() {
    --state().holds;
}

}  // namespace skipping_clock
