// measure_link: the composition root's side of the measurement threads' links: which window has the
// focus (remote mode's screen while the screens are not built, the launcher otherwise), the hooks
// of the screens and the settings applier, and the views the web export reads.
#pragma once

// Attaches the measurement engine's hooks and the web export's measurement views. Start-up, before
// the worker threads start.
void measure_link_attach();
// The focused window as the measurement threads tell windows apart (a measure_window). Any thread.
int measure_focused_window();
