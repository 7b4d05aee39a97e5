// cmd_config: the remote commands on the configuration record: read it, replace it, reset it, and
// set single fields.
#pragma once

#include <cstdint>

#include "remote/monitor.h"

// Handlers of the command table (qv7_monitor thread); see monitor_handler.
int cmd_getconfig(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setconfig(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_resetconfig(const monitor_request* request, uint8_t* reply, uint8_t code);
// The single-field setters (CMD_SETADMODE, CMD_SETDFE, CMD_SETSPAN, CMD_SETREFLEV, CMD_SETBW,
// CMD_SETSR, CMD_SETMODULATION, CMD_SETSTANDARD, CMD_SETMODE, CMD_SETAUTOOFF, CMD_SETUNITS).
int cmd_set_config_field(const monitor_request* request, uint8_t* reply, uint8_t code);
