// settings_applier: turns the changes that screens, dialogs and remote commands store into the
// configuration record into effects: quality profile, band and plan, LNB type and local oscillator,
// polarisation filter, language, units, LNB supply, DiSEqC, SCR, volume, analog standard and audio
// carrier, antenna aiming. Each setting is compared with the value applied last and acted on only
// when it differs.
//
// No lock of its own: the GUI thread runs it under the GUI mutex; the remote handlers and the
// spectrum thread call it from theirs. The LNB and SCR calls take lnb_mutex inside.
#pragma once

// Applies what changed since the last call. The first call only notes the language, band and plans
// (and sets the texts); the second applies every other setting once.
void apply_settings();
// Forgets every applied value, as at program start (tests).
void settings_applier_reset();
