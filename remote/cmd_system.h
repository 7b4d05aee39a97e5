// cmd_system: the remote commands of the program itself: quit, restart, power-off, remote mode, the
// clock, the remote command line, and the codes that only acknowledge or answer a constant.
#pragma once

#include <cstdint>

#include "remote/monitor.h"

// Handlers of the command table (qv7_monitor thread); see monitor_handler.
int cmd_getadcsat(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_quit(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setfi(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setremote(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_poweroff(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getvcag(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_resetsw(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_update(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_settime(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_exec(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getupdateversion(const monitor_request* request, uint8_t* reply, uint8_t code);
// Acknowledges and does nothing.
int cmd_ack(const monitor_request* request, uint8_t* reply, uint8_t code);
// Answers the 16-bit value 0 / the byte 1 (codes 0x65 and 0x68).
int cmd_zero_word(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_one_byte(const monitor_request* request, uint8_t* reply, uint8_t code);

// The longest command text that CMD_EXEC runs.
constexpr int CMD_EXEC_MAX_TEXT = 253;

// CMD_SETACCESSORY (id, flag), CMD_GETPOWERSTATUS (10 bytes), CMD_GETTEMP (degrees), CMD_GETLNB
// (the LNB supply record).
int cmd_setaccessory(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getpowerstatus(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_gettemp(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getlnb(const monitor_request* request, uint8_t* reply, uint8_t code);
