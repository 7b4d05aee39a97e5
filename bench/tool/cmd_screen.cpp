// qv7-bench screen ROOT: what the QV7 running on ROOT shows: the focused screen, its kind, the home
// screen's selected item, its title-bar text and, on Channel Info, the header and the measurement
// cells (tab-separated).
#include <cstdio>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(screen,
              "ROOT          the screen shown: name, kind, home item, Channel Info header and cells") {
    if (args.size() != 1) {
        fprintf(stderr, "usage: qv7-bench screen ROOT\n");
        return 2;
    }
    std::string reply;
    int status = bench_control_request(args[0], "screen", &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    puts(reply.c_str());
    return status;
}
