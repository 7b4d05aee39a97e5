// cmd_records: the remote commands on the channel plans, the quality profiles and the datalogs.
#pragma once

#include <cstdint>

#include "remote/monitor.h"

// Handlers of the command table (qv7_monitor thread); see monitor_handler.
int cmd_setchannel(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setplan(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_loadcustomplan(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setprofile(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_delplan(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_installprofile(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getprofile(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_customplan(const monitor_request* request, uint8_t* reply, uint8_t code);
// The remote command on the datalogs: CMD_DELETELOGS.
int cmd_deletelogs(const monitor_request* request, uint8_t* reply, uint8_t code);
