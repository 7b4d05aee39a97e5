// control_refresh: what the settings applier, the reloads and the SCR store refresh in the shared
// controls when the lists or the band behind them change: the plan and profile option texts and
// the band- and SCR-dependent labels, with the settings those lists and labels keep in range.
//
// GUI thread under the GUI mutex (or start-up).
#pragma once

// The "Quality profiles" names in the configured language for its list; the profile setting is
// kept inside the list.
void profile_list_refresh();
// The plan settings of both bands kept inside their lists (the "Ter. Plan" and "Sat. Plan" texts
// follow the lists).
void plan_list_refresh();
// The labels that follow the band and the SCR multiswitch; a multiswitch of a fixed command set
// sets the SCR standard to its own. Marks the focus dirty.
void scr_ub_relabel();
