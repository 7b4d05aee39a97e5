// CRC-32/MPEG-2: known check values, the zero residue of a block carrying its own CRC, and an
// independent implementation (python crcmod) as the judge on varied data.
#include "core/crc32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

namespace {

uint32_t crc_of(const std::string& text) {
    return crc32_mpeg(reinterpret_cast<const uint8_t*>(text.data()), static_cast<long>(text.size()));
}

TEST(Crc32Mpeg, KnownValues) {
    EXPECT_EQ(crc_of("123456789"), 0x0376E6E7u);
    EXPECT_EQ(crc_of("ls"), 0x43C967D2u);
    EXPECT_EQ(crc32_mpeg(nullptr, 0), 0xFFFFFFFFu);
}

TEST(Crc32Mpeg, ABlockEndingWithItsOwnCrcGivesZero) {
    std::vector<uint8_t> data = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x20};
    uint32_t crc = crc32_mpeg(data.data(), static_cast<long>(data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(crc >> shift));
    EXPECT_EQ(crc32_mpeg(data.data(), static_cast<long>(data.size())), 0u);
    data[3] ^= 0x01;
    EXPECT_NE(crc32_mpeg(data.data(), static_cast<long>(data.size())), 0u);
}

TEST(Crc32Mpeg, AgreesWithAnIndependentImplementation) {
    std::mt19937 random(7);
    std::string hex_blocks;
    std::vector<uint32_t> ours;
    for (int size : {1, 3, 188, 1021, 4096}) {
        std::vector<uint8_t> block(static_cast<size_t>(size));
        for (auto& b : block) b = static_cast<uint8_t>(random());
        char digits[3];
        for (uint8_t b : block) {
            snprintf(digits, sizeof digits, "%02x", b);
            hex_blocks += digits;
        }
        hex_blocks += ' ';
        ours.push_back(crc32_mpeg(block.data(), size));
    }
    std::string out;
    ASSERT_EQ(
        run_capture("/usr/bin/python3 -c \"import sys, crcmod.predefined as p; f = p.mkCrcFun('crc-32-mpeg');"
                    " print(' '.join('%08x' % f(bytes.fromhex(h)) for h in sys.argv[1:]))\" " +
                        hex_blocks,
                    &out),
        0);
    std::string expected;
    for (uint32_t c : ours) {
        char text[10];
        snprintf(text, sizeof text, "%08x ", c);
        expected += text;
    }
    expected.back() = '\n';
    EXPECT_EQ(out, expected);
}

}  // namespace
