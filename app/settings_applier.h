// settings_applier: turns the changes that screens, dialogs and remote commands store into the
// configuration record into effects: quality profile, band and plan, LNB type and local oscillator,
// polarisation filter, language, units, level offset range, LNB supply, DiSEqC, SCR, volume, analog
// standard and audio carrier, antenna aiming, and what a measured window calls for (its band, the
// Satellite Test's slots within its plan). Each setting is compared with the value applied last and
// acted on only when it differs; a setting's row (core/config_settings.h) says whether it takes
// effect here. Also the reloads of the plan and profile folders.
//
// Lock order: the GUI mutex, then (inside the drivers) lnb_mutex. The applier runs only under the
// GUI mutex, so that two threads never act on one change twice and no thread relabels a control
// while the GUI thread draws it: the GUI thread calls apply_settings in its pass (holding the
// mutex, as the remote handlers do), every other thread calls apply_settings_from_thread or, the
// spectrum thread, apply_settings_for_window, which take it. No caller may hold lnb_mutex or an
// object's lock.
#pragma once

// Applies what changed since the last call. The first call only notes the language, band and plans
// (and sets the texts); the second applies every other setting once. GUI thread with the GUI mutex
// held, or start-up before the worker threads.
void apply_settings();
// The start's application: the first call's notes and the second call's application of every
// other setting, one after the other, against the state the program started with. Start-up, before
// the worker threads: a remote command or the spectrum thread that changed the record first would
// otherwise be applied together with the start's settings (a satellite band with its supply on
// would then carry the start's DiSEqC Off command onto the cable).
void apply_settings_at_start();
// apply_settings for a thread that holds no lock: under the GUI mutex, a measurement thread's own
// copy of the configuration renewed around it.
void apply_settings_from_thread();
// The settings the window a measurement pass is for calls for, set and applied under the GUI mutex
// before the pass reads the configuration: the Echoes screen leaves the satellite band, the
// Satellite Test enters it, and a slot of the Satellite Test past the satellite plan's end names the
// plan's last channel from then on. Spectrum thread, holding no lock.
void apply_settings_for_window(int window);
// Forgets every applied value, as at program start (tests).
void settings_applier_reset();

// Re-reads the profile folders, keeping the active profile by its name, and applies the settings.
// Under the GUI mutex (remote reload request).
void profiles_reload();
// Re-reads the plan folders, keeping both plans by name and the tuned frequency, and applies the
// settings. Under the GUI mutex (remote reload request).
void plans_reload();
