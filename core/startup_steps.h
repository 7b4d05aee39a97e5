// startup_steps: the start-up steps that join the components together: the hooks between the stores,
// the conversions, the remote service and the versions file; the configuration, profile and plan
// loads; the last channel restored at start and saved at shutdown. GUI thread, during start-up and
// shutdown.
#pragma once

#include "core/backlight.h"
#include "core/battery.h"
#include "core/beeper.h"
#include "core/config.h"
#include "core/events.h"
#include "core/factory.h"
#include "core/fpga.h"
#include "core/i2c.h"
#include "core/keypad.h"
#include "core/power.h"
#include "core/screenshot.h"
#include "core/versions.h"
#include "frontend/lnb.h"
#include "frontend/scr_store.h"
#include "frontend/silabs_api.h"
#include "remote/monitor.h"

// Attaches the look-ups and sources the components take from each other. Before the hardware start.
void startup_hooks_attach();
// Loads the stored configuration into a scratch record and keeps only its language.
void startup_config_load();
// The factory and user quality profiles.
void profiles_load();
// The factory and user channel plans.
void plans_load();
// Loads the configuration record and restores the plans, profile, channel and start screen.
void load_last_channel();
// Saves the configuration record with the channel in use (shutdown).
void save_last_channel();
// "Buscando demodulador Si2169" and whether the demodulator answers: its chip code, 0 or less when
// absent. Hardware start.
int demod_detect();
// Clears byte 19 of the factory data (the factory reset).
int factory_reset_byte_clear();
