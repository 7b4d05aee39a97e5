// sh16_firmware: S-record parsing, the application checksum and the model-text search.
#include "tools/powerflash/sh16_firmware.h"

#include "platform/platform.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned kImageStart = 0xC000;
constexpr size_t kImageSize = 0x4000;
constexpr size_t kLineMax = 1024;
constexpr size_t kModelTextLength = 14;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The byte of the two hex digits at text, or -1.
int hex_byte(const char* text) {
    int high = hex_digit(text[0]);
    if (high < 0) return -1;
    int low = hex_digit(text[1]);
    return low < 0 ? -1 : high * 16 + low;
}

struct file_closer {
    void operator()(FILE* f) const { fclose(f); }
};

}  // namespace

uint8_t sector_checksum(const sector_record& record) {
    unsigned sum = 0;
    for (unsigned i = 0; i < record[0]; ++i) sum += record[i];  // count, address and data
    return static_cast<uint8_t>(~sum);
}

void sector_seal(sector_record* record) {
    (*record)[(*record)[0]] = sector_checksum(*record);
}

unsigned sector_address(const sector_record& record) {
    return (static_cast<unsigned>(record[1]) << 8) | record[2];
}

unsigned sector_data_count(const sector_record& record) {
    return record[0] >= 3 ? record[0] - 3u : 0u;
}

int s19_parse_line(const char* line, sector_record* record) {
    if (strncmp(line, "S1", 2) != 0) return 0;
    record->fill(0xFF);
    int count = hex_byte(line + 2);
    if (count < 3) return -1;  // also a bad or missing count
    (*record)[0] = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        // hex_byte stops at the terminator, so a short line is caught here.
        int value = hex_byte(line + 4 + 2 * i);
        if (value < 0) return -1;
        (*record)[1 + i] = static_cast<uint8_t>(value);
    }
    return sector_checksum(*record) == (*record)[count] ? 1 : -1;
}

int CalculaCRC(const char* path) {
    std::unique_ptr<FILE, file_closer> file(plat_fopen(path, "r"));
    if (!file) return 5;
    auto image = std::make_unique<uint8_t[]>(kImageSize);
    memset(image.get(), 0xFF, kImageSize);
    char line[kLineMax];
    sector_record record{};
    while (fgets(line, sizeof line, file.get())) {
        if (s19_parse_line(line, &record) != 1 || record[0] < 4) continue;
        unsigned address = sector_address(record);
        if (address < kImageStart || address >= kProtectedStart) continue;
        for (unsigned i = 0; i < sector_data_count(record); ++i)
            if (address + i < kImageStart + kImageSize) image[address + i - kImageStart] = record[3 + i];
    }
    unsigned sum = 0;
    for (unsigned a = 0xC000; a <= 0xDFFF; ++a) sum += image[a - kImageStart];
    for (unsigned a = 0xEFC0; a <= 0xEFFF; ++a) sum += image[a - kImageStart];
    return static_cast<uint8_t>(sum) ^ 0xFF;
}

int CheckText(const char* line, const char* previous_line, const char* hex_text) {
    if (strstr(line, hex_text)) return 1;
    const int line_length = static_cast<int>(strlen(line));
    const int previous_length = static_cast<int>(strlen(previous_line));
    if (line_length < 3 || previous_length < 3) return 0;
    // The data part of a line: after the type, count and address, before the checksum and line end.
    constexpr int kDataStart = 8;
    constexpr int kDataEndMargin = 4;
    const int length = static_cast<int>(kModelTextLength);
    int j = 0;
    int i = kDataStart;
    for (; i < previous_length - kDataEndMargin && j < length; ++i) {
        j = previous_line[i] == hex_text[j] ? j + 1 : 0;
        if (j > 6) printf("%c(%d-j=%d). Lonxitude %d\n", previous_line[i], i, j, previous_length);
    }
    if (j > 6) printf("fin primeir bucle %c %c(%d-j=%d)\n", previous_line[i - 1], hex_text[j], i, j);
    if (j == 0) return 0;
    for (i = kDataStart; i < line_length - kDataEndMargin && j < length; ++i) {
        if (line[i] != hex_text[j]) return 0;
        ++j;
    }
    return j == length ? 1 : 0;
}
