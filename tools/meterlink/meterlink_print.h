// meterlink_print: the texts that meterlink prints: usage, meter list, and the replies it decodes.
#pragma once

#include <cstdint>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_state.h"
#include "core/quality_profile.h"
#include "tools/meterlink/meterlink_client.h"

// The usage text on standard output.
void print_usage();
// "Encontrados ..." and one line per meter, or the "none found" line.
void print_meters(const std::vector<meter_record>& meters);
// The line of a CMD_GETPOWERSTATUS reply (10 bytes).
void print_power_status(const uint8_t* status);
// The line of a CMD_GETCHANNEL reply: the eight measurement values.
void print_channel_values(const uint8_t* values);
// "OK" and the three lines of an LNB record.
void print_lnb(const lnb_state& lnb);
// The lines of a configuration record.
void print_config(const config_record& record);
// The line of a quality profile (its id field carries the list index).
void print_profile(const quality_profile& profile);
// The line of a serialised channel record with its measurements.
void print_channel(const channel_record& channel);
// A 16-byte text of the factory data into a terminated buffer; "" when its first byte is 0xFF.
void factory_text_copy(const uint8_t* text, char out[17]);

extern const char* const METERLINK_NOT_FOUND;
