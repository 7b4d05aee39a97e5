// Fuzz target: the speed-test service's answers (the client configuration and the server
// list), as the HTTP transfer brings them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "remote/speedtest.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* xml = reinterpret_cast<const char*>(data);
    speedtest_client client;
    speedtest_parse_config(xml, size, &client);
    std::vector<speedtest_server> servers;
    speedtest_parse_servers(xml, size, client, &servers);
    for (const speedtest_server& server : servers) speedtest_server_folder(server.url);
    return 0;
}
