// qv7-bench power ROOT press|release: moves the power button of the QV7 running on ROOT.
#include <cstdio>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(power, "ROOT press|release   press or release the power button of the QV7 running on ROOT") {
    if (args.size() != 2 || (args[1] != "press" && args[1] != "release")) {
        fprintf(stderr, "usage: qv7-bench power ROOT press|release\n");
        return 2;
    }
    std::string reply;
    int status = bench_control_request(args[0], "power " + args[1], &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    puts(reply.c_str());
    return status;
}
