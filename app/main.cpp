// QV7: the meter's main program.
#include "app/startup.h"
#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
// The display library keeps a few allocations of its own until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}
#endif

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return 1;
    return qv7_main(argc, argv);
}
