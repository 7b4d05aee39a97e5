// qv7-bench grabber ROOT ACTION: plugs the USB video grabber into the QV7 running on ROOT, pulls it
// out, or gives it a fault (see bench/models/video_capture.h).
#include <cstdio>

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
    return bench_forward("grabber", args);
}
