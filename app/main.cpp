// QV7: the meter's main program.
#include "app/startup.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (plat_init(argv[0]) != 0) return 1;
    return qv7_main(argc, argv);
}
