// Test helper: protoc --encode / --decode against the project's schema.
#include "tests/support/proto_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/bench_root.h"

namespace {

std::string protoc_line(const std::string& mode, const std::string& message) {
    return "protoc " + mode + "=" + message + " --proto_path=" + std::string(QV7_SOURCE_DIR) +
           "/protobuf mensaje.proto";
}

}  // namespace

bool protoc_encode(const std::string& message, const std::string& text, const std::string& real_path) {
    char pattern[] = "/tmp/qv7-proto-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return false;
    close(fd);
    std::ofstream(pattern) << text;
    int status =
        run_capture(protoc_line("--encode", message) + " < " + pattern + " > '" + real_path + "'", nullptr);
    unlink(pattern);
    return status == 0;
}

std::string protoc_decode(const std::string& message, const std::string& real_path) {
    std::string output;
    if (run_capture(protoc_line("--decode", message) + " < '" + real_path + "'", &output) != 0) return "";
    return output;
}
