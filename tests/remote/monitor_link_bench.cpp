// The framing path of the remote-control service: one frame written and read back over a socket
// pair, and the CRC-32/MPEG-2 of a command text.
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "core/crc32.h"
#include "remote/monitor_link.h"

namespace {

void BM_FrameRoundTrip(benchmark::State& state) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    std::vector<uint8_t> payload(static_cast<size_t>(state.range(0)), 0x5A);
    std::vector<uint8_t> buffer(MONITOR_REQUEST_SIZE);
    frame_reader reader(fds[1]);
    for (auto _ : state) {
        send_data(fds[0], payload.data(), static_cast<int>(payload.size()));
        benchmark::DoNotOptimize(receive_frame(reader, buffer.data(), MONITOR_REQUEST_SIZE));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_FrameRoundTrip)->Arg(1)->Arg(64)->Arg(4100);

void BM_Crc32Mpeg(benchmark::State& state) {
    std::vector<uint8_t> data(static_cast<size_t>(state.range(0)), 0xA5);
    for (auto _ : state) benchmark::DoNotOptimize(crc32_mpeg(data.data(), static_cast<long>(data.size())));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc32Mpeg)->Arg(188)->Arg(4096);

}  // namespace
