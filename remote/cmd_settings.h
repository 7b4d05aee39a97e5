// cmd_settings: the remote commands that change the tuning band, frequency and LNB supply and then
// run the settings applier at once, the reload of the plan, SCR and profile files, and the remote
// datalog save.
#pragma once

#include <cstdint>

#include "remote/monitor.h"

// Handlers of the command table (qv7_monitor thread); see monitor_handler. Each holds the GUI
// mutex while it changes the settings and applies them.
int cmd_setfre(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setband(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setlnb(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_reloadfiles(const monitor_request* request, uint8_t* reply, uint8_t code);
// CMD_SAVELOG: the focused screen's datalog as "RLOG_<time>.log".
int cmd_savelog(const monitor_request* request, uint8_t* reply, uint8_t code);
