// thread_stop: the timed stop of a worker thread.
#include "core/thread_stop.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

int join_for_a_second(pthread_t thread) {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    return pthread_timedjoin_np(thread, nullptr, &deadline);
}

}  // namespace

int thread_stop_timed(pthread_t thread, const char* warning) {
    fflush(stdout);
    int result = join_for_a_second(thread);
    if (result == 0) {
        puts("OK");
        return 0;
    }
    errno = result;
    perror("pthread_join");
    if (warning) puts(warning);
    pthread_cancel(thread);
    join_for_a_second(thread);
    return -1;
}
