// zone_language: the zone and language set-up of the first start. A thread writes the zone and the
// language into the factory data and installs the zone's plans; the GUI thread, which waits for
// it, then reloads the plan lists (the thread touches no GUI state). The pending language that the
// settings applier makes the configured one (app/settings_applier.h).
#pragma once

// The language chosen in the first-start window, -1 when none. GUI thread.
extern int settings_pending_language;
// Stores the pending language. GUI thread.
void settings_set_pending_language(int language);

// Makes the language the configured one and starts the zone thread; 0, or -1 when a set-up still
// runs or the thread could not be made. GUI thread.
int zone_language_change(int zone, int language);
// 1 while the zone thread runs; once it ended, joins it, reloads the plan lists and returns 0.
// GUI thread.
int zone_language_busy();
