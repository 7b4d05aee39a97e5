// measure_format: the text of a measurement index's value in the display unit, as the screens, the
// scan lists, the datalog workbook and the exports show it. Any thread (reads only).
#pragma once

#include "core/value_format.h"
#include "records/quality_verdict.h"

struct channel_record;

// The level unit of the display: 0 dBµV, 1 dBmV, 2 dBm (copied from the configuration by the
// settings applier on every pass of the supervisor loop).
extern int display_units;
// Names of the three units; their offsets are the working offsets of the profile store.
extern const char* const level_unit_names[3];

// Size of a unit text buffer: "dBµV" is five bytes and a terminator.
constexpr int MEASURE_UNIT_SIZE = 6;

// The name a measured channel is reported under in datalogs and exports: its plan name in channel
// mode; none in frequency mode, where the record keeps the name of the channel last chosen while
// it is tuned to another frequency (the screens show the frequency in its place).
const char* measured_channel_name(const channel_record& channel);

// Writes the value text (VALUE_TEXT_SIZE bytes) and the unit text (MEASURE_UNIT_SIZE bytes) of a
// value of measurement index 0..24; the channel gives its kind, satellite flag and standard.
// Indices 22, 23 and any other write nothing (both texts empty).
void format_measure(char* value_text, char* unit_text, int value, int index, const channel_record& channel);
