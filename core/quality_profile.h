// quality_profile: the limits one quality profile sets per standard and measured value (the
// record the profile store loads and the serialiser writes).
#pragma once

#include <cstdint>

constexpr int kProfileLanguages = 11;
constexpr int kProfileMarks = 30;

// One quality mark: levels, C/N, MER, V/A and link margin in tenths of a dB, BERs packed.
struct quality_mark {
    int32_t min;
    int32_t max;
    int32_t th_min;  // lower tolerance
    int32_t th_max;  // upper tolerance
};

struct quality_profile {
    int32_t id;                         // user profiles 50 and above
    char names[kProfileLanguages][28];  // per GUI language, each at most 27 bytes and terminated
    char icons[kProfileLanguages][10];  // per GUI language, each at most 9 bytes and terminated
    int32_t version;                    // version times 10
    int32_t units;                      // 0 dBuV, 1 dBmV, 2 dBm
    int32_t reserved;
    quality_mark marks[kProfileMarks];  // by mark position
};
