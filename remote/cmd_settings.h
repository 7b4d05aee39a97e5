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

// Makes a tuning of the remote front end the meter's current channel: frequency mode at f (Hz) in
// the band of the tuner that tuned (for the satellite tuner f is a universal LNB's low-band IF, as
// CMD_SETFRE reads it), its old measurements cleared, so that the screens, the measurement threads
// and CMD_GETCHANNEL follow the tuning. Takes the GUI mutex. qv7_monitor thread.
void remote_tuning_follow(uint32_t f, bool satellite_tuner);
