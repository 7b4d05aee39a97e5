// startup_steps: the start-up steps that join the components together: the hooks between the stores,
// the conversions, the remote service and the versions file; the configuration, profile and plan
// loads; the last channel restored at start and saved at shutdown. GUI thread, during start-up and
// shutdown.
#pragma once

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
