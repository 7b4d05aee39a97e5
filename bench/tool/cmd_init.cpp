// qv7-bench init ROOT: makes a bench root.
#include <cstdio>

#include "bench/root_init.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(init, "ROOT            make a bench root (the device's folders, flash images, stubs, data)") {
    if (args.size() != 1) {
        fprintf(stderr, "usage: qv7-bench init ROOT\n");
        return 2;
    }
    std::string error;
    if (bench_root_init(args[0], &error) != 0) {
        fprintf(stderr, "qv7-bench init: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
