// quality_profile: the limits of one quality profile, per standard and measure.
#pragma once

#include <cstdint>

constexpr int PROFILE_LANGUAGES = 11;       // English, Spanish, German, Polish, French, Italian,
                                            // Russian, Portuguese, Swedish, Czech, Greek
constexpr int PROFILE_NAME_SIZE = 28;       // at most 27 bytes and a terminator
constexpr int PROFILE_ICON_NAME_SIZE = 10;  // at most 9 bytes and a terminator
constexpr int PROFILE_MARKS = 30;

// Level unit of the profile's level limits.
constexpr int32_t PROFILE_UNITS_DBUV = 0;
constexpr int32_t PROFILE_UNITS_DBMV = 1;
constexpr int32_t PROFILE_UNITS_DBM = 2;

// One quality mark (16 bytes): tenths of a dB, or a packed BER (exponent x 100 + mantissa x 10).
struct quality_mark {
    int32_t min;
    int32_t max;
    int32_t th_min;  // lower tolerance
    int32_t th_max;  // upper tolerance
};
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

struct quality_profile {
    int32_t id;                                                  // user profiles 50 and above
    char names[PROFILE_LANGUAGES][PROFILE_NAME_SIZE];            // each terminated
    char icon_names[PROFILE_LANGUAGES][PROFILE_ICON_NAME_SIZE];  // each terminated
    int32_t version;                                             // version x 10 (XML only)
    int32_t units;                                               // PROFILE_UNITS_*
    int32_t reserved;                                            // always 0
    quality_mark marks[PROFILE_MARKS];
};
