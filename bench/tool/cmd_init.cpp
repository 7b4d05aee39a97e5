// qv7-bench init [--fresh] ROOT: makes a bench root (--fresh: in place of the one there).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "bench/control_client.h"
#include "bench/root_init.h"
#include "bench/tool/qv7_bench.h"

namespace fs = std::filesystem;

namespace {

// Removes the bench root at root for a fresh one: only a bench root (what init made, with its
// mount table), and only while no meter runs on it. False with the reason printed.
bool remove_old_root(const std::string& root) {
    std::error_code ec;
    if (!fs::exists(root, ec)) return true;
    if (!fs::exists(fs::path(root) / "proc/mounts", ec)) {
        fprintf(stderr, "qv7-bench init: %s is no bench root: not removed\n", root.c_str());
        return false;
    }
    fs::remove_all(root, ec);
    if (ec) fprintf(stderr, "qv7-bench init: cannot remove %s: %s\n", root.c_str(), ec.message().c_str());
    return !ec;
}

}  // namespace

BENCH_COMMAND(init,
              "[--fresh] ROOT  make a bench root (the device's folders, flash images, stubs, data); --fresh: "
              "a new one in place of the one at ROOT") {
    const bool fresh = !args.empty() && args[0] == "--fresh";
    if (args.size() != (fresh ? 2u : 1u)) {
        fprintf(stderr, "usage: qv7-bench init [--fresh] ROOT\n");
        return 2;
    }
    const std::string& root = args.back();
    // The files of a running meter are its own: neither rewritten nor removed under it.
    if (const pid_t holder = bench_root_holder(root); holder > 0) {
        fprintf(stderr,
                "qv7-bench init: the QV7 of process %d runs on %s: end it first (meterlink -q, or Ctrl-C in "
                "its terminal)\n",
                static_cast<int>(holder), root.c_str());
        return 1;
    }
    if (fresh && !remove_old_root(root)) return 1;
    std::string error;
    if (bench_root_init(root, &error) != 0) {
        fprintf(stderr, "qv7-bench init: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// qv7-bench holder ROOT: the process id of the QV7 that runs on ROOT (status 0), or nothing
// (status 1) when none does.
BENCH_COMMAND(holder, "ROOT            the process id of the QV7 running on ROOT (status 1: none)") {
    if (args.size() != 1) {
        fprintf(stderr, "usage: qv7-bench holder ROOT\n");
        return 2;
    }
    const pid_t holder = bench_root_holder(args[0]);
    if (holder <= 0) return 1;
    printf("%d\n", static_cast<int>(holder));
    return 0;
}
