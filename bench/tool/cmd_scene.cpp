// qv7-bench scene ROOT FILE.json: replaces the RF scene of the QV7 running on ROOT.
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(scene, "ROOT FILE.json        replace the RF scene of the QV7 running on ROOT") {
    if (args.size() != 2) {
        fprintf(stderr, "usage: qv7-bench scene ROOT FILE.json\n");
        return 2;
    }
    // QV7 reads the file itself, from its own working directory: send the full path.
    char full[PATH_MAX];
    if (!realpath(args[1].c_str(), full)) {
        perror(args[1].c_str());
        return 1;
    }
    std::string reply;
    int status = bench_control_request(args[0], std::string("scene ") + full, &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    puts(reply.c_str());
    return status;
}
