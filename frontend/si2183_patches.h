// si2183_patches: the demodulator's firmware patch images and the choice of one by the part
// information of the chip.
#pragma once

#include <cstddef>
#include <cstdint>

// One patch image: count records of record_size bytes (17: a length byte and up to 16 bytes of data;
// 8: one whole command per line).
struct si2183_patch_image {
    const uint8_t* data;
    int count;
    int record_size;
};

// Image 1 to 3; {nullptr, 0, 0} for any other number. Any thread.
si2183_patch_image si2183_patch_get(int image);

// The image (1 to 3) that fits a chip by its part information, or 0 when none does. Any thread.
int si2183_patch_for_part(uint8_t part, uint8_t chiprev, uint8_t romid, uint8_t pmajor, uint8_t pminor,
                          uint8_t pbuild);
