// Fuzz target: the frames of the remote-control protocol as the meter receives them: a TCP byte
// stream read frame by frame by receive_frame (a Unix socket pair in process stands for the
// client's connection), and
// the same bytes as one discovery datagram. Each frame read must lie inside the buffer; each
// payload must come back unchanged through frame_build and frame_check_datagram.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "remote/monitor.h"
#include "remote/monitor_link.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void check_round_trip(const uint8_t* payload, int length) {
    std::vector<uint8_t> frame(static_cast<size_t>(length) + MONITOR_FRAME_OVERHEAD);
    FUZZ_CHECK(frame_build(payload, length, frame.data(), static_cast<int>(frame.size())) ==
               static_cast<int>(frame.size()));
    const uint8_t* back = nullptr;
    int back_length = -1;
    FUZZ_CHECK(frame_check_datagram(frame.data(), frame.size(), &back, &back_length));
    FUZZ_CHECK(back_length == length && memcmp(back, payload, static_cast<size_t>(length)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int fd = fuzz_stream(data, size);
    if (fd < 0) return 0;
    frame_reader reader(fd);
    // Exactly the request buffer's size, so that a frame written past it is caught.
    std::vector<uint8_t> buffer(MONITOR_REQUEST_SIZE);
    for (;;) {
        int length = receive_frame(reader, buffer.data(), static_cast<int>(buffer.size()));
        if (length < 0) break;
        FUZZ_CHECK(length <= MONITOR_REQUEST_SIZE);
        if (length > 0) check_round_trip(buffer.data(), length);
    }
    close(fd);

    const uint8_t* payload = nullptr;
    int length = 0;
    if (frame_check_datagram(data, size, &payload, &length)) {
        FUZZ_CHECK(payload == data + 3 && static_cast<size_t>(length) + MONITOR_FRAME_OVERHEAD == size);
        monitor_identity identity{};
        memcpy(identity.serial, "QV7-FUZZ-0000001", 16);
        const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
        memcpy(identity.mac, mac, 6);
        discovery_query_matches(payload, length, identity);
        check_round_trip(payload, length);
    }
    return 0;
}
