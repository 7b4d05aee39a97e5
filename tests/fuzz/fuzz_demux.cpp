// Fuzz target: a received transport stream through the demultiplexer, as the MPEG thread writes it
// into the ring: whole packets (the input is cut to 188-byte packets, each given its sync byte) for
// the video PID 0x100 and the audio PID 0x101. Every element it queues must lie within its queue;
// the stop must end the thread whatever the stream held.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "player/demux.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rb ring;
    if (!ring.start) rb_init(&ring, 1 << 20);
    rb_reset(&ring);
    std::vector<uint8_t> packets(data, data + size / 188 * 188);
    for (size_t at = 0; at < packets.size(); at += 188) packets[at] = 0x47;
    player_demux demux;
    FUZZ_CHECK(demux_start_rb(&demux, 0x100, 0x101, 0x100, &ring) == 0);
    rb_write_nowait(&ring, packets.data(), static_cast<int>(packets.size()));
    // Until the ring is read out (the library keeps what it could not use), then the stop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (rb_used(&ring) > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (fifo* queue : {&demux.video, &demux.audio}) {
        void* element = nullptr;
        while (fifo_try_pop(queue, &element) >= 0) {
            auto* e = static_cast<pes_element*>(element);
            FUZZ_CHECK(e->size >= 0 && (e->size == 0 || e->data));
            pes_element_free(e);
        }
    }
    demux_stop(&demux);
    return 0;
}
