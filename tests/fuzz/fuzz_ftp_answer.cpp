// Fuzz target: what an FTP server answers on the control connection: multi-line answers and
// the passive-mode reply, read from a socket pair that holds the input.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "remote/ftp_client.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr size_t kLargest = 16384;  // fits the socket pair's buffer, so the write never blocks

// A control connection (pair[0]) whose peer (pair[1]) sent the bytes and ended its sending; the
// peer's end stays open for what the client writes. False when it could not be made.
bool answered_socket(const uint8_t* data, size_t size, int pair[2]) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    int buffer = static_cast<int>(kLargest * 4);
    setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (size && write(pair[1], data, size) != static_cast<ssize_t>(size)) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    shutdown(pair[1], SHUT_WR);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kLargest) return 0;
    for (int kind = 0; kind < 2; ++kind) {
        int pair[2];
        if (!answered_socket(data, size, pair)) return 0;
        int client = pair[0];
        int peer = pair[1];
        if (kind == 0) {
            while (ftp_parse_answer(client) >= 0) {
            }
        } else {
            int port = 0;
            ftp_set_pasv(client, &port);
        }
        ftp_close(client);
        close(peer);
    }
    return 0;
}
