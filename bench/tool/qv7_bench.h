// qv7-bench: the bench's own command line. Each subcommand lives in a file of its own and
// registers itself with BENCH_COMMAND.
#pragma once

#include <string>
#include <vector>

// A subcommand: the arguments after its name; returns the exit status.
using bench_command_fn = int (*)(const std::vector<std::string>& args);

int bench_command_add(const char* name, const char* usage, bench_command_fn fn);
// Sends the control request "NAME ARGS..." (the arguments after the root) to the QV7 running on
// the root args[0] and prints its reply; the request's status, 1 when no QV7 answers.
int bench_forward(const char* name, const std::vector<std::string>& args);

#define BENCH_COMMAND(name, usage)                                                         \
    static int bench_command_##name(const std::vector<std::string>& args);                 \
    [[maybe_unused]] static const int bench_command_reg_##name =                           \
        bench_command_add(#name, usage, &bench_command_##name);                            \
    static int bench_command_##name(const std::vector<std::string>& args)
