// Fuzz target: a series of remote commands on the front end and the measurements, as a client
// may send them, called as the dispatch calls them (a request whose length differs from the table's
// is refused there, so it is never handed over). Each request is one byte choosing the command and
// then the data the table gives it. Tuning, gains, filters, paths, capture and plot requests in any
// order and with any values: no reply may pass the reply buffer, and the front end must stay usable.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/models/adc_source.h"
#include "bench/seam/bench.h"
#include "remote/cmd_frontend.h"
#include "remote/monitor.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/measure_fixture.h"
#include "tests/support/scratch_root.h"

namespace {

constexpr std::array<uint8_t, 14> kCodes = {
    CMD_SETFREQ,     CMD_SETAGC2,    CMD_SETFILTER,  CMD_SETGAINPATH,    CMD_GETPWR,
    CMD_GETESPECTRO, CMD_SETGAINIF,  CMD_SETPOSTAMP, CMD_INIT_FREESCALE, CMD_SETAGC1,
    CMD_GETRFPWR,    CMD_GETCHANNEL, CMD_SETTRACES,  CMD_GETPLOT};

// The bench board, started once: a replayed block keeps every capture cheap; the virtual clock keeps
// the tuning waits short; the console lines go nowhere.
struct fuzz_board {
    fuzz_board() {
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        close(null_fd);
        bench_clock_set_virtual(true);
        measure_front_end_start();
        std::vector<int16_t> block(512);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>((i * 7919) % 4001) - 2000;
        adc_source_replay(block);
    }
    scratch_bench_root root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_board board;
    cmd_frontend_reset();
    std::vector<uint8_t> reply(MONITOR_REPLY_SIZE + 64);
    size_t at = 0;
    while (at < size) {
        const monitor_cmd& entry = monitor_cmd_table[kCodes[data[at++] % kCodes.size()]];
        const size_t length = entry.data_length > 0 ? static_cast<size_t>(entry.data_length) : 0;
        if (size - at < length) break;
        const monitor_request request{static_cast<uint8_t>(entry.code), static_cast<uint16_t>(length),
                                      length ? data + at : nullptr};
        at += length;
        const int n = entry.handler(&request, reply.data(), request.code);
        FUZZ_CHECK(n < MONITOR_REPLY_SIZE);
    }
    return 0;
}
