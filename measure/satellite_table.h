// satellite_table: the satellites the satellite test can name: 205 records of an orbital position
// (tenths of a degree, bit 15 set for West) and a name of 16 characters, NUL-padded (a name of
// exactly 16 has no terminator), with the look-ups of a position and the text the Satellite Test
// screen shows for one. Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// One record of the table (18 bytes, the table's byte layout).
#pragma pack(push, 1)
struct satellite_position_record {
    uint16_t position;  // tenths of a degree; 0x8000 | tenths for West
    char name[16];      // NUL-padded; not terminated when all 16 are used
};
#pragma pack(pop)
static_assert(sizeof(satellite_position_record) == 18);

inline constexpr int kSatellitePositions = 205;
extern const std::array<satellite_position_record, kSatellitePositions> satellite_position_table;

// The index of the last record whose key equals key, or -1.
int plan_record_index(const satellite_position_record* table, int count, uint16_t key);
// The table key of an orbital position (tenths of a degree, East positive): the position for East,
// 0x8000 | -position for West and 0.
uint16_t satellite_position_key(int32_t position);
// The name of a record, at most 16 characters, never read past the record.
std::string_view satellite_name(const satellite_position_record& record);
// What the screen shows for an orbital position: the table's name, else "19.2E" / "1.0W".
std::string satellite_position_text(int32_t position);
