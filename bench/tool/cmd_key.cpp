// qv7-bench key ROOT NAME...: presses keys of the QV7 running on ROOT.
#include <cstdio>

#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(key,
              "ROOT NAME...    press keys (OK UP DOWN BACK HOME END LEFT RIGHT POWER) on the running QV7") {
    if (args.size() < 2) {
        fprintf(stderr, "usage: qv7-bench key ROOT NAME...\n");
        return 2;
    }
    return bench_forward("key", args);
}
