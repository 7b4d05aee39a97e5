// qv7-bench press ROOT MS NAME...: presses keys of the QV7 running on ROOT at a user's pace.
#include <cstdio>

#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(press,
              "ROOT MS NAME... press keys every MS milliseconds, as a user does, without waiting for QV7 "
              "to take them") {
    if (args.size() < 3) {
        fprintf(stderr, "usage: qv7-bench press ROOT MS NAME...\n");
        return 2;
    }
    return bench_forward("press", args);
}
