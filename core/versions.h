// versions: the component version file /var/lib/QV7.ver and version texts, the installation of a
// zone's factory plans, and plain sysfs GPIO lines.
#pragma once

#include <cstddef>
#include <cstdint>

struct config_record;

// The version of this program: in the banner, the configuration it writes, the version file and the
// remote identification.
constexpr const char* kProgramVersion = "1.31.00006";

constexpr const char* kVersionFilePath = "/var/lib/QV7.ver";

struct versions_record {
    char all[20];  // version of a whole update package
    char program[20];
    char fpga[20];
    char filesystem[20];
    char scr[20];
    char icons[20];
    char kernel[64];
    int64_t kernel_time;
    char uboot[64];
    int64_t uboot_time;
    char plans[20];
    char profiles[20];
    char web[20];
    char freescale[20];
};

struct kernel_version_record {
    char release[32];
    char time[32];  // build time in seconds since the epoch, as decimal text
};

// Where the version file takes the versions of other parts of the board; a null member is not
// attached and its line is left out. Start-up, before the events thread starts.
struct versions_hooks {
    int (*fpga_version)();              // the FPGA version byte, -1 unknown
    const char* (*power_fw_version)();  // the power microcontroller's firmware text, null unknown
    int (*power_off)();                 // switches the unit off through the power microcontroller
};
// Attaches the hooks (copied; {} detaches them). Start-up, before the events thread starts.
void versions_set_hooks(const versions_hooks& hooks);

// Writes /var/lib/QV7.ver (root remounted read-write around it); 1 or -1. Events thread, once.
int write_version_file();
// The first whitespace-delimited word of a file (at most size - 1 bytes); 1, or 0 when the file
// is missing or empty. Any thread.
int read_version_word(const char* path, char* out, size_t size);
// The kernel's release and build time; 1, or 0 when it cannot be told (texts left empty).
int kernel_version(kernel_version_record* out);
// The same from a release and a version text such as "#1 SMP PREEMPT RT Tue Mar 3 10:00:00 UTC 2020".
int kernel_version_parse(const char* release, const char* version, kernel_version_record* out);
// The first "U-Boot 20..." text of the boot-loader flash (/dev/mtd0), at most size - 1 bytes;
// 0, or -1 when it cannot be read or holds none.
int uboot_version(char* out, size_t size);
// Reads a version file into the record (zero-filled first); 1, or -1 when it cannot be opened.
int read_versions(const char* path, versions_record* out);
// The first two words of a file into texts of size bytes; 1 or -1.
int read_version_pair(const char* path, char* first, char* second, size_t size);
// "%d.%d.%d" into three integers (missing parts 0); the number of parts read.
int version_parse(const char* text, int* a, int* b, int* c);
// 0 equal, 1 when x is newer, 2 when y is newer. Any thread.
int version_compare(const char* x, const char* y);
// The program version with its terminator (11 bytes).
void program_version_get(char out[11]);

// Installs the factory plans of a zone and language from the plan repository: every plan is
// copied first, and the installed plans are replaced in one swap (file_swap) only when all copies
// succeeded, so that a kill leaves the old plans or the new ones. 1, or -1 when a file is missing
// or a copy failed (the installed plans then stay). Zone thread or remote handler.
int install_zone_plans(int zone, int lang);
// The same, and in the same swap the zone byte and, when given, the configuration file: the zone
// change of the remote side. 1, or -1 (the plans, the zone byte and the configuration as before).
int install_zone(int zone, int lang, const config_record* config);

// Exports a GPIO line with a direction ("out" or "in") unless it is exported; 0 or -1.
int gpio_export(int line, const char* direction);
// Drives an output line high / low; 0 or -1.
int gpio_set(int line);
int gpio_clear(int line);
// The value of a line: 0, 1, or -1.
int gpio_get(int line);
int gpio_unexport(int line);

// Flushes the file systems and switches the unit off through the power microcontroller; 1, or -1
// when no power-off is attached.
int sync_and_power_off();
