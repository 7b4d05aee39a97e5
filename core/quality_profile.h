// quality_profile: the limits one quality profile sets per standard and measured value (the
// record the profile store loads and the serialiser writes), its mark positions and the level unit
// codes of its level limits.
#pragma once

#include <cstdint>

#include "core/languages.h"  // kLanguageCount

constexpr int kProfileMarks = 30;

// One quality mark: levels, C/N, MER, V/A and link margin in tenths of a dB, BERs packed.
struct quality_mark {
    int32_t min;
    int32_t max;
    int32_t th_min;  // lower tolerance
    int32_t th_max;  // upper tolerance
};

struct quality_profile {
    int32_t id;                      // user profiles 50 and above
    char names[kLanguageCount][28];  // per GUI language, each at most 27 bytes and terminated
    char icons[kLanguageCount][10];  // per GUI language, each at most 9 bytes and terminated
    int32_t version;                 // version times 10
    int32_t units;                   // 0 dBuV, 1 dBmV, 2 dBm
    int32_t reserved;
    quality_mark marks[kProfileMarks];  // by mark position
};

constexpr int PROFILE_NAME_SIZE = sizeof(quality_profile::names[0]);       // 27 bytes and a terminator
constexpr int PROFILE_ICON_NAME_SIZE = sizeof(quality_profile::icons[0]);  // 9 bytes and a terminator

// Level unit of the profile's level limits.
constexpr int32_t PROFILE_UNITS_DBUV = 0;
constexpr int32_t PROFILE_UNITS_DBMV = 1;
constexpr int32_t PROFILE_UNITS_DBM = 2;

static_assert(sizeof(quality_mark) == 16);

// Mark positions. Mark 18 (DVB-C, no measure) is always zero.
enum quality_mark_index : int {
    MARK_ANALOG_LEVEL = 0,
    MARK_ANALOG_CN,
    MARK_ANALOG_VA,
    MARK_DVBT_LEVEL,
    MARK_DVBT_CN,
    MARK_DVBT_MER,
    MARK_DVBT_CBER,
    MARK_DVBT_VBER,
    MARK_DVBT2_LEVEL,
    MARK_DVBT2_CN,
    MARK_DVBT2_MER,
    MARK_DVBT2_CBER,
    MARK_DVBT2_VBER,
    MARK_DVBT2_LM,
    MARK_DVBC_LEVEL,
    MARK_DVBC_CN,
    MARK_DVBC_MER,
    MARK_DVBC_CBER,
    MARK_DVBC_UNUSED,
    MARK_DVBS_LEVEL,
    MARK_DVBS_CN,
    MARK_DVBS_MER,
    MARK_DVBS_CBER,
    MARK_DVBS_VBER,
    MARK_DVBS2_LEVEL,
    MARK_DVBS2_CN,
    MARK_DVBS2_MER,
    MARK_DVBS2_CBER,
    MARK_DVBS2_VBER,
    MARK_DVBS2_LM,
};
