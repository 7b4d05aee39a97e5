// meterlink_client: the client side of the remote-control protocol: one request and its reply on a
// TCP connection, and the discovery of meters by UDP.
#pragma once

#include <cstdint>
#include <vector>

#include "remote/monitor_link.h"

// One meter as the discovery found it.
struct meter_record {
    char address[20];  // sender address text
    uint8_t mac[6];
    char serial[17];   // serial number text (16 bytes kept terminated here)
    char version[16];  // program version text
    uint8_t factory_mode;
    char model[17];  // model reference text
    uint8_t kind;    // 1 for a record the discovery filled
};

// Sends [code][data] on the reader's connection and reads one reply frame (whole within 4 s). The
// number of reply data bytes (the data copied into *reply when given), or -1 when the send fails, no
// frame arrives, the frame is to be ignored or its first byte is not code + 0x30.
int monitor_request(frame_reader& link, uint8_t code, const std::vector<uint8_t>& data,
                    std::vector<uint8_t>* reply);

// Every meter that answers an empty discovery query; the count, -1 when the query cannot be sent.
int discover_meters(std::vector<meter_record>& meters);
// The meter with this serial number (zero-padded to 16 bytes); 1, or -1 when none answers.
int find_meter_by_serial(const char* serial, meter_record* meter);
// The meter with this MAC address; 1, or -1.
int find_meter_by_mac(const uint8_t mac[6], meter_record* meter);
// 1 when the descriptor becomes readable within the time, 0 when not, -1 on an error.
int wait_readable_us(int fd, long microseconds);
