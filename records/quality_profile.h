// quality_profile: the record lives with the serialiser (core/quality_profile.h); this header adds
// the mark positions and the level unit codes that the profile store and the conversions share.
#pragma once

#include <cstdint>

#include "core/quality_profile.h"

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
