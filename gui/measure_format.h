// measure_format: the value of a measurement index of a channel and its text in the display unit,
// as the screens, the datalog workbook and the exports show it. Any thread (reads only).
#pragma once

struct channel_record;

// The level unit of the display: 0 dBµV, 1 dBmV, 2 dBm (copied from the configuration by the
// settings applier).
extern int display_units;
// Names of the three units; their offsets are the working offsets of the profile store.
extern const char* const level_unit_names[3];

// The value of measurement index 0..24 of the channel (0 or -1 where an unlocked channel has none);
// -1 above 24.
int measure_value(const channel_record& channel, int index);
// Size of a unit text buffer: "dBµV" is five bytes and a terminator.
constexpr int MEASURE_UNIT_SIZE = 6;

// Writes the value text (VALUE_TEXT_SIZE bytes) and unit text (MEASURE_UNIT_SIZE) of a value of the
// index; indices 22, 23 and above 24 write nothing (both texts empty).
void format_measure(char* value_text, char* unit_text, int value, int index, const channel_record& channel);
