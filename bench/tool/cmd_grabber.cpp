// qv7-bench grabber ROOT ACTION: plugs the USB video grabber into the QV7 running on ROOT, pulls it
// out, or gives it a fault (see bench/models/video_capture.h).
#include <cstdio>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(
    grabber,
    "ROOT plug|unplug|refuse-format|other-format|refuse-standard|buffers N   the USB video grabber") {
    if (args.size() < 2) {
        fprintf(stderr,
                "usage: qv7-bench grabber ROOT "
                "plug|unplug|refuse-format|other-format|refuse-standard|buffers N\n");
        return 2;
    }
    std::string line = "grabber";
    for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    std::string reply;
    const int status = bench_control_request(args[0], line, &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    puts(reply.c_str());
    return status;
}
