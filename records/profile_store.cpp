// profile_store: quality profiles from XML sources and stored files, the active profile and the
// level-unit offsets.
//
// Lock order: g_writer (one change at a time) before g_snapshot (the newest list and the active
// profile's owner).
#include "records/profile_store.h"

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

#include "core/config.h"
#include "core/languages.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "protobuf/convert.h"
#include "records/store_files.h"

profile_store_record profile_store{nullptr, nullptr, 0, -1, -1};
level_unit_offsets_record level_unit_offsets{{0, 6000, 10875}, {0, 6000, 10875}};

namespace {

std::recursive_mutex g_writer;
std::mutex g_snapshot;
std::shared_ptr<const profile_lists> g_lists = std::make_shared<profile_lists>();
std::shared_ptr<const quality_profile> g_active;

int gui_language() {
    return language_or_english(config.lang);
}

// Copies at most n bytes of a text, cut before an incomplete UTF-8 character, and terminates it.
void copy_utf8(char* destination, const char* source, size_t n) {
    const size_t length = utf8_fit(source, strnlen(source, n + 1), n);
    memcpy(destination, source, length);
    destination[length] = '\0';
}

void publish(std::shared_ptr<profile_lists> next, std::shared_ptr<quality_profile> active,
             int32_t active_index) {
    next->array.clear();
    for (auto& p : next->entries) next->array.push_back(p.get());
    std::lock_guard<std::mutex> lock(g_snapshot);
    profile_store.profiles = next->array.data();
    profile_store.count = static_cast<int32_t>(next->entries.size());
    profile_store.active = active.get();
    profile_store.active_index = active_index;
    g_active = std::move(active);
    g_lists = std::move(next);
}

// Makes entry index of the newest list active.
void activate(int index) {
    std::lock_guard<std::mutex> lock(g_snapshot);
    g_active = g_lists->entries[index];
    profile_store.active = g_lists->entries[index].get();
    profile_store.active_index = index;
}

std::shared_ptr<quality_profile> own(quality_profile* profile) {
    return std::shared_ptr<quality_profile>(profile);
}

// Loads every file of a listing into the list, with its console and `listado` lines.
int load_into(profile_lists& lists, const char* folder, const std::vector<std::string>& paths) {
    FILE* listado = plat_fopen(std::string(folder) + "/listado", "w");
    int loaded = 0;
    for (const auto& path : paths) {
        quality_profile* profile = profile_load(path.c_str());
        if (!profile) continue;  // unreadable: skipped
        lists.entries.push_back(own(profile));
        printf("Quality Profile %03d %s\n", profile->id, profile->names[gui_language()]);
        if (listado)
            fputs(profile_listado_line(*profile, store_base_name(path), gui_language()).c_str(), listado);
        ++loaded;
    }
    if (listado) fclose(listado);
    return loaded;
}

// ---- the XML source ----

enum section_id {
    SECTION_NONE = -1,
    SECTION_ANALOG,
    SECTION_DVBT,
    SECTION_DVBT2,
    SECTION_DVBC,
    SECTION_DVBS,
    SECTION_DVBS2
};

struct section_row {
    const char* name;
    // mark of level, cn, mer, ber, ber2, lm in this section; -1 none
    int marks[6];
};
const section_row kSections[] = {
    {"analog", {MARK_ANALOG_LEVEL, MARK_ANALOG_CN, -1, -1, -1, -1}},
    {"dvbt", {MARK_DVBT_LEVEL, MARK_DVBT_CN, MARK_DVBT_MER, MARK_DVBT_CBER, MARK_DVBT_VBER, -1}},
    {"dvbt2",
     {MARK_DVBT2_LEVEL, MARK_DVBT2_CN, MARK_DVBT2_MER, MARK_DVBT2_CBER, MARK_DVBT2_VBER, MARK_DVBT2_LM}},
    {"dvbc", {MARK_DVBC_LEVEL, MARK_DVBC_CN, MARK_DVBC_MER, MARK_DVBC_CBER, -1, -1}},
    {"dvbs", {MARK_DVBS_LEVEL, MARK_DVBS_CN, MARK_DVBS_MER, MARK_DVBS_CBER, MARK_DVBS_VBER, -1}},
    {"dvbs2",
     {MARK_DVBS2_LEVEL, MARK_DVBS2_CN, MARK_DVBS2_MER, MARK_DVBS2_CBER, MARK_DVBS2_VBER, MARK_DVBS2_LM}},
};
const char* const kMeasures[] = {"level", "cn", "mer", "ber", "ber2", "lm"};

struct parse_state {
    quality_profile* profile;
    int section = SECTION_NONE;
    quality_mark* mark = nullptr;
    int32_t* target = nullptr;
    std::string text;
};

// The language slot of a name attribute with this prefix ("name" or "icon_name"), or -1: every
// language of the interface has its own suffix.
int language_slot(const char* attribute, const char* prefix) {
    size_t length = strlen(prefix);
    if (strncmp(attribute, prefix, length) != 0) return -1;
    for (const language_row& language : kLanguages)
        if (strcmp(attribute + length, language.profile_suffix) == 0) return language.code;
    return -1;
}

// A value held to the range of the 32-bit fields it goes into.
int32_t saturated(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The decimal number at text times 10, truncated toward zero, in exact integer arithmetic; a number
// beyond the 32-bit range saturates.
int32_t tenths_of(const char* text) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<int64_t>(value * 10 + (*text - '0'), INT32_MAX / 10 + 1);
    value *= 10;
    if (*text == '.' && text[1] >= '0' && text[1] <= '9') value += text[1] - '0';
    return saturated(negative ? -value : value);
}

bool is_number(const std::string& text) {
    return text.find_first_not_of("-.+E0123456789") == std::string::npos;
}

// A value text: tenths of a dB, or with 'E' a packed BER (exponent x 100 + mantissa x 10; the
// character after the 'E' is the exponent's sign and is not read).
int32_t value_of(const std::string& text) {
    size_t e = text.find('E');
    if (e == std::string::npos) return tenths_of(text.c_str());
    std::string mantissa = text.substr(0, e);
    const char* exponent = e + 2 <= text.size() ? text.c_str() + e + 2 : "";
    // In 64 bits: a huge exponent saturates instead of wrapping.
    return saturated(int64_t{tenths_of(exponent) / 10} * 100 + tenths_of(mantissa.c_str()));
}

void read_attributes(parse_state& state, const XML_Char** attributes, bool& upper_tolerance) {
    quality_profile& p = *state.profile;
    for (int i = 0; attributes[i]; i += 2) {
        const char* name = attributes[i];
        const char* value = attributes[i + 1];
        int slot;
        if (strcmp(name, "id") == 0) {
            p.id = tenths_of(value) / 10;
        } else if ((slot = language_slot(name, "name")) >= 0) {
            copy_utf8(p.names[slot], value, PROFILE_NAME_SIZE - 1);
        } else if ((slot = language_slot(name, "icon_name")) >= 0) {
            copy_utf8(p.icons[slot], value, PROFILE_ICON_NAME_SIZE - 1);
        } else if (strcmp(name, "version") == 0) {
            p.version = tenths_of(value);
        } else if (strcmp(name, "units") == 0) {
            p.units = strcmp(value, "dBmV") == 0
                          ? PROFILE_UNITS_DBMV
                          : (strcmp(value, "dBm") == 0 ? PROFILE_UNITS_DBM : PROFILE_UNITS_DBUV);
        } else if (strcmp(name, "threshold") == 0 && strcmp(value, "max") == 0) {
            upper_tolerance = true;
        }
    }
}

void select_element(parse_state& state, const char* element, bool upper_tolerance) {
    for (int s = 0; s < static_cast<int>(std::size(kSections)); ++s) {
        if (strcmp(element, kSections[s].name) == 0) {
            state.section = s;
            return;
        }
    }
    for (int m = 0; m < static_cast<int>(std::size(kMeasures)); ++m) {
        if (strcmp(element, kMeasures[m]) != 0) continue;
        int mark = state.section == SECTION_NONE ? -1 : kSections[state.section].marks[m];
        if (mark >= 0) state.mark = &state.profile->marks[mark];  // none: the previous mark stays
        return;
    }
    if (strcmp(element, "va") == 0) state.mark = &state.profile->marks[MARK_ANALOG_VA];
    if (!state.mark) return;
    if (strcmp(element, "min") == 0) state.target = &state.mark->min;
    if (strcmp(element, "max") == 0) state.target = &state.mark->max;
    if (strcmp(element, "tolerance") == 0)
        state.target = upper_tolerance ? &state.mark->th_max : &state.mark->th_min;
}

void XMLCALL on_start(void* data, const XML_Char* element, const XML_Char** attributes) {
    auto& state = *static_cast<parse_state*>(data);
    bool upper_tolerance = false;
    read_attributes(state, attributes, upper_tolerance);
    state.target = nullptr;
    state.text.clear();  // each element's text starts afresh
    select_element(state, element, upper_tolerance);
}

void XMLCALL on_end(void* data, const XML_Char*) {
    auto& state = *static_cast<parse_state*>(data);
    if (state.target && is_number(state.text)) *state.target = value_of(state.text);
    // The value is taken once, by the element that holds it.
    state.target = nullptr;
    state.text.clear();
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
    // expat may deliver one text in several pieces.
    static_cast<parse_state*>(data)->text.append(text, static_cast<size_t>(length));
}

void fill_missing_languages(quality_profile& p) {
    for (int slot = 1; slot < kLanguageCount; ++slot) {
        if (p.names[slot][0] == '\0') memcpy(p.names[slot], p.names[0], PROFILE_NAME_SIZE);
        if (p.icons[slot][0] == '\0') memcpy(p.icons[slot], p.icons[0], PROFILE_ICON_NAME_SIZE);
    }
}

// The stored twin of a source: a trailing ".xml" becomes ".qpr"; any other name is converted in
// place.
std::string qpr_path_of(const std::string& path) {
    const std::string xml = ".xml";
    if (path.size() > xml.size() && path.compare(path.size() - xml.size(), xml.size(), xml) == 0)
        return path.substr(0, path.size() - xml.size()) + ".qpr";
    return path;
}

}  // namespace

// ---- files ----

quality_profile* profile_xml_parse(const std::string& text) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return nullptr;
    auto profile = std::make_unique<quality_profile>();
    parse_state state{profile.get(), SECTION_NONE, nullptr, nullptr, {}};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    XML_SetCharacterDataHandler(parser, on_text);
    bool ok = XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
    if (!ok) printf("Error: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
    XML_ParserFree(parser);
    if (!ok) return nullptr;
    fill_missing_languages(*profile);
    return profile.release();
}

quality_profile* profile_file_parse(const char* path) {
    std::vector<uint8_t> bytes;
    if (!store_read_file(path, bytes)) return nullptr;
    return profile_xml_parse(std::string(bytes.begin(), bytes.end()));
}

quality_profile* profile_qpr_read(const char* path) {
    std::vector<uint8_t> bytes;
    if (!store_read_file(path, bytes)) return nullptr;
    auto profile = std::make_unique<quality_profile>();
    if (message_to_profile(profile.get(), bytes.data(), bytes.size()) != 1) return nullptr;
    return profile.release();
}

int profile_qpr_write(const char* path, const quality_profile* profile) {
    if (plat_check_writable(path) != 0) return -1;
    std::vector<uint8_t> bytes;
    profile_to_buffer(*profile, bytes);
    return store_write_file(path, bytes);
}

quality_profile* profile_load(const char* path) {
    if (quality_profile* stored = profile_qpr_read(path)) return stored;
    quality_profile* parsed = profile_file_parse(path);
    if (!parsed) return nullptr;  // not well formed: no twin, the source stays
    std::string twin = qpr_path_of(path);
    mount_rootfs_rw();
    printf("Reemplazo %s por  %s\n", path, twin.c_str());
    // The source is removed with a plain unlink, never through a command line.
    if (profile_qpr_write(twin.c_str(), parsed) > 0 && twin != path) plat_unlink(path);
    mount_rootfs_ro();
    return parsed;
}

quality_profile* profile_default() {
    auto* p = new quality_profile{};
    for (int slot = 0; slot < kLanguageCount; ++slot) {
        strcpy(p->names[slot], "Default");
        strcpy(p->icons[slot], "DFL");
    }
    p->version = 10;
    p->units = PROFILE_UNITS_DBMV;
    struct row {
        std::vector<int> marks;
        quality_mark values;
    };
    const row rows[] = {
        {{0, 3, 8, 14}, {470, 800, 100, 50}},
        {{19, 24}, {400, 770, 70, 40}},
        {{1}, {350, 0, 80, 0}},
        {{2}, {50, 250, 30, 50}},
        {{4, 9}, {200, 0, 50, 0}},
        {{5, 10}, {200, 0, 30, 0}},
        {{6, 11, 17}, {550, 450, 0, 0}},
        {{7, 12, 23, 28}, {590, 420, 0, 0}},
        {{13}, {30, 0, 30, 0}},
        {{15}, {270, 0, 40, 0}},
        {{16}, {350, 0, 20, 0}},
        {{20, 25}, {60, 0, 50, 0}},
        {{21, 26}, {70, 0, 20, 0}},
        {{22, 27}, {450, 350, 0, 0}},
        {{29}, {15, 0, 30, 0}},
    };
    for (const auto& r : rows)
        for (int mark : r.marks) p->marks[mark] = r.values;
    return p;
}

std::string profile_listado_line(const quality_profile& profile, const std::string& base, int lang) {
    const char* name = profile.names[language_or_english(lang)];
    char line[256];
    snprintf(line, sizeof line, "%03d %s%s %s\n", profile.id, name,
             pad_spaces(std::max(0, 16 - strlen_utf8_string(name))), base.c_str());
    return line;
}

// ---- folder loads ----

int profiles_load_dir(const char* folder) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    auto next = std::make_shared<profile_lists>();
    std::vector<std::string> sources, stored;
    bool listed = store_list_or_report(folder, ".xml", sources);
    if (listed) {
        for (const auto& source : sources) delete profile_load(source.c_str());  // converts it
        listed = store_list_or_report(folder, ".qpr", stored);
        if (listed && stored.empty()) puts("No profiles files found");
    }
    if (listed) {
        mount_rootfs_rw();
        load_into(*next, folder, stored);
        mount_rootfs_ro();
    }
    // The verdicts always have a profile to judge by, also when the folder cannot be listed.
    if (next->entries.empty()) next->entries.push_back(own(profile_default()));
    auto active = next->entries[0];
    int count = static_cast<int>(next->entries.size());
    publish(next, active, 0);
    profile_store.changed = store_now_seconds();
    return listed ? count : 0;
}

int profiles_add_dir(const char* folder) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    std::vector<std::string> stored;
    if (!store_list_or_report(folder, ".qpr", stored)) return 0;
    if (stored.empty()) puts("No profiles files found");
    auto next = std::make_shared<profile_lists>(*g_lists);
    mount_rootfs_rw();
    int added = load_into(*next, folder, stored);
    mount_rootfs_ro();
    std::shared_ptr<quality_profile> active;
    {
        std::lock_guard<std::mutex> lock(g_snapshot);
        active = std::const_pointer_cast<quality_profile>(g_active);
    }
    publish(next, active, profile_store.active_index);
    profile_store.changed = store_now_seconds();
    return added;
}

int profile_install_user(int id) {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    if (id < USER_PROFILE_FIRST_ID) return -1;
    char path[128];
    snprintf(path, sizeof path, "%s/%d-user%02d.xml", PROFILES_DIR, id, id - USER_PROFILE_FIRST_ID);
    quality_profile* loaded = profile_load(path);
    if (!loaded) return -1;
    auto profile = own(loaded);
    auto next = std::make_shared<profile_lists>(*g_lists);
    std::shared_ptr<quality_profile> active;
    {
        std::lock_guard<std::mutex> lock(g_snapshot);
        active = std::const_pointer_cast<quality_profile>(g_active);
    }
    int32_t active_index = profile_store.active_index;
    auto found =
        std::find_if(next->entries.begin(), next->entries.end(), [&](const auto& p) { return p->id == id; });
    if (found == next->entries.end()) {
        next->entries.push_back(profile);
        if (!active) {
            active = profile;
            active_index = static_cast<int32_t>(next->entries.size()) - 1;
        }
    } else {
        if (found->get() == active.get()) active = profile;
        *found = profile;
    }
    publish(next, active, active_index);
    profile_store.changed = store_now_seconds();
    return 1;
}

void profile_store_clear() {
    std::lock_guard<std::recursive_mutex> writer(g_writer);
    publish(std::make_shared<profile_lists>(), nullptr, -1);
    profile_store.count = -1;
}

std::shared_ptr<const profile_lists> profile_store_snapshot() {
    std::lock_guard<std::mutex> lock(g_snapshot);
    return g_lists;
}

std::shared_ptr<const quality_profile> profile_active_acquire() {
    std::lock_guard<std::mutex> lock(g_snapshot);
    return g_active;
}

// ---- selection ----

quality_profile* profile_get_active() {
    return profile_store.active;
}

int profile_set_active(int index) {
    if (index == profile_store.active_index) return index;
    int count = static_cast<int>(g_lists->entries.size());
    if (count == 0) return profile_store.active_index;  // nothing loaded yet
    // A negative index would later be read as a list position: the active profile stays.
    if (index < 0) return profile_store.active_index;
    activate(index >= count ? 0 : index);
    return profile_store.active_index;
}

int profile_select_by_id(int id) {
    const auto& entries = g_lists->entries;
    if (entries.empty()) return profile_store.active_index;
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& p) { return p->id == id; });
    activate(found == entries.end() ? 0 : static_cast<int>(found - entries.begin()));
    return profile_store.active_index;
}

int profile_select_by_name(const char* name) {
    const auto& entries = g_lists->entries;
    if (entries.empty()) return profile_store.active_index;
    int lang = gui_language();
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const auto& p) { return strcmp(p->names[lang], name) == 0; });
    activate(found == entries.end() ? 0 : static_cast<int>(found - entries.begin()));
    return profile_store.active_index;
}

void level_units_apply_offset(int offset) {
    for (int unit = 0; unit < 3; ++unit)
        level_unit_offsets.working[unit] = level_unit_offsets.base[unit] - 100 * offset;
}
