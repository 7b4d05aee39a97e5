// skipping_clock: the test clock of a whole program (QV7_TEST_CLOCK=skip). It runs with the real
// monotonic clock plus the time it has skipped: whenever every thread of the program waits (none
// runs or is ready to, none used the processor for a while, no command the program started runs)
// and some wait on this clock, it skips ahead to the end of the first such wait. A program's timers
// and passes then last as long as the Parts say in its own time, while the real time they cost is
// only what the program computes; what comes from outside (a test's request, a key) comes as it
// comes. Internal to the bench's seam (bench_platform.cpp, bench_clock.cpp); tests use bench.h.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace skipping_clock {

// Turns the clock on (its thread "bench_clock" starts) or off (the time skipped stays).
void set_on(bool on);
bool on();
// The time skipped so far, in microseconds: the program's clocks are the real ones plus it.
uint64_t skipped_us();
// Skips ahead at once (a test's own jump), waking the waits that end within it.
void skip_us(uint64_t us);

// A sleep of this clock.
void sleep_us(uint64_t us);
// Waits on cv (lock held) until ready() or until ms of this clock have passed; whether ready().
bool wait_ms(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, unsigned ms,
             const std::function<bool()>& ready);
// Waits on a condition of the C threads (its mutex held) until signalled or until ms of this clock
// have passed.
void wait_ms(pthread_cond_t* cond, pthread_mutex_t* mutex, unsigned ms);

// The calling thread serves requests from outside the program (the bench's control channel): its
// work is the asker's time, not the program's, and never keeps the clock from skipping.
void serves_outside();

// While one lives, the clock does not skip: the program waits for work done outside its threads
// (a command it runs), which takes real time.
class hold {
  public:
    hold();
    ~hold();
    hold(const hold&) = delete;
    hold& operator=(const hold&) = delete;
};

}  // namespace skipping_clock
