// cmd_factory: the remote commands on the factory data, service mode, versions and the zone.
#pragma once

#include <cstdint>

#include "remote/monitor.h"

// Handlers of the command table (qv7_monitor thread); see monitor_handler.
int cmd_setserial(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getserial(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setmac(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getmac(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getversion(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setzone(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getzone(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setfactory(const monitor_request* request, uint8_t* reply, uint8_t code);

// The discovery identity from the factory data and the program version (the monitor's default
// identity source). UDP thread.
void monitor_identity_from_factory(monitor_identity* identity);
