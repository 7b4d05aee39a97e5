// cmd_frontend: the remote commands on the RF front end and the measurements: tuning, the tuner and
// FPGA gains and filters, the power readings, the remote spectrum capture, the Spectrum screen's
// trace and the current channel's measurement.
//
// The remote front end keeps a gain set (AGC1, AGC2, AGC5 and CAG in one byte, AGC4) across commands
// and an alternate-path flag (0: the terrestrial tuner drives the measurement, 1: the satellite
// tuner), both changed only by these handlers.
#pragma once

#include <cstdint>

#include "remote/monitor.h"

// Handlers of the command table (qv7_monitor thread); see monitor_handler.
int cmd_setfreq(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setagc2(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setfilter(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setgainpath(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getpwr(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getespectro(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setgainif(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setpostamp(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_init_freescale(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_setagc1(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getrfpwr(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getchannel(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_settraces(const monitor_request* request, uint8_t* reply, uint8_t code);
int cmd_getplot(const monitor_request* request, uint8_t* reply, uint8_t code);

// The eight values CMD_GETCHANNEL answers for a channel record. Any thread.
void getchannel_values(const struct channel_record& channel, int32_t values[8]);
// Back to the program-start state of the remote front end (tests).
void cmd_frontend_reset();
