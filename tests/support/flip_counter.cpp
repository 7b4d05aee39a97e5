// libqv7_flip_counter.so: put before the display library (LD_PRELOAD) in a program whose frames a
// benchmark counts. It counts the screen flips, the frames the user sees, into the file that
// QV7_FLIP_COUNT names: the 64-bit count at offset 0, rewritten at each flip.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

using flip_call = int (*)(void*);

flip_call real_flip() {
    static const flip_call call = reinterpret_cast<flip_call>(dlsym(RTLD_NEXT, "SDL_Flip"));
    return call;
}

int count_file() {
    static const int fd = [] {
        const char* path = getenv("QV7_FLIP_COUNT");
        return path ? open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
    }();
    return fd;
}

std::atomic<uint64_t> g_flips{0};

}  // namespace

// The display library's flip of the screen surface (SDL 1.2), counted.
extern "C" int SDL_Flip(void* screen) {
    const int result = real_flip() ? real_flip()(screen) : -1;
    const uint64_t flips = ++g_flips;
    if (count_file() >= 0 && pwrite(count_file(), &flips, sizeof flips, 0) < 0) {
        // A count not written only shows as fewer frames.
    }
    return result;
}
