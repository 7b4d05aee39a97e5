// scr_store: the SCR multiswitch definitions: the built-in "Default" entry and one entry per
// definition file in /usr/share/scr/, with the `listado` index written beside them.
//
// The list is built on the main thread at start-up (scr_init) and rebuilt by scr_reload, which must
// run with the GUI mutex held (the GUI, the measurement and spectrum code read the list). A rebuild
// replaces the arrays as a whole; the previous list is kept alive until the next rebuild, so that a
// reader that took a pointer just before still reads valid records.
#pragma once

#include <string>

#include "core/scr_record.h"

// The list: entry 0 is the built-in "Default", then the accepted files in name order.
extern scr_multiswitch** scr_list;
extern int scr_count;
// The selected definition (entry 0 after every scan).
extern scr_multiswitch* scr_current;
// The entries' names: the option texts of the multiswitch list.
extern const char** scr_names;

// What a reload needs from the GUI and the settings applier. A null member does nothing.
struct scr_store_hooks {
    void (*release_focus)();   // focus to the root unless the home screen has it
    void (*ub_relabel)();      // relabels the user-band list
    void (*apply_settings)();  // the settings applier
};
// Attaches the hooks (copied; {} detaches them). Start-up.
void scr_set_store_hooks(const scr_store_hooks& hooks);

// The directory of the definition files.
constexpr const char* SCR_DIRECTORY = "/usr/share/scr/";

// A new built-in record: id 0, "Default", EN50494 with its eight bands.
scr_multiswitch scr_default_multiswitch();
// Fills scr_current with the built-in bands of a standard (0 EN50494, 1 EN50607; others keep it);
// the user band in use is forgotten.
void scr_load_defaults(int standard);
// scr_load_defaults when scr_current is the built-in entry. Settings applier.
void scr_defaults_if_empty(int standard);
// The position of the first entry with that id / exactly that name; 0 when none. Any thread.
int scr_find_by_id(int id);
int scr_find_by_name(const char* name);
// Reads one definition file into *out: 1, or 0 when it cannot be read or is not a definition.
int scr_multiswitch_load(const char* path, scr_multiswitch* out);
// Builds the list from a directory (a device path) and writes its `listado`: scr_count, or 0 when
// the directory cannot be listed (the previous list stays). Main thread or under the GUI mutex.
int scr_multiswitch_scan(const char* directory);
// The `listado` line of an entry at a position, read from a file of that base name.
std::string scr_listado_line(int position, const scr_multiswitch& m, const std::string& base_name);
// Start-up: SCR off, the list from /usr/share/scr/, the multiswitch setting kept in range, and the
// default bands of the SCR standard setting. Before the screens and the stored configuration.
void scr_init();
// Rebuilds the list (remote reload request), keeping the selected definition by name. Under the GUI
// mutex.
void scr_reload();
