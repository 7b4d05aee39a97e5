// startup_steps: the start-up steps that join the components together: the hooks between the stores,
// the conversions, the remote service and the versions file; the configuration, profile and plan
// loads; the last channel restored at start and saved at shutdown. GUI thread, during start-up and
// shutdown.
#pragma once

#include <cstddef>

struct config_record;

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
// Stores the plans, channel, profile and start screen in use into a configuration record (what
// save_last_channel saves). Any thread that holds the GUI mutex.
void store_last_channel(config_record* record);

// The FPGA version byte, -1 while the FPGA is not open. Any thread.
int fpga_version_source();
// The power microcontroller's firmware version text (read on the first call). GUI or remote thread.
const char* power_fw_version();
// Copies a plan name into a plan name field of the configuration (15 characters, never a split
// character). Any thread.
void plan_name_keep(char* field, size_t size, const char* name);
