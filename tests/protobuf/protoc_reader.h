// Test helper: Debian's protoc as the independent reader and writer of mensaje messages.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

class ProtocReader {
  public:
    ProtocReader() {
        char pattern[] = "/tmp/qv7-protoc-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~ProtocReader() {
        std::string ignored;
        run_capture("rm -rf '" + dir_ + "'", &ignored);
    }

    // protoc --decode of bytes as TYPE ("QV7.Plan") against a schema; the text form, "" on failure.
    std::string decode(const std::string& type, const std::vector<uint8_t>& bytes,
                       const std::string& proto_dir = kSchemaDir,
                       const std::string& proto = "mensaje.proto") const {
        std::string in = dir_ + "/in.bin";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string text;
        int status = run_capture(
            "protoc --proto_path=" + proto_dir + " --decode=" + type + " " + proto + " < " + in, &text, true);
        EXPECT_EQ(status, 0) << text;
        return status == 0 ? text : "";
    }

    // protoc --encode of a text form; the bytes (empty on failure).
    std::vector<uint8_t> encode(const std::string& type, const std::string& text,
                                const std::string& proto_dir = kSchemaDir,
                                const std::string& proto = "mensaje.proto") const {
        std::string in = dir_ + "/in.txt", out = dir_ + "/out.bin";
        std::ofstream(in) << text;
        std::string errors;
        int status = run_capture(
            "protoc --proto_path=" + proto_dir + " --encode=" + type + " " + proto + " < " + in + " > " + out,
            &errors, true);
        EXPECT_EQ(status, 0) << errors;
        std::ifstream file(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    static inline const std::string kSchemaDir = std::string(QV7_SOURCE_DIR) + "/protobuf";
    static inline const std::string kFixtureDir = std::string(QV7_SOURCE_DIR) + "/tests/protobuf";

  private:
    std::string dir_;
};
