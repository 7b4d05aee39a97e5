// qv7-bench ping ROOT: asks the QV7 running on ROOT whether it is up.
#include <cstdio>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(ping, "ROOT            ask the QV7 running on ROOT whether it answers") {
    if (args.size() != 1) {
        fprintf(stderr, "usage: qv7-bench ping ROOT\n");
        return 2;
    }
    std::string reply;
    int status = bench_control_request(args[0], "ping", &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    puts(reply.c_str());
    return status;
}
