// sh16_firmware: the S-record firmware file of the SH16 microcontrollers: sector records, the
// application checksum and the model texts hidden in the file's data.
#pragma once

#include <array>
#include <cstdint>

// One sector record: byte 0 count n, bytes 1-2 address, n - 3 data bytes, the checksum byte.
using sector_record = std::array<uint8_t, 256>;

// Address where the flash area protected by the boot loader begins.
constexpr unsigned kProtectedStart = 0xF000;

// Parses one line of the file. 1 for an S1 record stored in *record (prefilled with 0xFF), 0 for
// a line that is not an S1 record, -1 for an S1 record that is malformed (bad hex, short line,
// count below 3 or a checksum that does not add up). Any thread.
int s19_parse_line(const char* line, sector_record* record);

// The record's checksum byte: one's complement of the sum of count, address and data. Any thread.
uint8_t sector_checksum(const sector_record& record);
// Sets the checksum byte of a record whose count, address and data are in place. Any thread.
void sector_seal(sector_record* record);
// The address and the number of data bytes of a record. Any thread.
unsigned sector_address(const sector_record& record);
unsigned sector_data_count(const sector_record& record);

// The application checksum of the firmware file, a device path (5 when it cannot be opened). Any
// thread.
int CalculaCRC(const char* path);

// 1 when the 14-character hex text occurs in the line, or runs from the end of the previous line's
// data into the current line's data; else 0. Any thread.
int CheckText(const char* line, const char* previous_line, const char* hex_text);
