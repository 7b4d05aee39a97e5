// si2183_patches: the three patch images and the rules that pick one.
//
// The images shipped here are placeholders made by us with the shapes the loader expects (records
// and lines, their counts and sizes); each data line starts with the byte 0x05 and some 17-byte
// records are empty.
#include "frontend/si2183_patches.h"

#include <mutex>
#include <vector>

namespace {

constexpr uint8_t kLineMarker = 0x05;

struct image_shape {
    int count;
    int record_size;
    uint32_t seed;
};
constexpr image_shape kShapes[3] = {{1032, 17, 0x2183A001u}, {1205, 17, 0x2183A002u}, {3209, 8, 0x2183A003u}};

uint32_t next_random(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

std::vector<uint8_t> make_image(const image_shape& shape) {
    std::vector<uint8_t> bytes(static_cast<size_t>(shape.count * shape.record_size), 0);
    uint32_t state = shape.seed;
    for (int i = 0; i < shape.count; ++i) {
        uint8_t* record = &bytes[static_cast<size_t>(i * shape.record_size)];
        if (shape.record_size == 8) {
            record[0] = kLineMarker;
            for (int b = 1; b < 8; ++b) record[b] = static_cast<uint8_t>(next_random(state));
            continue;
        }
        // Every 29th record is empty; the others carry 1 to 16 bytes.
        int n = i % 29 == 28 ? 0 : 1 + static_cast<int>(next_random(state) % 16);
        record[0] = static_cast<uint8_t>(n);
        if (n == 0) continue;
        record[1] = kLineMarker;
        for (int b = 2; b <= n; ++b) record[b] = static_cast<uint8_t>(next_random(state));
    }
    return bytes;
}

bool in(uint8_t v, uint8_t low, uint8_t high) {
    return v >= low && v <= high;
}

}  // namespace

si2183_patch_image si2183_patch_get(int image) {
    if (image < 1 || image > 3) return {nullptr, 0, 0};
    // Each image is made the first time it is asked for: a demodulator takes one of the three.
    static std::vector<uint8_t> images[3];
    static std::once_flag made[3];
    const size_t index = static_cast<size_t>(image - 1);
    const image_shape& shape = kShapes[index];
    std::call_once(made[index], [&] { images[index] = make_image(shape); });
    return {images[index].data(), shape.count, shape.record_size};
}

int si2183_patch_for_part(uint8_t part, uint8_t chiprev, uint8_t romid, uint8_t pmajor, uint8_t pminor,
                          uint8_t pbuild) {
    auto p = part, r = chiprev;
    if (romid == 2 && pmajor == '6' && pminor == '0' && pbuild == 1 &&
        (p == 0 || ((p == 60 || p == 62) && r == 3) || (p == 64 && r == 3) || (in(p, 66, 69) && r == 4) ||
         (in(p, 80, 83) && r == 2)))
        return 1;
    if (romid == 1 && pmajor == '5' && pminor == '5' && pbuild == 1 &&
        ((in(p, 80, 83) && r == 1) || (in(p, 66, 69) && r == 3) || ((p == 60 || p == 62) && r == 2) ||
         (p == 64 && r == 2)))
        return 2;
    if (romid == 2 && p == 69 && r == 1 && pmajor == '2' && pminor == '0' && pbuild == 3) return 3;
    return 0;
}
