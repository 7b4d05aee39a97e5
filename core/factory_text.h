// factory_text: the texts of the factory data's slots, "NAME-NUMBER": 16 name bytes and a number
// byte. The meter's flash writer and meterlink (which checks a text before it sends it) share the
// one rule. Pure functions, any thread.
#pragma once

#include <cstdint>

constexpr int kFactoryTextName = 16;  // name bytes of a slot, zero-padded, not terminated when full
constexpr int kFactoryTextNumberMax = 255;

// The kinds of factory text that are no slot of /dev/mtdblock2 and carry no number: the MAC and
// the model reference of /dev/mtdblock3.
constexpr int kFactoryKindMac = 4;
constexpr int kFactoryKindModel = 8;

// Splits a text at its first '-' into the 16 zero-padded name bytes and the decimal number after it
// (0xFF when there is no '-'). False when the number is empty, not decimal or above 255: the slot
// keeps it in one byte.
bool factory_text_split(const char* text, uint8_t name[kFactoryTextName], uint8_t* number);
