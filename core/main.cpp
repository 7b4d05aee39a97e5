// QV7: the meter's main program.
#include <cstdio>

#include "platform/platform.h"

int main(int, char** argv) {
    if (plat_init(argv[0]) != 0) return 1;
    puts("QV7: start-up is not built yet");
    return 1;
}
