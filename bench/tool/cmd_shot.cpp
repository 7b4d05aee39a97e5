// qv7-bench shot ROOT FILE.png: saves the screen of the QV7 running on ROOT as shown (400x240).
#include <cstdio>
#include <filesystem>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(shot, "ROOT FILE.png   save the screen of the running QV7 as a PNG") {
    if (args.size() != 2) {
        fprintf(stderr, "usage: qv7-bench shot ROOT FILE.png\n");
        return 2;
    }
    std::string reply;
    int status = bench_control_request(args[0], "shot", &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    if (status != 0) {
        fprintf(stderr, "qv7-bench: %s\n", reply.c_str());
        return 1;
    }
    // The program writes under its root; the copy to FILE is ours.
    std::error_code ec;
    std::filesystem::copy_file(args[0] + kBenchShotPath, args[1],
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        fprintf(stderr, "qv7-bench: cannot write %s: %s\n", args[1].c_str(), ec.message().c_str());
        return 1;
    }
    puts(args[1].c_str());
    return 0;
}
