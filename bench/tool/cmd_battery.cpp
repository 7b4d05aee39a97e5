// qv7-bench battery ROOT STATE_HEX BATTERY_MV SUPPLY_MV [PERCENT]: changes what the power
// microcontroller of the QV7 running on ROOT reports about its battery and supply.
#include <cstdio>

#include "bench/control_client.h"
#include "bench/tool/qv7_bench.h"

BENCH_COMMAND(battery,
              "ROOT STATE_HEX BATTERY_MV SUPPLY_MV [PERCENT]\n"
              "                set the battery and supply the power microcontroller reports\n"
              "                (state 04 on battery, 89 charging, 90 full on the charger)") {
    if (args.size() < 4 || args.size() > 5) {
        fprintf(stderr, "usage: qv7-bench battery ROOT STATE_HEX BATTERY_MV SUPPLY_MV [PERCENT]\n");
        return 2;
    }
    std::string line = "battery";
    for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    std::string reply;
    int status = bench_control_request(args[0], line, &reply);
    if (status < 0) {
        fprintf(stderr, "qv7-bench: no QV7 answers on %s\n", args[0].c_str());
        return 1;
    }
    if (!reply.empty()) puts(reply.c_str());
    return status;
}
