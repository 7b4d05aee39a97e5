// Fuzz target: the S19 firmware file of the SH16 microcontrollers, as a firmware package brings it
// to powerflash: every line through the record parser and the model-text search as the tool reads
// it (lines of at most 1023 bytes), and the whole file through the application checksum. A parsed
// S1 record, written out again as an S1 line, parses into the same record.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/powerflash/sh16_firmware.h"

namespace {

constexpr const char* kInput = "/tmp/fuzz.s19";
constexpr size_t kLineMax = 1024;
// A model name in the hex form the tool searches for ("QV7ARIA").
constexpr const char* kModelText = "51563741524941";

std::string s1_line(const sector_record& record) {
    std::string line = "S1";
    char hex[3];
    for (unsigned i = 0; i <= record[0]; ++i) {
        snprintf(hex, sizeof hex, "%02X", record[i]);
        line += hex;
    }
    return line + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The lines as fgets gives them, each in a buffer of its own length.
    std::vector<char> previous(1, '\0');
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && end - at < kLineMax - 1 && data[end] != '\n') ++end;
        if (end < size && data[end] == '\n' && end - at < kLineMax - 1) ++end;
        std::vector<char> line(data + at, data + end);
        line.push_back('\0');
        at = end;

        sector_record record{};
        if (s19_parse_line(line.data(), &record) == 1) {
            FUZZ_CHECK(record[0] >= 3);
            sector_address(record);
            sector_record again{};
            std::string text = s1_line(record);
            FUZZ_CHECK(s19_parse_line(text.c_str(), &again) == 1 && again == record);
        }
        CheckText(line.data(), previous.data(), kModelText);
        previous = line;
    }
    fuzz_write(kInput, data, size);
    CalculaCRC(plat_path(kInput).c_str());
    return 0;
}
