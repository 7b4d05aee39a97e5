// SCR multiswitch store: the definition list, its files and the `listado` index.
#include "frontend/scr_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/utils.h"
#include "frontend/scr.h"
#include "platform/platform.h"
#include "protobuf/convert.h"

scr_multiswitch** scr_list = nullptr;
int scr_count = 0;
scr_multiswitch* scr_current = nullptr;
const char** scr_names = nullptr;

namespace {

constexpr uint32_t kEn50494Bands[8] = {1284, 1400, 1516, 1632, 1748, 1864, 1980, 2096};
constexpr uint32_t kEn50607Bands[32] = {1210, 1420, 1680, 2040, 1005, 1050, 1095, 1140, 1260, 1305, 1350,
                                        1475, 1520, 1565, 1610, 1725, 1770, 1815, 1860, 1905, 1950, 1995,
                                        2085, 2130, 0,    0,    0,    0,    0,    0,    0,    0};
constexpr int kListadoNameColumns = 16;

// One built list: the records, the pointer array and the name array that the globals expose.
struct scr_store_list {
    std::vector<std::unique_ptr<scr_multiswitch>> records;
    std::vector<scr_multiswitch*> pointers;
    std::vector<const char*> names;
};

// The list the globals point into, and the one before it, kept for readers that took a pointer
// just before a rebuild.
std::unique_ptr<scr_store_list> g_list;
std::unique_ptr<scr_store_list> g_previous;
scr_store_hooks g_hooks{};

void publish(std::unique_ptr<scr_store_list> list) {
    for (auto& record : list->records) {
        list->pointers.push_back(record.get());
        list->names.push_back(record->name);
    }
    scr_list = list->pointers.data();
    scr_names = list->names.data();
    scr_current = list->pointers.front();
    scr_count = static_cast<int>(list->pointers.size());
    g_previous = std::move(g_list);
    g_list = std::move(list);
}

// The names of the definition files of a directory, sorted; false when it cannot be listed. A
// missing directory is an empty listing.
bool list_definition_files(const std::string& directory, std::vector<std::string>* names) {
    std::vector<std::string> all;
    const int listed = dir_names(directory.c_str(), all);
    if (listed < 0) perror("readdir");
    if (listed != 1) return listed == 0 && errno == ENOENT;
    for (const std::string& name : all)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".scr") == 0) names->push_back(name);
    std::sort(names->begin(), names->end());
    return true;
}

// The name as `listado` shows it: control characters (a line break would start a false line)
// become blanks.
std::string listado_name(const char* name) {
    std::string text = name;
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return text;
}

int max_bands_of(uint32_t standard) {
    if (standard == SCR_STANDARD_EN50494) return 8;
    if (standard == SCR_STANDARD_EN50607) return 32;
    return SCR_MAX_BANDS;
}

void names_and_setting_in_range() {
    if (scr_count >= 1 && (config.scr_multiswitch >= scr_count || config.scr_multiswitch < 0))
        config.scr_multiswitch = 0;
}

}  // namespace

void scr_set_store_hooks(const scr_store_hooks& hooks) {
    g_hooks = hooks;
}

scr_multiswitch scr_default_multiswitch() {
    scr_multiswitch m{};
    m.id = 0;
    snprintf(m.name, sizeof m.name, "Default");
    m.standard = SCR_STANDARD_EN50494;
    m.band_count = 8;
    std::copy(std::begin(kEn50494Bands), std::end(kEn50494Bands), m.frequencies);
    return m;
}

void scr_load_defaults(int standard) {
    if (scr_current && standard == 0) {
        printf("SCR Default EN50494\n");
        scr_current->standard = SCR_STANDARD_EN50494;
        std::copy(std::begin(kEn50494Bands), std::end(kEn50494Bands), scr_current->frequencies);
        std::fill_n(scr_current->enabled, 8, 0);
        scr_current->band_count = 8;
    } else if (scr_current && standard == 1) {
        printf("SCR Default EN50607\n");
        scr_current->standard = SCR_STANDARD_EN50607;
        std::copy(std::begin(kEn50607Bands), std::end(kEn50607Bands), scr_current->frequencies);
        std::fill_n(scr_current->enabled, 32, 0);
        scr_current->band_count = 32;
    }
    scr_user_band_set(-1);
}

void scr_defaults_if_empty(int standard) {
    if (scr_current && scr_current->id == 0) scr_load_defaults(standard);
}

int scr_find_by_id(int id) {
    printf("Busco scr_multiswitch %d\n", id);
    int position = 0;
    for (int i = 0; i < scr_count; ++i)
        if (static_cast<int>(scr_list[i]->id) == id) {
            position = i;
            break;
        }
    printf("change scr_multiswitch by id %d -> index %d\n", id, position);
    return position;
}

int scr_find_by_name(const char* name) {
    printf("Busco scr_multiswitch %s\n", name);
    int position = 0;
    for (int i = 0; i < scr_count; ++i)
        if (strcmp(scr_list[i]->name, name) == 0) {
            position = i;
            break;
        }
    printf("change scr_multiswitch by name %s -> index %d\n", name, position);
    return position;
}

int scr_multiswitch_load(const char* path, scr_multiswitch* out) {
    std::vector<uint8_t> bytes;
    const int read = file_read_regular(path, bytes);
    if (read == 0) fprintf(stderr, "open scr_multiswitch %s\n", path);
    if (read < 0) fprintf(stderr, "Memory error!\n");
    if (read != 1) return 0;
    scr_multiswitch record{};
    // The conversion keeps at most 32 bands, whatever the file holds.
    if (!message_to_scr_multiswitch(&record, bytes.data(), bytes.size())) return 0;
    *out = record;
    return 1;
}

std::string scr_listado_line(int position, const scr_multiswitch& m, const std::string& base_name) {
    const std::string name = listado_name(m.name);
    char line[160];
    snprintf(line, sizeof line, "%03d %s%s %d %2d %s\n", position, name.c_str(),
             pad_spaces(kListadoNameColumns - strlen_utf8_string(name.c_str())), m.standard, m.band_count,
             base_name.c_str());
    return line;
}

int scr_multiswitch_scan(const char* directory) {
    std::vector<std::string> files;
    if (!list_definition_files(directory, &files)) return 0;
    auto list = std::make_unique<scr_store_list>();
    list->records.push_back(std::make_unique<scr_multiswitch>(scr_default_multiswitch()));
    printf("SCR: Creado Default MultiSwitches SCR\n");
    std::string listado;
    for (const auto& file : files) {
        const std::string path = std::string(directory) + "/" + file;
        auto record = std::make_unique<scr_multiswitch>();
        if (!scr_multiswitch_load(path.c_str(), record.get())) {
            printf("Bad data in multiswitch file %s\n", path.c_str());
            continue;
        }
        record->band_count = std::min(record->band_count, max_bands_of(record->standard));
        const int position = static_cast<int>(list->records.size());
        record->id = static_cast<uint32_t>(position);
        listado += scr_listado_line(position, *record, file);
        list->records.push_back(std::move(record));
    }
    mount_rootfs_rw();
    const std::string listado_path = std::string(directory) + "/listado";
    if (file_write_atomic(listado_path.c_str(), listado.data(), listado.size(), 0644) != 1)
        printf("SCR: no se pudo escribir %s\n", listado_path.c_str());
    mount_rootfs_ro();
    publish(std::move(list));
    return scr_count;
}

void scr_init() {
    scr_active_set(0);
    scr_multiswitch_scan(SCR_DIRECTORY);
    names_and_setting_in_range();
    if (scr_current && scr_current->id == 0) scr_load_defaults(config.scr_standard);
}

void scr_reload() {
    char name[SCR_NAME_SIZE] = "";
    if (scr_current) snprintf(name, sizeof name, "%s", scr_current->name);
    if (g_hooks.release_focus) g_hooks.release_focus();
    // The new list replaces the old one only once it is built: a failed listing keeps it.
    if (scr_multiswitch_scan(SCR_DIRECTORY) > 0) config.scr_multiswitch = scr_find_by_name(name);
    names_and_setting_in_range();
    if (scr_current && scr_current->id == 0) scr_load_defaults(config.scr_standard);
    if (g_hooks.ub_relabel) g_hooks.ub_relabel();
    if (g_hooks.apply_settings) g_hooks.apply_settings();
}
