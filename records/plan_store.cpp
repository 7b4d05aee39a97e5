// plan_store: factory and user channel plans, their files and indexes, selection and the LNB
// conversions.
//
// Every change runs under the GUI mutex (taken by the caller). Inside: g_writer (one change at a
// time, re-entered by nested changes) before g_snapshot, which guards the pointer to the newest
// lists, the current plan's holder and the current indices, so that plan_store_view_now() reads
// them whole from any thread. The store's own reads of the lists hold a snapshot for as long as
// they use it, so that no publish frees what they read.
#include "records/plan_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/channel.h"
#include "core/config.h"
#include "core/serial.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "protobuf/convert.h"
#include "records/store_files.h"

plan_store_record plan_store{};
int32_t plan_ter_index = -1;
int32_t plan_sat_index = -1;
int32_t channel_ter_index = -1;
int32_t channel_sat_index = -1;

namespace {

using entry = plan_lists::entry;

std::recursive_mutex g_writer;
std::mutex g_snapshot;
std::shared_ptr<const plan_lists> g_lists = std::make_shared<plan_lists>();
std::shared_ptr<plan_record> g_current;  // holds plan_store.current

constexpr size_t kLegacyMaxPayload = 10240;
constexpr uint32_t kKuHighBandStart = 11700000;  // kHz: classes 2 and 3 from here up

// ---- settings of the configuration record ----
config_band_code band_setting() {
    return config_seen().band == BAND_SATELLITE ? BAND_SATELLITE : BAND_TERRESTRIAL;
}
channel_pol_code filter_setting() {
    return config_seen().pol_filter;
}
bool satellite_band() {
    return band_setting() == BAND_SATELLITE;
}
bool filter_passes(const channel_record& channel) {
    return !satellite_band() || filter_setting() == POL_FILTER_ALL ||
           channel.polarisation == filter_setting();
}

std::shared_ptr<plan_record> own(plan_record* plan) {
    return std::shared_ptr<plan_record>(plan, plan_free);
}

// Copies at most n bytes of a text and terminates the destination (of n + 1 bytes at least).
void copy_bounded(char* destination, const char* source, size_t n) {
    size_t length = strnlen(source, n);
    memcpy(destination, source, length);
    destination[length] = '\0';
}

bool in_user_folder(const std::string& path) {
    std::string prefix = std::string(USER_PLANS_DIR) + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Console line of a loaded plan.
void print_plan_line(const plan_record& plan) {
    if (plan_is_satellite(plan))
        printf("   plan Sat Id:%2d %s %s %s(%d) %s\n", plan.id, plan.name, plan.orbital,
               plan_band_name(plan.band), plan.band, plan.circular ? "CIR" : "LIN");
    else
        printf("   plan Ter Id:%2d %s\n", plan.id, plan.name);
}

// ---- the lists ----

std::vector<entry>& list_of(plan_lists& lists, config_band_code band) {
    return band == BAND_SATELLITE ? lists.sat : lists.ter;
}
int32_t plan_index_of(config_band_code band) {
    return band == BAND_SATELLITE ? plan_sat_index : plan_ter_index;
}
int32_t channel_index_of(config_band_code band) {
    return band == BAND_SATELLITE ? channel_sat_index : channel_ter_index;
}

// The current indices are written under g_snapshot, so that a view reads them with the lists.
void set_plan_index(config_band_code band, int32_t index) {
    std::lock_guard<std::mutex> lock(g_snapshot);
    (band == BAND_SATELLITE ? plan_sat_index : plan_ter_index) = index;
}
void set_channel_index(config_band_code band, int32_t index) {
    std::lock_guard<std::mutex> lock(g_snapshot);
    (band == BAND_SATELLITE ? channel_sat_index : channel_ter_index) = index;
}
void set_current(std::shared_ptr<plan_record> plan) {
    std::lock_guard<std::mutex> lock(g_snapshot);
    plan_store.current = plan.get();
    g_current = std::move(plan);
}

std::shared_ptr<const plan_lists> lists_now() {
    std::lock_guard<std::mutex> lock(g_snapshot);
    return g_lists;
}

// The list of one band in the newest lists, held while the caller keeps this.
struct band_list {
    config_band_code band = band_setting();
    std::shared_ptr<const plan_lists> lists = lists_now();
    const std::vector<entry>& entries() const { return band == BAND_SATELLITE ? lists->sat : lists->ter; }
    int size() const { return static_cast<int>(entries().size()); }
    bool contains(int index) const { return index >= 0 && index < size(); }
};

// Publishes new lists: plan_store points at their arrays from now on.
void publish(std::shared_ptr<plan_lists> next) {
    next->ter_array.clear();
    next->sat_array.clear();
    for (auto& e : next->ter) next->ter_array.push_back(e.plan.get());
    for (auto& e : next->sat) next->sat_array.push_back(e.plan.get());
    std::lock_guard<std::mutex> lock(g_snapshot);
    plan_store.ter_count = static_cast<int32_t>(next->ter.size());
    plan_store.ter_plans = next->ter_array.data();
    plan_store.sat_count = static_cast<int32_t>(next->sat.size());
    plan_store.sat_plans = next->sat_array.data();
    ++plan_store.changes;
    g_lists = std::move(next);
}

std::shared_ptr<plan_lists> editable_copy() {
    return std::make_shared<plan_lists>(*lists_now());
}

// Makes plan 0 of the band current with its channel 0 (the folder loads).
void select_first_plan(const plan_lists& lists, config_band_code band) {
    const auto& list = band == BAND_SATELLITE ? lists.sat : lists.ter;
    if (list.empty()) return;
    set_plan_index(band, 0);
    set_current(list[0].plan);
    if (plan_store.current->channel_count > 0) {
        set_channel_index(band, 0);
        if (plan_store.current_channel)
            current_channel_copy(plan_store.current_channel, &plan_store.current->channels[0]);
    }
}

// The current plan of the current band by its index (null when none), held.
std::shared_ptr<plan_record> band_plan() {
    const band_list list;
    const int32_t index = plan_index_of(list.band);
    if (!list.contains(index)) return nullptr;
    return list.entries()[static_cast<size_t>(index)].plan;
}

void copy_into_current(const channel_record& channel) {
    if (plan_store.current_channel) current_channel_copy(plan_store.current_channel, &channel);
}

// ---- normalisation at load ----

uint8_t band_of_frequency(uint32_t khz) {
    if (khz >= 10700000 && khz <= 12800000) return PLAN_BAND_KU;
    if (khz >= 2950000 && khz <= 4200000) return PLAN_BAND_C;
    if (khz >= 1420000 && khz <= 2670000) return PLAN_BAND_S;
    return PLAN_BAND_OTHER;
}

void normalise_satellite_channel(plan_record& plan, channel_record& channel) {
    channel.satellite = CHANNEL_SATELLITE;
    if (plan.band == PLAN_BAND_KU) {
        const channel_pol_code old_class = channel.polarisation;
        if (channel.frequency >= kKuHighBandStart && channel.polarisation <= POL_HORIZONTAL)
            channel.polarisation = pol_high_band_twin(channel.polarisation);
        // Only the high-band classes move down: "any" (4), or a damaged class, stays as read
        // instead of turning into another class at every load.
        if (channel.frequency < kKuHighBandStart &&
            (channel.polarisation == POL_VERTICAL_HIGH || channel.polarisation == POL_HORIZONTAL_HIGH))
            channel.polarisation = pol_low_band_twin(channel.polarisation);
        if (old_class != channel.polarisation && strstr(plan.name, "Sat")) {
            printf("   CH %s %d %d ->", channel.name, channel.frequency, old_class);
            printf("%d\n", channel.polarisation);
        }
        return;
    }
    switch (channel.name[0]) {
        case 'V':
        case 'R':
            channel.polarisation = POL_VERTICAL;
            break;
        case 'H':
        case 'L':
            channel.polarisation = POL_HORIZONTAL;
            break;
        default:
            break;
    }
}

void normalise(plan_record& plan) {
    if (strcmp(plan.name, "AstraHH") == 0) plan.flags |= PLAN_FLAG_SATELLITE;
    for (uint16_t i = 0; i < plan.channel_count; ++i) {
        channel_record& channel = plan.channels[i];
        channel.kind = CHANNEL_KIND_UNCLASSIFIED;
        channel.id = i;
        if (!plan_is_satellite(plan)) {
            channel.satellite = CHANNEL_TERRESTRIAL;
            channel.polarisation = POL_ANY;
            continue;
        }
        if (i == 0 && plan.band == PLAN_BAND_UNKNOWN) plan.band = band_of_frequency(channel.frequency);
        normalise_satellite_channel(plan, channel);
    }
}

// ---- legacy files ----

// Length of the framed record at offset in bytes, or 0 when its head is short or its payload is
// above the legacy limit.
size_t legacy_record_length(const std::vector<uint8_t>& bytes, size_t offset) {
    if (bytes.size() < offset + 3) return 0;
    uint16_t payload = 0;
    ser_get_u16(&bytes[offset + 1], &payload);
    if (payload > kLegacyMaxPayload) return 0;
    return payload + kSerFrameBytes;
}

// Loads one file of a folder: the plan, or null (printed by plan_file_load).
std::shared_ptr<plan_record> load_entry(const std::string& path) {
    plan_record* plan = plan_file_load(path.c_str());
    return plan ? own(plan) : nullptr;
}

// Writes the index line and the console line of a loaded plan.
void announce(FILE* listado, const plan_record& plan, const std::string& path) {
    if (listado) fputs(plan_listado_line(plan, store_base_name(path)).c_str(), listado);
    print_plan_line(plan);
}

FILE* open_listado(const char* folder) {
    return plat_fopen(std::string(folder) + "/listado", "w");
}

// Loads a fallback plan as id 0 of an empty list.
void load_fallback(plan_lists& lists, const char* path, bool satellite) {
    auto plan = load_entry(path);
    if (!plan || plan_is_satellite(*plan) != satellite) return;
    plan->id = 0;
    print_plan_line(*plan);
    list_of(lists, satellite ? BAND_SATELLITE : BAND_TERRESTRIAL).push_back({plan, path, false});
}

}  // namespace

const char* plan_band_name(uint8_t band) {
    static const char* const names[] = {"Ku", "C", "S", "Ka"};
    return band < 4 ? names[band] : "";
}

std::shared_ptr<const plan_lists> plan_store_snapshot() {
    return lists_now();
}

plan_store_view plan_store_view_now() {
    std::lock_guard<std::mutex> lock(g_snapshot);
    plan_store_view view;
    view.lists = g_lists;
    view.current = g_current;
    view.plan_index[0] = plan_ter_index;
    view.plan_index[1] = plan_sat_index;
    view.channel_index[0] = channel_ter_index;
    view.channel_index[1] = channel_sat_index;
    return view;
}

void plan_store_clear() {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    set_current(nullptr);
    publish(std::make_shared<plan_lists>());
    std::lock_guard<std::mutex> lock(g_snapshot);
    plan_ter_index = plan_sat_index = channel_ter_index = channel_sat_index = -1;
}

void plan_free(plan_record* plan) {
    if (!plan) return;
    delete[] plan->channels;
    delete plan;
}

std::string plan_listado_line(const plan_record& plan, const std::string& base) {
    bool satellite = plan_is_satellite(plan);
    int pad = std::max(0, 17 - strlen_utf8_string(plan.name));
    char line[256];
    snprintf(line, sizeof line, "%03d %-12s %6s %-2s %s%s %3d %s\n", plan.id,
             satellite ? "SATELLITE" : "TERRESTRIAL", plan.orbital,
             satellite ? plan_band_name(plan.band) : "", plan.name, pad_spaces(pad), plan.channel_count,
             base.c_str());
    return line;
}

// ---- files ----

plan_record* channel_plan_read(const char* path) {
    std::vector<uint8_t> bytes;
    if (!store_read_file(path, bytes)) return nullptr;
    auto* plan = new plan_record{};
    if (message_to_plan(plan, bytes.data(), bytes.size()) != 1) {
        delete plan;
        return nullptr;
    }
    return plan;
}

plan_record* plan_load_legacy(const char* path) {
    std::vector<uint8_t> bytes;
    if (!store_read_file(path, bytes)) {
        perror("open plan");
        return nullptr;
    }

    size_t length = legacy_record_length(bytes, 0);
    ser_plan_header header{};
    if (length == 0 || deserialize_plan_header(bytes.data(), bytes.size(), &header) < 0) return nullptr;
    // Nothing partly read survives: the plan goes to the caller only when every record was read.
    std::unique_ptr<plan_record, void (*)(plan_record*)> plan(new plan_record{}, plan_free);
    plan->id = header.kind;
    copy_bounded(plan->name, header.name, sizeof header.name - 1);
    plan->flags = header.second & PLAN_FLAG_SATELLITE;
    plan->band = PLAN_BAND_UNKNOWN;
    plan->channel_count = header.count;
    plan->channels = new channel_record[header.count]();

    size_t offset = length;
    for (uint16_t i = 0; i < header.count; ++i) {
        size_t record = legacy_record_length(bytes, offset);
        if (record == 0 || offset + record > bytes.size()) return nullptr;  // short or damaged
        if (deserialize_channel(&bytes[offset], bytes.size() - offset, &plan->channels[i]) < 0) {
            printf("Error al deserializar canal %d\n", i);
            return nullptr;
        }
        offset += record;
    }
    return plan.release();
}

plan_record* plan_file_load(const char* path) {
    plan_record* plan = channel_plan_read(path);
    if (!plan) {
        plan = plan_load_legacy(path);
        if (!plan) {
            printf("Error al deserializar %s\n", path);
            return nullptr;
        }
        mount_rootfs_rw();
        printf("Machaco %s\n", path);
        channel_plan_save(path, plan, strstr(path, "/user/") != nullptr);
        mount_rootfs_ro();
    }
    normalise(*plan);
    plan_class_counts(plan);
    return plan;
}

int channel_plan_save(const char* path, const plan_record* plan, bool userplan) {
    if (plat_check_writable(path) != 0) return -1;
    printf("Salvando plan %s 0x%02x\n", plan->name, plan->flags);
    std::vector<uint8_t> bytes;
    int size = plan_to_buffer(*plan, userplan, bytes);
    printf("Serializo %s %d con %d bytes\n", plan->name, plan->id, size);
    return store_write_file(path, bytes);
}

// ---- folder loads ----

int plans_load_dir(const char* folder, channel_record* current) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    plan_store.current_channel = current;
    std::vector<std::string> paths;
    bool listed = store_list_or_report(folder, ".dat", paths);

    auto next = std::make_shared<plan_lists>();
    mount_rootfs_rw();
    FILE* listado = listed ? open_listado(folder) : nullptr;
    for (const auto& path : paths) {
        auto plan = load_entry(path);
        if (!plan) continue;
        bool satellite = plan_is_satellite(*plan);
        auto& list = list_of(*next, satellite ? BAND_SATELLITE : BAND_TERRESTRIAL);
        plan->id = static_cast<uint8_t>(list.size());
        if (!satellite) plan->flags &= ~PLAN_FLAG_SATELLITE;
        list.push_back({plan, path, false});
        announce(listado, *plan, path);
    }
    // Without a plan of a kind the meter still has one to tune; also when the folder is missing.
    if (next->ter.empty()) load_fallback(*next, PLAN_FALLBACK_TER, false);
    if (next->sat.empty()) load_fallback(*next, PLAN_FALLBACK_SAT, true);

    set_current(nullptr);
    select_first_plan(*next, band_setting());
    int total = static_cast<int>(next->ter.size() + next->sat.size());
    publish(next);
    if (listado) fclose(listado);
    mount_rootfs_ro();
    plan_store.changed = store_now_seconds();
    return listed ? total : 0;
}

int user_plans_load_dir(const char* folder) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    std::vector<std::string> paths;
    if (!store_list_or_report(folder, ".dat", paths)) return 0;

    auto next = editable_copy();
    mount_rootfs_rw();
    FILE* listado = open_listado(folder);
    int added[2] = {0, 0};
    for (const auto& path : paths) {
        plan_record* loaded = plan_file_load(path.c_str());
        if (!loaded) {
            printf("Bad data in file %s\n", path.c_str());
            continue;
        }
        auto plan = own(loaded);
        config_band_code band = plan_is_satellite(*plan) ? BAND_SATELLITE : BAND_TERRESTRIAL;
        plan->id = static_cast<uint8_t>(USER_PLAN_FIRST_ID + added[band]++);
        if (band == BAND_TERRESTRIAL) plan->flags &= ~PLAN_FLAG_SATELLITE;
        list_of(*next, band).push_back({plan, path, true});
        announce(listado, *plan, path);
    }
    if (added[band_setting()] > 0) select_first_plan(*next, band_setting());
    publish(next);
    if (listado) fclose(listado);
    mount_rootfs_ro();
    plan_store.changed = store_now_seconds();
    return added[0] + added[1];
}

// ---- changes of the lists ----

namespace {
// A plan goes only into the list of its own kind: a satellite plan (kHz) in the terrestrial list
// would be tuned as Hz.
bool fits_list(const plan_record& plan, config_band_code band) {
    if ((plan_is_satellite(plan) ? BAND_SATELLITE : BAND_TERRESTRIAL) == band) return true;
    printf("Plan %s de otra banda\n", plan.name);
    return false;
}
}  // namespace

bool plan_fits_band(const plan_record& plan) {
    return fits_list(plan, band_setting());
}

int plan_append(const char* path) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    plan_record* loaded = plan_file_load(path);
    if (!loaded) return -1;
    auto plan = own(loaded);
    config_band_code band = band_setting();
    if (!fits_list(*plan, band)) return -1;
    auto next = editable_copy();
    list_of(*next, band).push_back({plan, path, in_user_folder(path)});
    int total = static_cast<int>(next->ter.size() + next->sat.size());
    publish(next);
    plan_store.changed = store_now_seconds();
    return total;
}

int plan_add_or_replace(const char* path, int id) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    const band_list list;
    const config_band_code band = list.band;
    const auto& entries = list.entries();
    auto found =
        std::find_if(entries.begin(), entries.end(), [&](const entry& e) { return e.plan->id == id; });
    if (found == entries.end()) {
        if (plan_append(path) < 0) return -1;
        return band_list{}.size() - 1;
    }
    int k = static_cast<int>(found - entries.begin());
    plan_record* loaded = plan_file_load(path);
    if (!loaded) return -1;
    auto plan = own(loaded);
    if (!fits_list(*plan, band)) return -1;
    auto next = editable_copy();
    list_of(*next, band)[k] = {plan, path, in_user_folder(path)};
    bool was_current = k == plan_index_of(band);
    publish(next);
    if (was_current) {
        set_current(plan);
        if (plan_store.current_channel) channel_find_by_freq(plan_store.current_channel->frequency);
    }
    plan_store.changed = store_now_seconds();
    return k;
}

int custom_plan_create(int index) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    const band_list list;
    if (!list.contains(index)) return -1;
    const plan_record& source = *list.entries()[static_cast<size_t>(index)].plan;
    char path[128];
    int slot = 0;
    for (; slot < CUSTOM_PLAN_SLOTS; ++slot) {
        snprintf(path, sizeof path, "%s/%02d-CUSTOM%02d.dat", USER_PLANS_DIR, slot, slot);
        struct stat st {};
        if (plat_stat(path, &st) != 0) break;
    }
    if (slot == CUSTOM_PLAN_SLOTS) return -1;

    plan_record copy{};
    copy.id = static_cast<uint8_t>(USER_PLAN_FIRST_ID + slot);
    snprintf(copy.name, sizeof copy.name, "CUSTOM%02d", slot);
    copy.channel_count = source.channel_count;
    copy.flags = source.flags;
    // The copy keeps the satellite's position, band and polarisation kind, so that it is tuned
    // and filtered as its source.
    memcpy(copy.orbital, source.orbital, sizeof copy.orbital);
    copy.band = source.band;
    copy.circular = source.circular;
    std::vector<channel_record> channels(source.channel_count);
    for (uint16_t i = 0; i < source.channel_count; ++i) {
        current_channel_copy(&channels[i], &source.channels[i]);
        snprintf(channels[i].plan_name, sizeof channels[i].plan_name, "CUSTOM%02d", slot);
    }
    copy.channels = channels.data();
    int count = source.channel_count;
    mount_rootfs_rw();
    int saved = channel_plan_save(path, &copy, true);
    mount_rootfs_ro();
    if (saved < 0 || plan_append(path) < 0) return -1;
    return count;
}

int channel_plan_del(int index) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    const band_list list;
    const config_band_code band = list.band;
    if (!list.contains(index)) return -1;
    printf("channel_plan_del %d\n", index);
    const entry victim = list.entries()[static_cast<size_t>(index)];
    // Only a plan loaded from the user folder is deleted; a factory plan keeps its file.
    if (victim.plan->id < USER_PLAN_FIRST_ID || !victim.user) {
        printf("Not user id %d\n", victim.plan->id);
        return -1;
    }
    auto next = editable_copy();
    auto& edited = list_of(*next, band);
    edited.erase(edited.begin() + index);
    const int32_t current_index = plan_index_of(band);
    const bool was_current = current_index == index;
    if (current_index > index) set_plan_index(band, current_index - 1);
    publish(next);
    if (was_current) {
        // The neighbour that took its place (or the last plan) becomes current.
        if (band_list{}.size() == 0) {
            set_current(nullptr);
            set_plan_index(band, -1);
        } else {
            plan_set_current(index);
        }
    }
    mount_rootfs_rw();
    printf("Borra fichero %s\n", victim.path.c_str());
    plat_unlink(victim.path);
    mount_rootfs_ro();
    plan_store.changed = store_now_seconds();
    return 1;
}

// ---- numbers of the user folder ----

namespace {

// The base name cut at its first '.'.
std::string stem(const std::string& path) {
    std::string name = store_base_name(path);
    return name.substr(0, name.find('.'));
}

}  // namespace

int user_plan_next_number() {
    std::vector<std::string> paths;
    if (store_list_files(USER_PLANS_DIR, ".dat", paths) != listing::ok) return 0;
    int k = 0;
    for (const auto& path : paths) {
        int number = 0;
        char rest[256];
        // Files not named "NN-NAME" (copies made by hand) hold no number and are passed over.
        if (sscanf(stem(path).c_str(), "%d-%255s", &number, rest) != 2) continue;
        if (number != k) return k;
        ++k;
    }
    return k;
}

int custom_plan_first_free() {
    std::vector<std::string> paths;
    if (store_list_files(USER_PLANS_DIR, ".dat", paths) != listing::ok) return 0;
    bool used[CUSTOM_PLAN_SLOTS] = {};
    for (const auto& path : paths) {
        int number = 0, slot = 0, consumed = 0;
        std::string name = stem(path);
        if (sscanf(name.c_str(), "%d-CUSTOM%2d%n", &number, &slot, &consumed) == 2 &&
            consumed == static_cast<int>(name.size()) && slot >= 0 && slot < CUSTOM_PLAN_SLOTS)
            used[slot] = true;
    }
    for (int slot = 0; slot < CUSTOM_PLAN_SLOTS; ++slot)
        if (!used[slot]) return slot;
    return 0;
}

int user_plan_count() {
    std::vector<std::string> paths;
    if (store_list_files(USER_PLANS_DIR, ".dat", paths) != listing::ok) return 0;
    return static_cast<int>(paths.size());
}

// ---- look-up and selection ----

plan_record* plan_find_by_id(int id) {
    for (const auto& e : band_list{}.entries())
        if (e.plan->id == id) return e.plan.get();
    return nullptr;
}

plan_record* plan_find_by_name(const char* name) {
    for (const auto& e : band_list{}.entries())
        if (strcmp(e.plan->name, name) == 0) return e.plan.get();
    return nullptr;
}

int plan_index_by_name(const char* name, int band) {
    if (band != code_value(BAND_TERRESTRIAL) && band != code_value(BAND_SATELLITE)) return -1;
    const band_list list{code_from<config_band_code>(band)};
    for (int i = 0; i < list.size(); ++i)
        if (strcmp(list.entries()[static_cast<size_t>(i)].plan->name, name) == 0) return i;
    return -1;
}

int plan_index_by_id(config_band_code band, int id) {
    band = band == BAND_TERRESTRIAL ? BAND_TERRESTRIAL : BAND_SATELLITE;
    const band_list list{band};
    int index = list.size() - 1;
    for (int i = 0; i < list.size(); ++i) {
        if (list.entries()[static_cast<size_t>(i)].plan->id == id) {
            index = i;
            break;
        }
    }
    set_plan_index(band, index);
    printf("change plan %s by id %d -> index %d\n", band == BAND_TERRESTRIAL ? "TER" : "SAT", id, index);
    return index;
}

int plan_set_current(int index) {
    const band_list list;
    const config_band_code band = list.band;
    if (list.size() == 0) return plan_index_of(band);
    int count = list.size();
    int chosen = index >= count ? count - 1 : (index < 0 ? 0 : index);
    set_plan_index(band, chosen);
    set_current(list.entries()[static_cast<size_t>(chosen)].plan);
    set_channel_index(band, 0);
    if (plan_store.current->channel_count > 0) copy_into_current(plan_store.current->channels[0]);
    if (band == BAND_TERRESTRIAL) printf("Set PLAN %d -> %d/%d\n", index, chosen, count);
    return chosen;
}

int channel_set_current(int index) {
    config_band_code band = band_setting();
    const std::shared_ptr<plan_record> plan = band_plan();
    if (!plan || plan->channel_count == 0) return channel_index_of(band);
    int count = plan->channel_count;
    int chosen = index >= count ? count - 1 : (index < 0 ? 0 : index);
    set_channel_index(band, chosen);
    copy_into_current(plan->channels[chosen]);
    return chosen;
}

int current_plan_size() {
    const std::shared_ptr<plan_record> plan = band_plan();
    return plan ? plan->channel_count : 0;
}

namespace {

// Upper edge of a channel in its own unit (Hz terrestrial, kHz satellite).
uint64_t upper_edge(const channel_record& channel, bool satellite) {
    return satellite ? uint64_t{channel.frequency} + channel.bandwidth / 2000
                     : uint64_t{channel.frequency} + channel.bandwidth / 2;
}

// Index of the channel that a frequency selects; with_filter applies the satellite rules.
int index_for_frequency(const plan_record& plan, uint32_t frequency, bool with_filter) {
    bool satellite = satellite_band();
    int last = plan.channel_count - 1;
    for (int i = 0; i <= last; ++i) {
        const channel_record& channel = plan.channels[i];
        if (frequency >= upper_edge(channel, satellite)) continue;
        if (!satellite || !with_filter) return i;
        if (filter_setting() != POL_FILTER_ALL && channel.polarisation != filter_setting()) continue;
        // A later channel that starts at or below the frequency is the better pick.
        if (i < last && frequency >= plan.channels[i + 1].frequency) continue;
        return i;
    }
    return last;
}

}  // namespace

int channel_find_by_freq(uint32_t frequency) {
    config_band_code band = band_setting();
    const std::shared_ptr<plan_record> plan = band_plan();
    if (!plan || plan->channel_count == 0) return channel_index_of(band);
    int index = index_for_frequency(*plan, frequency, true);
    set_channel_index(band, index);
    copy_into_current(plan->channels[index]);
    return index;
}

int channel_index_by_freq(uint32_t frequency) {
    config_band_code band = band_setting();
    const std::shared_ptr<plan_record> plan = band_plan();
    if (!plan || plan->channel_count == 0) return channel_index_of(band);
    int index = index_for_frequency(*plan, frequency, false);
    set_channel_index(band, index);
    return index;
}

void current_channel_copy(channel_record* destination, const channel_record* source) {
    if (destination == source) return;
    // Another channel has no measurements until they are taken: the ones held are the channel's before.
    if (destination->frequency != source->frequency || destination->satellite != source->satellite ||
        (source->satellite == CHANNEL_SATELLITE && destination->polarisation != source->polarisation))
        channel_mark_unmeasured(*destination);
    destination->id = source->id;
    destination->frequency = source->frequency;
    destination->bandwidth = source->bandwidth;
    destination->satellite = source->satellite;
    destination->polarisation = source->polarisation;
    destination->video_offset = source->video_offset;
    copy_bounded(destination->name, source->name, 10);
    copy_bounded(destination->plan_name, source->plan_name, 27);
}

int plan_channel_count(const plan_record* plan) {
    if (!satellite_band() || filter_setting() == POL_FILTER_ALL) return plan->channel_count;
    return static_cast<int>(std::count_if(plan->channels, plan->channels + plan->channel_count,
                                          [](const channel_record& c) { return filter_passes(c); }));
}

int plan_channel_count_current() {
    const std::shared_ptr<plan_record> plan = band_plan();
    return plan ? plan_channel_count(plan.get()) : 0;
}

int plan_count_by_class(const plan_record* plan, channel_pol_code polarisation_class) {
    if (plan->band != PLAN_BAND_KU && polarisation_class > POL_HORIZONTAL)
        polarisation_class = POL_FILTER_ALL;
    if (polarisation_class == POL_FILTER_ALL) return plan->channel_count;
    return static_cast<int>(
        std::count_if(plan->channels, plan->channels + plan->channel_count,
                      [&](const channel_record& c) { return c.polarisation == polarisation_class; }));
}

void plan_class_counts(plan_record* plan) {
    plan->class_count = 0;
    memset(plan->class_counts, 0, sizeof plan->class_counts);
    if (!plan_is_satellite(*plan)) return;
    int classes = plan->circular == 0 && plan->band == PLAN_BAND_KU ? 4 : 2;
    for (int k = 0; k < classes; ++k) {
        plan->class_counts[k] =
            static_cast<uint8_t>(std::min(255, plan_count_by_class(plan, code_from<channel_pol_code>(k))));
        if (plan->class_counts[k] != 0) ++plan->class_count;
    }
}

channel_record* plan_channel_at(channel_record* channels, int n, int count) {
    if (n < 0) return nullptr;
    if (!satellite_band() || filter_setting() == POL_FILTER_ALL) return n < count ? &channels[n] : nullptr;
    for (int i = 0; i < count; ++i)
        if (filter_passes(channels[i]) && n-- == 0) return &channels[i];
    return nullptr;
}

uint32_t plan_min_freq(const plan_record* plan) {
    if (plan->channel_count == 0) return 0xFFFFFFFF;
    if (!satellite_band()) return plan->channels[0].frequency;
    uint32_t lowest = 0xFFFFFFFF;
    for (uint16_t i = 0; i < plan->channel_count; ++i)
        if (filter_passes(plan->channels[i])) lowest = std::min(lowest, plan->channels[i].frequency);
    return lowest;
}

uint32_t plan_max_freq(const plan_record* plan) {
    if (plan->channel_count == 0) return 0;
    if (!satellite_band()) return plan->channels[plan->channel_count - 1].frequency;
    uint32_t highest = 0;
    for (uint16_t i = 0; i < plan->channel_count; ++i)
        if (filter_passes(plan->channels[i])) highest = std::max(highest, plan->channels[i].frequency);
    return highest;
}

void channel_reset_measures(channel_record* c) {
    channel_live_clear(*c, CHANNEL_CLEAR_PLAN);
}

void plan_reset_measures(plan_record* plan) {
    for (uint16_t i = 0; i < plan->channel_count; ++i) channel_reset_measures(&plan->channels[i]);
}

int measure_reset(channel_record* c) {
    channel_live_clear(*c, CHANNEL_CLEAR_MEASURE);
    return 1;
}

// ---- hooks of the configuration store ----

int plan_store_count(int band) {
    return band == code_value(BAND_SATELLITE) ? plan_store.sat_count : plan_store.ter_count;
}
int plan_store_index_by_name(int band, const char* name) {
    return plan_index_by_name(name, band);
}
