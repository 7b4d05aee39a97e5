// qv7-bench: makes bench roots and acts on the bench world of a running QV7.
#include "bench/tool/qv7_bench.h"

#include "bench/control_client.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

struct bench_command {
    const char* usage;
    bench_command_fn fn;
};

std::map<std::string, bench_command>& commands() {
    static std::map<std::string, bench_command> table;
    return table;
}

int usage() {
    fprintf(stderr, "usage: qv7-bench COMMAND ARGS...\n");
    for (const auto& [name, command] : commands())
        fprintf(stderr, "  qv7-bench %s %s\n", name.c_str(), command.usage);
    return 2;
}

}  // namespace

int bench_command_add(const char* name, const char* usage_text, bench_command_fn fn) {
    commands()[name] = {usage_text, fn};
    return 0;
}

int bench_forward(const char* name, const std::vector<std::string>& args) {
    std::string line = name;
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

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    auto it = commands().find(argv[1]);
    if (it == commands().end()) {
        fprintf(stderr, "qv7-bench: no command '%s'\n", argv[1]);
        return usage();
    }
    return it->second.fn(std::vector<std::string>(argv + 2, argv + argc));
}
