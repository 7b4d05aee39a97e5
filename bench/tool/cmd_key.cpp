// qv7-bench key ROOT NAME...: presses keys of the QV7 running on ROOT.
#include <cstdio>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(key,
              "ROOT NAME...    press keys (OK UP DOWN BACK HOME END LEFT RIGHT POWER) on the running QV7") {
    if (args.size() < 2) {
        fprintf(stderr, "usage: qv7-bench key ROOT NAME...\n");
        return 2;
    }
    std::string line = "key";
    for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    std::string reply;
    int status = bench_control_request(args[0], line, &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    puts(reply.c_str());
    return status;
}
