// qv7-bench clock ROOT [skip MS]: the test clock of the running QV7.
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(clock,
              "ROOT [skip MS]  the time the test clock of the QV7 on ROOT skipped (\"skipped US\"); skip MS: "
              "skip ahead") {
    return args.empty() ? 2 : bench_forward("clock", args);
}
