// profile_store: the quality profiles (factory XML sources converted once into stored `.qpr`
// files, user profiles, the built-in "Default"), their `listado` indexes, the active profile, and
// the level-unit offsets used with the profiles' level limits.
//
// No thread of its own: loads, installs and selections come from the GUI thread and the
// remote-control thread, one at a time. A change publishes a new list whole; a replaced list and
// its profiles are freed only when the last snapshot holding them is released. The GUI thread
// reads `profile_store` directly; other threads use profile_store_snapshot() or
// profile_active_acquire().
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/quality_profile.h"

inline constexpr const char* PROFILES_DIR = "/usr/share/profiles";
inline constexpr const char* USER_PROFILES_DIR = "/usr/share/profiles/user";
inline constexpr int USER_PROFILE_FIRST_ID = 50;

// One generation of the list.
struct profile_lists {
    std::vector<std::shared_ptr<quality_profile>> entries;
    std::vector<quality_profile*> array;  // what profile_store points at
};

// The global record of the store. Written only by the store.
struct profile_store_record {
    quality_profile** profiles;
    quality_profile* active;  // the active profile, or null before the first load
    time_t changed;           // seconds of the last list change (web export)
    int32_t count;            // -1 until the first load
    int32_t active_index;     // -1 until the first load
};
extern profile_store_record profile_store;

// Offsets in hundredths of a dB by level unit (dBuV, dBmV, dBm): the base values and the working
// copy that the level verdicts and formatters read.
struct level_unit_offsets_record {
    int32_t base[3];
    int32_t working[3];
};
extern level_unit_offsets_record level_unit_offsets;

// The newest list, kept alive while the caller holds it. Any thread.
std::shared_ptr<const profile_lists> profile_store_snapshot();
// The active profile, kept alive while the caller holds it (null before the first load). Any thread.
std::shared_ptr<const quality_profile> profile_active_acquire();
// Frees the list and puts the store back to its state before the first load (reload, tests).
void profile_store_clear();

// ---- loading (GUI or remote thread) ----

// Converts the XML sources of the folder, loads its `.qpr` files into a new list and writes
// `listado`; the profile count (1 with only "Default"); 0 when the folder cannot be listed (the
// list then holds "Default").
int profiles_load_dir(const char* folder);
// Appends the `.qpr` profiles of a (user) folder and writes its `listado`; the number appended.
int profiles_add_dir(const char* folder);
// A `.qpr` file, or an XML source converted into its `.qpr` twin (the source is then removed); a
// new record, or null.
quality_profile* profile_load(const char* path);
quality_profile* profile_qpr_read(const char* path);
// Writes a `.qpr` file; bytes written, or -1. The caller makes the root file system writable.
int profile_qpr_write(const char* path, const quality_profile* profile);
// Reads a whole XML source and parses it; a new record, or null.
quality_profile* profile_file_parse(const char* path);
// Parses an XML source text; a new record, or null when it is not well formed.
quality_profile* profile_xml_parse(const std::string& text);
// A new built-in "Default" record.
quality_profile* profile_default();
// Installs or replaces the user profile with this id from "/usr/share/profiles/ID-userNN.xml";
// 1, or -1.
int profile_install_user(int id);

// ---- selection ----

quality_profile* profile_get_active();
// Index made active (an index past the list selects 0; a negative one changes nothing).
int profile_set_active(int index);
// The first profile with this id (else profile 0) becomes active; its index.
int profile_select_by_id(int id);
// The first profile whose name in the GUI language equals the text (else profile 0); its index.
int profile_select_by_name(const char* name);

// Working offsets := base offsets - 100 x offset (offset in dB). Any thread.
void level_units_apply_offset(int offset);

// The `listado` line of a profile loaded from a file of this base name, in a GUI language.
std::string profile_listado_line(const quality_profile& profile, const std::string& base_name, int lang);
