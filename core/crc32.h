// crc32: the CRC-32/MPEG-2 of transport-stream sections, also the check value of remote commands.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32/MPEG-2 (polynomial 0x04C11DB7, initial value 0xFFFFFFFF, no reflection, no final XOR) of
// length bytes; 0xFFFFFFFF for a length below 1. A block that ends with its own CRC (most
// significant byte first) gives 0. Any thread.
uint32_t crc32_mpeg(const uint8_t* data, long length);
