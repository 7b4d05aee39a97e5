// versions: component versions, zone plan installation and sysfs GPIO lines.
#include "core/versions.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/file_swap.h"
#include "core/rootfs_guard.h"
#include "core/utils.h"
#include "platform/platform.h"

namespace {

versions_hooks g_sources{};

constexpr const char* kPlansDir = "/usr/share/plans";
constexpr const char* kZoneIndex = "/usr/share/plans/Zonas/zonas";
const std::string kStagedPlans = std::string(kSwapStaging) + "/plans";
const std::string kStagedConfig = std::string(kSwapStaging) + "/config";
constexpr const char* kBootFlash = "/dev/mtd0";
constexpr size_t kBootFlashScan = 8u << 20;  // the boot loader lies in the first megabytes
constexpr size_t kPlanNameColumn = 49;       // fixed-column plan list: the file name starts here

void copy_text(char* out, size_t size, const std::string& text) {
    snprintf(out, size, "%s", text.c_str());
}

std::string version_word_or(const char* path, const char* fallback) {
    char word[64];
    return read_version_word(path, word, sizeof word) == 1 ? word : fallback;
}

// The U-Boot line as "VERSION SECONDS", or "" when the text does not carry both fields.
std::string uboot_line() {
    char text[255];
    if (uboot_version(text, sizeof text) != 0) return "";
    char version[64] = {}, date[64] = {};
    if (sscanf(text, "U-Boot %63s (%63[^)])", version, date) != 2) return "";
    tm when{};
    const char* end = strptime(date, "%b %d %Y - %H:%M:%S", &when);
    long seconds = 0;
    if (!end) {
        printf("Error al convertir UBOOT time en version .%p.%p.%d.%s\n", static_cast<void*>(version),
               static_cast<void*>(date), 0, date);
    } else {
        when.tm_isdst = -1;
        seconds = static_cast<long>(mktime(&when));
    }
    return std::string(version) + " " + std::to_string(seconds);
}

// True when a name from a plan list stays inside the repository: relative, no "..".
bool safe_relative_name(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (part == ".." || part.empty()) return false;
    return true;
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

struct zone_line {
    int zone = -1;
    std::string name;
    int lang = 255;
    std::string list;
};

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) fields.push_back(field);
    return fields;
}

std::string strip_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The zone index line for (zone, lang), or the last line read when none matches; false when the
// index cannot be opened or is empty.
bool find_zone(int zone, int lang, zone_line* found) {
    FILE* index = plat_fopen(kZoneIndex, "r");
    if (!index) {
        printf("Error al leer el fichero de zonas %s\n", kZoneIndex);
        return false;
    }
    char buffer[512];
    bool any = false;
    while (fgets(buffer, sizeof buffer, index)) {
        auto fields = split_fields(strip_line_end(buffer));
        if (fields.empty()) {
            if (zone == -1) break;
            continue;
        }
        zone_line line;
        line.zone = atoi(fields[0].c_str());
        if (fields.size() > 1) line.name = fields[1];
        if (fields.size() > 2) line.lang = atoi(fields[2].c_str());
        if (fields.size() > 3) line.list = fields[3];
        *found = line;
        any = true;
        if (line.zone == zone && (line.lang == 255 || line.lang == lang)) break;
    }
    fclose(index);
    if (!any) printf("Error al leer el fichero de zonas %s\n", kZoneIndex);
    return any;
}

// The plan file names of a zone's list file; false when it cannot be opened.
bool read_plan_list(const std::string& list_path, std::vector<std::string>* names) {
    FILE* list = plat_fopen(list_path, "r");
    if (!list) {
        printf("Error al leer el fichero de zonas %s\n", list_path.c_str());
        return false;
    }
    char buffer[512];
    while (fgets(buffer, sizeof buffer, list)) {
        std::string line = strip_line_end(buffer);
        if (line.size() <= kPlanNameColumn) continue;
        std::string name = line.substr(kPlanNameColumn);
        name = name.substr(0, name.find('\t'));
        if (!name.empty()) names->push_back(name);
    }
    fclose(list);
    return true;
}

// Copies the listed plans from the repository into the staging folder; the staged base names,
// or false when a copy failed.
bool stage_plans(const std::vector<std::string>& names, std::vector<std::string>* staged) {
    for (const auto& name : names) {
        std::string source = std::string(kPlansDir) + "/repos/" + name;
        if (!safe_relative_name(name) || !file_exist(source.c_str())) {
            printf("\nERROR no existe el PLAN %s\n", name.c_str());
            continue;
        }
        std::string base = base_name(name);
        if (std::find(staged->begin(), staged->end(), base) != staged->end()) continue;
        std::string destination = kStagedPlans + "/" + base;
        if (file_copy(destination.c_str(), source.c_str()) != 0) {
            printf("Error copiando %s\n", source.c_str());
            return false;
        }
        printf("Copiado %s\n", source.c_str());
        staged->push_back(base);
    }
    return true;
}

// The change that installs the staged plans: each over its name, and every other file directly in
// the plan folder removed (its sub-folders stay). False when the folder's listing breaks off: the
// swap would leave plans of the old zone behind.
bool plan_swap(const std::vector<std::string>& staged, file_swap* swap) {
    for (const auto& base : staged)
        swap->puts.emplace_back(kStagedPlans + "/" + base, std::string(kPlansDir) + "/" + base);
    std::vector<std::string> names;
    if (dir_names(kPlansDir, names) < 0) {
        perror("readdir");
        return false;
    }
    for (const std::string& name : names) {
        if (std::find(staged.begin(), staged.end(), name) != staged.end()) continue;
        struct stat st {};
        const std::string path = std::string(kPlansDir) + "/" + name;
        if (plat_lstat(path, &st) == 0 && !S_ISDIR(st.st_mode)) swap->removals.push_back(path);
    }
    return true;
}

// Stages the plans of the list (and the configuration) and installs them in one swap.
bool swap_zone(const std::vector<std::string>& names, int zone, const config_record* config) {
    if (file_swap_begin() != 0 || plat_mkdir(kStagedPlans, 0700) != 0) {
        printf("Error creando %s\n", kStagedPlans.c_str());
        file_swap_abort();
        return false;
    }
    std::vector<std::string> staged;
    bool ok = stage_plans(names, &staged);
    if (ok && staged.empty()) {
        printf("ERROR: la zona no tiene planes, se conservan los instalados\n");
        ok = false;
    }
    file_swap swap;
    if (ok) ok = plan_swap(staged, &swap);
    if (ok && config) {
        std::vector<uint8_t> image(kConfigFileMax);
        config_record record = *config;
        int length = config_file_image(&record, image.data());
        ok = length > 0 &&
             file_write_atomic(kStagedConfig.c_str(), image.data(), static_cast<size_t>(length), 0700) == 1;
        if (!ok) printf("Error preparando la configuración de la zona\n");
        swap.puts.emplace_back(kStagedConfig, kConfigPath);
        swap.zone = zone;
    }
    if (!ok) {
        file_swap_abort();
        return false;
    }
    // Once committed the change is made, finished now or by the next start.
    return file_swap_commit(swap) >= 0;
}

std::string gpio_path(int line, const char* leaf) {
    return "/sys/class/gpio/gpio" + std::to_string(line) + "/" + leaf;
}

// Writes a text to a sysfs file; 0 or -1.
int sysfs_write(const std::string& path, const std::string& text) {
    int fd = plat_open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = plat_write(fd, text.data(), text.size());
    plat_close(fd);
    return n == static_cast<ssize_t>(text.size()) ? 0 : -1;
}

}  // namespace

void versions_set_hooks(const versions_hooks& hooks) {
    g_sources = hooks;
}

int read_version_word(const char* path, char* out, size_t size) {
    char buffer[256] = {};
    int n = file_read(path, buffer, sizeof buffer - 1);
    if (n <= 0) return 0;
    char word[256] = {};
    if (sscanf(buffer, "%255s", word) != 1) return 0;
    copy_text(out, size, word);
    return 1;
}

int kernel_version_parse(const char* release, const char* version, kernel_version_record* out) {
    *out = kernel_version_record{};
    const char* at = strstr(version, "SMP");
    tm when{};
    const char* end = at ? strptime(at, "SMP PREEMPT RT %a %b %d %H:%M:%S %Z %Y", &when) : nullptr;
    if (!end) {
        printf("Error al convertir kernel time en version %s\n", at ? at : version);
        return 0;
    }
    when.tm_isdst = -1;
    copy_text(out->release, sizeof out->release, release);
    snprintf(out->time, sizeof out->time, "%ld", static_cast<long>(mktime(&when)));
    return 1;
}

int kernel_version(kernel_version_record* out) {
    utsname names{};
    if (uname(&names) != 0) {
        perror("Failed to get version kernel!");
        *out = kernel_version_record{};
        return 0;
    }
    return kernel_version_parse(names.release, names.version, out);
}

int uboot_version(char* out, size_t size) {
    int fd = plat_open(kBootFlash, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        printf("Error ejecutando uboot_version\n");
        return -1;
    }
    std::string image;
    char block[65536];
    ssize_t n;
    while (image.size() < kBootFlashScan && (n = plat_read(fd, block, sizeof block)) > 0)
        image.append(block, n);
    plat_close(fd);
    size_t hit = image.find("U-Boot 20");
    if (hit == std::string::npos) {
        printf("Error ejecutando uboot_version\n");
        return -1;
    }
    auto printable = [&](size_t i) { return image[i] == '\t' || (image[i] >= 0x20 && image[i] < 0x7F); };
    // The text from the marker to the end of its printable run.
    size_t end = hit;
    while (end < image.size() && printable(end)) ++end;
    copy_text(out, size, image.substr(hit, end - hit));
    return 0;
}

int write_version_file() {
    std::string text = std::string("QV7ARIA ") + kProgramVersion + "\n";
    if (g_sources.fpga_version && g_sources.fpga_version() >= 0) {
        char fpga[8];
        int v = g_sources.fpga_version();
        snprintf(fpga, sizeof fpga, "%01X.%01X", (v >> 4) & 0xF, v & 0xF);
        text += std::string("FPGA ") + fpga + "\n";
    }
    if (g_sources.power_fw_version && g_sources.power_fw_version())
        text += std::string("FREESCALE ") + g_sources.power_fw_version() + "\n";
    text += "WEB " + version_word_or("/var/www/version", "1.00.00000") + "\n";
    text += "PLANES " + version_word_or("/usr/share/plans/version", "1.00") + "\n";
    text += "SCR " + version_word_or("/usr/share/scr/version", "1.00") + "\n";
    text += "PROFILES " + version_word_or("/usr/share/profiles/version", "1.00") + "\n";
    text += "ICONS " + version_word_or("/usr/share/icons/version", "1.00") + "\n";
    text += "FILESYSTEM " + version_word_or("/version", "1.00") + "\n";
    kernel_version_record kernel{};
    if (kernel_version(&kernel) == 1)
        text += std::string("KERNEL ") + kernel.release + " " + kernel.time + "\n";
    std::string uboot = uboot_line();
    if (!uboot.empty()) text += "UBOOT " + uboot + "\n";
    rootfs_writable root;
    return file_write_atomic(kVersionFilePath, text.data(), text.size(), 0644);
}

int read_versions(const char* path, versions_record* out) {
    *out = versions_record{};
    FILE* file = plat_fopen(path, "r");
    if (!file) return -1;
    struct component {
        const char* name;
        char* text;
        size_t size;
        int64_t* time;
    };
    const component components[] = {
        {"ALL", out->all, sizeof out->all, nullptr},
        {"QV7ARIA", out->program, sizeof out->program, nullptr},
        {"FILESYSTEM", out->filesystem, sizeof out->filesystem, nullptr},
        {"ICONS", out->icons, sizeof out->icons, nullptr},
        {"FPGA", out->fpga, sizeof out->fpga, nullptr},
        {"PLANES", out->plans, sizeof out->plans, nullptr},
        {"PROFILES", out->profiles, sizeof out->profiles, nullptr},
        {"SCR", out->scr, sizeof out->scr, nullptr},
        {"WEB", out->web, sizeof out->web, nullptr},
        {"FREESCALE", out->freescale, sizeof out->freescale, nullptr},
        {"KERNEL", out->kernel, sizeof out->kernel, &out->kernel_time},
        {"UBOOT", out->uboot, sizeof out->uboot, &out->uboot_time},
    };
    char buffer[512];
    while (fgets(buffer, sizeof buffer, file)) {
        std::string line = strip_line_end(buffer);
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string name, version;
        long long time = 0;
        int fields = 0;
        if (words >> name) ++fields;
        if (words >> version) ++fields;
        if (words >> time) ++fields;
        if (fields < 2) {
            printf("Warning: línea de versiones errónea %s (%d)\n", line.c_str(), fields);
            continue;
        }
        auto it = std::find_if(std::begin(components), std::end(components),
                               [&](const component& c) { return strcasecmp(c.name, name.c_str()) == 0; });
        if (it == std::end(components)) {
            printf("Warning: componente no identificado %s\n", name.c_str());
            continue;
        }
        copy_text(it->text, it->size, version);
        if (it->time) *it->time = fields > 2 ? time : 0;
    }
    fclose(file);
    return 1;
}

int read_version_pair(const char* path, char* first, char* second, size_t size) {
    char buffer[256] = {};
    if (file_read(path, buffer, sizeof buffer - 1) <= 0) return -1;
    std::istringstream words(buffer);
    std::string a, b;
    if (!(words >> a >> b)) return -1;
    copy_text(first, size, a);
    copy_text(second, size, b);
    return 1;
}

int version_parse(const char* text, int* a, int* b, int* c) {
    *a = *b = *c = 0;
    int n = sscanf(text, "%d.%d.%d", a, b, c);
    return n < 0 ? 0 : n;
}

int version_compare(const char* x, const char* y) {
    const bool x_empty = !x || !*x, y_empty = !y || !*y;
    if (x_empty) return y_empty ? 0 : 2;
    if (y_empty) return 1;
    int xs[3], ys[3];
    version_parse(x, &xs[0], &xs[1], &xs[2]);
    version_parse(y, &ys[0], &ys[1], &ys[2]);
    for (int i = 0; i < 3; ++i) {
        if (xs[i] > ys[i]) return 1;
        if (xs[i] < ys[i]) return 2;
    }
    return 0;
}

void program_version_get(char out[11]) {
    memcpy(out, kProgramVersion, 11);
}

int install_zone_plans(int zone, int lang) {
    return install_zone(zone, lang, nullptr);
}

int install_zone(int zone, int lang, const config_record* config) {
    printf("busco zona %d lang %d\n", zone, lang);
    zone_line line;
    if (!find_zone(zone, lang, &line)) return -1;
    printf("Zona %d \"%s\" %d -> %s\n", zone, line.name.c_str(), line.lang, line.list.c_str());
    if (!safe_relative_name(line.list)) {
        printf("Error al leer el fichero de zonas %s/%s\n", kPlansDir, line.list.c_str());
        return -1;
    }
    std::vector<std::string> names;
    if (!read_plan_list(std::string(kPlansDir) + "/" + line.list, &names)) return -1;
    rootfs_writable root;
    return swap_zone(names, zone, config) ? 1 : -1;
}

int gpio_export(int line, const char* direction) {
    int fd = plat_open(gpio_path(line, "value"), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        plat_close(fd);
        return 0;
    }
    if (sysfs_write("/sys/class/gpio/export", std::to_string(line)) != 0) return -1;
    if (sysfs_write(gpio_path(line, "direction"), direction) != 0) return -1;
    printf("Gpio %d Exportado\n", line);
    return 0;
}

int gpio_set(int line) {
    return sysfs_write(gpio_path(line, "value"), "1");
}
int gpio_clear(int line) {
    return sysfs_write(gpio_path(line, "value"), "0");
}

int gpio_get(int line) {
    char value[4] = {};
    if (file_read(gpio_path(line, "value").c_str(), value, sizeof value - 1) <= 0) return -1;
    if (value[0] == '0') return 0;
    if (value[0] == '1') return 1;
    return -1;
}

int gpio_unexport(int line) {
    return sysfs_write("/sys/class/gpio/unexport", std::to_string(line));
}

int sync_and_power_off() {
    plat_run({"sync"});
    if (!g_sources.power_off) {
        printf("sync_and_power_off: power microcontroller not attached\n");
        return -1;
    }
    g_sources.power_off();
    return 1;
}
