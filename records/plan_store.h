// plan_store: the channel plans of the meter (factory and user, terrestrial and satellite), their
// files and `listado` indexes, the current plan and channel.
//
// The store has no thread of its own; it runs on its caller's thread. Every change of the lists or
// of the selection (loads, append, replace, custom copies, delete, the current plan and channel)
// runs under the GUI mutex: on the GUI thread, or on a thread that took it (remote handlers, the
// spectrum thread's tuning). A change builds new lists and publishes them whole: the arrays of
// `plan_store` are those of the newest lists, and a replaced list (and every plan in it) is freed
// only when the last holder lets it go. A thread that holds the GUI mutex reads `plan_store` and the
// current indices directly; any other thread reads plan_store_view_now() and keeps what it reads
// alive by holding the view.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/plan_record.h"

struct channel_record;

// Device paths of the plan folders and the fallback plans.
inline constexpr const char* PLANS_DIR = "/usr/share/plans";
inline constexpr const char* USER_PLANS_DIR = "/usr/share/plans/user";
inline constexpr const char* PLAN_FALLBACK_TER = "/usr/share/plans/repos/Terrestrial/01-CCIR.dat";
inline constexpr const char* PLAN_FALLBACK_SAT = "/usr/share/plans/repos/Europe/E019-Astra19.dat";
// At most this many custom copies (numbers 00 to 19).
inline constexpr int CUSTOM_PLAN_SLOTS = 20;
// Plan ids from this one up are user plans.
inline constexpr int USER_PLAN_FIRST_ID = 50;

// Band names by band index (0 Ku, 1 C, 2 S, 3 Ka); "" for 4 and 255.
const char* plan_band_name(uint8_t band);

// One generation of both lists. The plans are shared with later generations that keep them.
struct plan_lists {
    struct entry {
        std::shared_ptr<plan_record> plan;
        std::string path;  // the device path the plan was loaded from
        bool user;         // loaded from the user folder
    };
    std::vector<entry> ter, sat;
    std::vector<plan_record*> ter_array, sat_array;  // what plan_store points at
};

// The global record of the store. Written only by the store, under the GUI mutex.
struct plan_store_record {
    int32_t sat_count;
    plan_record** sat_plans;
    int32_t ter_count;
    plan_record** ter_plans;
    time_t changed;                   // seconds of the last change of either list (web export)
    plan_record* current;             // the current plan, inside one of the arrays, or null
    channel_record* current_channel;  // given at load time
    uint32_t changes;                 // counts the changes of either list (two may share a second)
};
extern plan_store_record plan_store;

// The current indices; -1 until the first load. The band setting of the configuration decides
// which pair is in use.
extern int32_t plan_ter_index;
extern int32_t plan_sat_index;
extern int32_t channel_ter_index;
extern int32_t channel_sat_index;

// The newest lists, kept alive as long as the caller holds them. Any thread.
std::shared_ptr<const plan_lists> plan_store_snapshot();

// The store as one moment saw it: the lists, the current plan (null when none; it lies in the
// lists) and the current indices by band (0 terrestrial, 1 satellite). Everything stays valid while
// the view is held.
struct plan_store_view {
    std::shared_ptr<const plan_lists> lists;
    std::shared_ptr<plan_record> current;
    int32_t plan_index[2] = {-1, -1};
    int32_t channel_index[2] = {-1, -1};
};
// The store now, for a thread that does not hold the GUI mutex. Any thread.
plan_store_view plan_store_view_now();
// Frees both lists and clears the counts and indices (reload, tests). GUI thread.
void plan_store_clear();

// ---- loading and saving (GUI or remote thread) ----

// Loads the factory folder, replacing both lists; the number of plans loaded (both kinds,
// fallbacks included); 0 when the folder cannot be listed.
int plans_load_dir(const char* folder, channel_record* current);
// Appends the plans of the user folder; the number appended.
int user_plans_load_dir(const char* folder);
// A new normalised plan from a plan file or a legacy file (rewritten as a plan file), or null.
plan_record* plan_file_load(const char* path);
// A plan from a plan file, or null.
plan_record* channel_plan_read(const char* path);
// A plan from a legacy framed file, or null.
plan_record* plan_load_legacy(const char* path);
// Writes the plan file (all channels, no measures); bytes written, or -1. The caller makes the
// root file system writable around the call.
int channel_plan_save(const char* path, const plan_record* plan, bool userplan);
// True when the plan is of the kind of the current band's list, the one it would join; else prints
// that it is of the other band.
bool plan_fits_band(const plan_record& plan);
// Loads a file and appends it to the list of the current band; the new total of both lists, or
// -1 (also for a plan of the other kind).
int plan_append(const char* path);
// Replaces the plan with this id in the list of the current band, or appends the file; the list
// index of the plan, or -1.
int plan_add_or_replace(const char* path, int id);
// Makes a custom copy "CUSTOMnn" of a plan of the current band; its channel count, or -1.
int custom_plan_create(int index);
// Deletes a user plan of the current band and its own file; 1, or -1.
int channel_plan_del(int index);
// Numbers for the save-plan window: the first free number, the first free custom slot and the
// number of user plan files.
int user_plan_next_number();
int custom_plan_first_free();
int user_plan_count();
// Frees the channel array and the record.
void plan_free(plan_record* plan);

// ---- look-up and selection (the list of the current band unless a band is passed) ----

plan_record* plan_find_by_id(int id);
plan_record* plan_find_by_name(const char* name);
// Index of the plan of this name in the band's list (0 terrestrial, 1 satellite), or -1.
int plan_index_by_name(const char* name, int band);
// Index of the plan with this id in the band's list (count - 1 when none), stored as that band's
// current plan index.
int plan_index_by_id(config_band_code band, int id);
// Selects a plan (clamped) and its channel 0; the index selected.
int plan_set_current(int index);
// Selects a channel of the current plan (clamped); the index selected.
int channel_set_current(int index);
// The channels of the current plan of the band in use, which channel_set_current indexes (0 when
// there is none).
int current_plan_size();
// Selects the channel nearest a frequency and copies it into the current channel; its index.
int channel_find_by_freq(uint32_t frequency);
// As channel_find_by_freq without the polarisation filter; stores the index, copies nothing.
int channel_index_by_freq(uint32_t frequency);
// Copies the identity fields of a channel.
void current_channel_copy(channel_record* destination, const channel_record* source);

int plan_channel_count_current();
int plan_channel_count(const plan_record* plan);
int plan_count_by_class(const plan_record* plan, channel_pol_code polarisation_class);
void plan_class_counts(plan_record* plan);
// The n-th channel of an array that passes the polarisation filter, or null.
channel_record* plan_channel_at(channel_record* channels, int n, int count);
uint32_t plan_min_freq(const plan_record* plan);
uint32_t plan_max_freq(const plan_record* plan);
// Clears the kind, level, C/N, MER, lock and analog levels of a channel (symbol rate and
// constellation unknown); plan_reset_measures does it for every channel of a plan.
void channel_reset_measures(channel_record* channel);
void plan_reset_measures(plan_record* plan);
// Clears the measurement fields of a channel; 1.
int measure_reset(channel_record* channel);

// The `listado` line of a plan loaded from a file of this base name.
std::string plan_listado_line(const plan_record& plan, const std::string& base_name);

// The look-ups of the configuration store's region presets (config_store_hooks): plans in the list
// of band 0 or 1, and the list index of a plan name (-1 when none). GUI thread.
int plan_store_count(int band);
int plan_store_index_by_name(int band, const char* name);
