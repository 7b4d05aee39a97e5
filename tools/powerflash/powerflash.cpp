// powerflash: writes new firmware into one of the meter's SH16 microcontrollers over I2C, through
// the microcontroller's boot loader, and for the battery microcontroller saves and restores its
// battery history and serial numbers.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/i2c.h"
#include "platform/platform.h"
#include "tools/powerflash/sh16_firmware.h"

namespace {

constexpr int kVersion = 1;
constexpr int kRevision = 2;
constexpr int kFail = 255;
constexpr size_t kLineMax = 1024;
constexpr unsigned kSectorTries = 4;
constexpr unsigned kChecksumAddress = 0xE800;
constexpr unsigned kVectorAreaStart = 0xEFC0;
constexpr unsigned kVectorReadBase = 0x8F00;
constexpr size_t kReadBackLength = 32;
constexpr uint8_t kResultWritten = '#';
constexpr uint8_t kResultBusy = 0xBB;
constexpr uint8_t kResultChecksumError = 0x80;
constexpr uint32_t kEnergyMaxAfterReset = 226800;

uint16_t DIR_I2C = 0x45;       // the application
uint16_t DIR_I2C_BOOT = 0x45;  // the boot loader
[[maybe_unused]] constexpr uint8_t DIR_DISPOSITIVO = 0x5D;

int i2c_power_fd = -1;

struct model_entry {
    const char* hex_text;  // the name as it stands in the file's data
    const char* text;      // the name the microcontroller answers
};
const char cadea_jov_bat[] = "4A4F565F424154";
const char cadea_jov_main[] = "4A4F564D41494E";
const char cadea_jov_fibra[] = "4A4F565F464942";
const char cadea_qv7aria[] = "51563741524941";
const char texto_jov_bat[] = "JOV_BAT";
const char texto_jov_main[] = "JOVMAIN";
const char texto_jov_fibra[] = "JOV_FIB";
const char texto_qv7aria[] = "QV7ARIA";
const model_entry kModels[] = {{cadea_jov_bat, texto_jov_bat},
                               {cadea_jov_main, texto_jov_main},
                               {cadea_jov_fibra, texto_jov_fibra},
                               {cadea_qv7aria, texto_qv7aria}};

struct datos_BAT_t {
    uint16_t contador_cargas = 0;
    uint16_t contador_descargas = 0;
    uint16_t tempo_carga = 0;
    uint16_t tempo_descarga = 0;
    uint16_t vBAT = 0;
    uint8_t version_SW = 0;
    uint8_t revision_SW = 0;
    uint8_t build_SW = 0;
    uint32_t enerxia = 0;
    uint32_t enerxia_max = 0;
    uint16_t crc_flash = 0;
    uint16_t crc_app = 0;
};

struct file_closer {
    void operator()(FILE* f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, file_closer>;

[[noreturn]] void fail_exit() {
    fflush(stdout);
    exit(kFail);
}

void wait_us(uint64_t us) {
    timespec request{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    plat_nanosleep(&request, nullptr);
}
void wait_ms(uint64_t ms) {
    wait_us(ms * 1000u);
}

bool write_byte(uint16_t address, uint8_t value) {
    return i2c_write(i2c_power_fd, address, &value, 1) == 1;
}
bool read_bytes(uint16_t address, uint8_t* buffer, uint16_t count) {
    return i2c_read(i2c_power_fd, address, buffer, count) == count;
}

uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Opens only the bus named on the command line.
int i2c_init(const std::string& bus_device_path) {
    i2c_power_fd = i2c_open(bus_device_path.c_str());
    return i2c_power_fd >= 0 ? 0 : -1;
}

// ---- the boot loader's sector protocol -----------------------------------------------------------

// Writes one sector record; the last result byte of the boot loader.
int graba_sector(const sector_record& record) {
    constexpr int kPollBudget = 10000;
    const unsigned length = record[0] + 1u;
    int polls = 0;
    int result = kResultBusy;
    for (unsigned attempt = 1; attempt <= kSectorTries; ++attempt) {
        if (!write_byte(DIR_I2C_BOOT, 'S')) puts("error I2C enviando a S");
        for (unsigned i = 0; i < length; ++i) {
            for (int retry = 0; retry < 4; ++retry) {
                if (write_byte(DIR_I2C_BOOT, record[i])) break;
                puts("ERROR I2C");
            }
            wait_ms(1);
        }
        wait_ms(10);
        result = kResultBusy;
        for (;;) {
            if (polls >= kPollBudget) {
                if (result == 0 || result == kResultBusy)
                    puts("error lendo o resultado, devolve resultado por defecto");
                break;
            }
            uint8_t byte = 0;
            ++polls;
            if (read_bytes(DIR_I2C_BOOT, &byte, 1)) result = byte;
            if (result != 0 && result != kResultBusy) break;
            wait_us(100);
        }
        if (result == kResultChecksumError) {
            uint8_t extra = 0;
            read_bytes(DIR_I2C_BOOT, &extra, 1);
            printf("error crc %02X %02X %d\n", result, extra, polls);
        }
        if (attempt == kSectorTries || ((result & 0x7F) != 0 && result != kResultBusy)) break;
        puts("reintentando...");
    }
    return result;
}

// Reads 32 bytes of flash from an address into buffer.
void ler_sector(unsigned address, uint8_t* buffer) {
    const uint8_t command[3] = {'R', static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    for (uint8_t byte : command)
        if (!write_byte(DIR_I2C_BOOT, byte)) puts("error I2C enviando a S");
    wait_ms(200);
    for (size_t i = 0; i < kReadBackLength; ++i) {
        buffer[i] = 0xFF;
        read_bytes(DIR_I2C_BOOT, &buffer[i], 1);
        wait_ms(1);
    }
}

// Leaves the boot loader after a failure: 'F' to the application until it answers 'F'.
void FinalizarGrabacion() {
    puts("enviar Orden de finalizacion ata recibir'F'");
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (!write_byte(DIR_I2C, 'F')) {
            puts("erro mandando resetear sh16");
            fail_exit();
        }
        uint8_t answer = 0;
        if (!read_bytes(DIR_I2C, &answer, 1)) puts("error optendo modelo");
        wait_us(100);
        putchar('-');
        if (answer == 'F') {
            putchar('\n');
            return;
        }
    }
    puts("malo malo");
}

// How a written sector is read back for checking.
enum class read_back { none, flash, vector_area };

// Reads the sector back and compares its data: true when every byte matches.
bool sector_matches(const sector_record& record, read_back mode, bool print_each) {
    const unsigned address = sector_address(record);
    const unsigned read_from = mode == read_back::vector_area ? kVectorReadBase + (address & 0xFF) : address;
    uint8_t flash[kReadBackLength];
    ler_sector(read_from, flash);
    const unsigned count = std::min<unsigned>(sector_data_count(record), kReadBackLength);
    bool same = true;
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t expected = record[3 + i];
        if (print_each) printf("Lectura crc (%02X %02X) %d\n", flash[i], expected, i);
        if (mode == read_back::vector_area) printf("%04X (%02X %02X)\n", address + i, flash[i], expected);
        if (flash[i] != expected) {
            printf("Fallo en direccion %04X (%02X %02X)\n", address + i, flash[i], expected);
            same = false;
        }
    }
    return same;
}

// Writes a sector with up to four tries, each checked by reading it back; true when it matched.
bool write_verified(const sector_record& record, read_back mode, bool print_each) {
    for (unsigned attempt = 1;; ++attempt) {
        if (sector_matches(record, mode, print_each)) return true;
        printf("error sector %04X (%d)\n", sector_address(record), attempt);
        if (attempt == kSectorTries) return false;
        graba_sector(record);
    }
}

// ---- the battery microcontroller's data ----------------------------------------------------------

void GetDataBATFlash(datos_BAT_t* history) {
    uint8_t data[20];
    if (!write_byte(DIR_I2C, 0xB9)) {
        puts("erro escribindo 0xB9 para ler datos bateria");
        return;
    }
    wait_ms(500);
    if (!read_bytes(DIR_I2C, data, sizeof data)) {
        puts("error optendo datos bateria");
        return;
    }
    history->contador_cargas = be16(data);
    history->contador_descargas = be16(data + 2);
    history->tempo_carga = be16(data + 4);
    history->tempo_descarga = be16(data + 6);
    history->vBAT = be16(data + 8);
    history->enerxia = be32(data + 10);
    history->enerxia_max = be32(data + 14);
    history->crc_flash = be16(data + 18);
    printf("Nivel vBAT %d %X; contadores de carga %d descarga %d; tempo carga %d descarga %d;\n",
           history->vBAT, history->vBAT, history->contador_cargas, history->contador_descargas,
           history->tempo_carga, history->tempo_descarga);
    printf("Enerxia %d x%X) (enerxia max %d (%x))\n", history->enerxia, history->enerxia,
           history->enerxia_max, history->enerxia_max);
    uint16_t crc = history->contador_cargas ^ history->contador_descargas ^ history->tempo_carga ^
                   history->tempo_descarga ^ history->vBAT ^ 0xAAAA;
    crc ^= static_cast<uint16_t>(history->enerxia >> 16) ^ static_cast<uint16_t>(history->enerxia);
    crc ^= static_cast<uint16_t>(history->enerxia_max >> 16) ^ static_cast<uint16_t>(history->enerxia_max);
    printf("crc calculada %04X\n", crc);
    printf("crc en eeprom 0x%02X%02X\n", data[18], data[19]);
}

// The battery parameters (command 0x00) into the history; false on a short answer.
bool GetDataBAT(datos_BAT_t* history) {
    uint8_t data[40];
    if (!write_byte(DIR_I2C, 0x00)) {
        puts("erro escribindo 2 para restaurar parametros bateria");
        fail_exit();
    }
    wait_ms(10);
    if (!read_bytes(DIR_I2C, data, sizeof data)) {
        puts("error optendo param bateria");
        return false;
    }
    for (int i = 0; i < 36; ++i) printf("%02d,", data[i]);
    putchar('\n');
    history->vBAT = be16(data + 2);
    history->tempo_descarga = be16(data + 12);
    history->tempo_carga = be16(data + 14);
    history->contador_cargas = be16(data + 16);
    history->contador_descargas = be16(data + 18);
    history->version_SW = data[21];
    history->revision_SW = data[22];
    history->build_SW = data[23];
    history->enerxia = be32(data + 26);
    history->enerxia_max = be32(data + 30);
    history->crc_app = be16(data + 34);
    printf("Version SW %d.%02d, build %d\n", history->version_SW, history->revision_SW, history->build_SW);
    printf("Nivel vBAT %d; contadores de carga %d descarga %d; tempo carga %d descarga %d;\n", history->vBAT,
           history->contador_cargas, history->contador_descargas, history->tempo_carga,
           history->tempo_descarga);
    printf("Enerxia %d (enerxia max %d)\n", history->enerxia, history->enerxia_max);
    printf("Crc app%04X\n", history->crc_app);
    return true;
}

// Reads a 16-byte serial number with a command; prints it as text and as hex digits. False when
// it could not be read.
bool read_serial(uint8_t command, const char* label, uint8_t serial[16]) {
    if (!write_byte(DIR_I2C, command)) {
        printf("erro escribindo %d para averiguar numero de serie\n", command);
        fail_exit();
    }
    wait_ms(10);
    if (!read_bytes(DIR_I2C, serial, 16)) {
        puts("error optendo numero serie");
        return false;
    }
    char text[17] = {};
    memcpy(text, serial, 16);
    printf("%s %s\n", label, text);
    for (int i = 0; i < 16; ++i) printf("%02X", serial[i]);
    putchar('\n');
    return true;
}

// ---- the steps of a run --------------------------------------------------------------------------

struct run_options {
    bool debug = false;       // -q
    bool reset_data = false;  // -r
    std::string bus;          // device path of the bus
    std::string file;         // device path of the firmware file
    std::string file_typed;   // the firmware file as given on the command line
};

// The address argument: hexadecimal after "0x", else decimal; -1 when it is no 7-bit address.
int parse_address(const char* text) {
    const char* hex = strstr(text, "0x");
    const char* digits = hex ? hex + 2 : text;
    char* end = nullptr;
    errno = 0;
    long value = strtol(digits, &end, hex ? 16 : 10);
    if (end == digits || *end != '\0' || errno != 0 || value < 0 || value > 0x7F) return -1;
    if (hex) printf("0x%02X\n", static_cast<unsigned>(value));
    return static_cast<int>(value);
}

// The model the file is for (an index in kModels), or -1.
int find_file_model(const std::string& path, const std::string& typed) {
    file_ptr file(plat_fopen(path, "r"));
    if (!file) {
        printf("Error open file %s%s\n", typed.c_str(), plat_root_note().c_str());
        fail_exit();
    }
    char line[kLineMax];
    char previous[kLineMax] = "";
    while (fgets(line, sizeof line, file.get())) {
        for (int m = 0; m < 4; ++m) {
            if (CheckText(line, previous, kModels[m].hex_text)) {
                printf("Actualización para %s\n", kModels[m].text);
                return m;
            }
        }
        memcpy(previous, line, sizeof line);
    }
    puts("non atopado modelo");
    return -1;
}

// Checks every S1 record before anything is written: a damaged file must not half-flash the chip.
bool firmware_file_sound(const std::string& path) {
    file_ptr file(plat_fopen(path, "r"));
    if (!file) return false;
    char line[kLineMax];
    sector_record record{};
    for (int number = 1; fgets(line, sizeof line, file.get()); ++number) {
        if (s19_parse_line(line, &record) < 0) {
            printf("rexistro S19 erroneo na linea %d\n", number);
            return false;
        }
    }
    return true;
}

bool process_alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// This process and its ancestors, which must never be signalled.
std::set<pid_t> own_lineage() {
    std::set<pid_t> lineage{getpid(), getppid()};
    pid_t pid = getppid();
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        // The kernel's process table, not a file of the device tree.
        file_ptr stat(fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r"));
        if (!stat) break;
        int parent = 0;
        if (fscanf(stat.get(), "%*d (%*[^)]) %*c %d", &parent) != 1) break;
        pid = parent;
        lineage.insert(pid);
    }
    return lineage;
}

// Ends the processes that hold the bus: SIGTERM first, SIGKILL when one does not end within 1 s.
void free_the_bus(const std::string& bus) {
    std::string output;
    if (plat_run({"fuser", plat_path(bus)}, &output) < 0) {
        puts("error en popen");
        fail_exit();
    }
    const std::set<pid_t> lineage = own_lineage();
    std::istringstream words(output);
    std::string word;
    while (words >> word) {
        char* end = nullptr;
        long pid = strtol(word.c_str(), &end, 10);
        if (end == word.c_str() || pid <= 1) continue;  // access letters and the like
        if (lineage.count(static_cast<pid_t>(pid))) {
            printf("pid %ld ocupando bus %s: proceso propio, non se mata\n", pid, bus.c_str());
            continue;
        }
        printf("pid %ld ocupando bus %s\n", pid, bus.c_str());
        kill(static_cast<pid_t>(pid), SIGTERM);
        for (int poll = 0; poll < 100000 && process_alive(static_cast<pid_t>(pid)); ++poll) {
            if (poll == 100) kill(static_cast<pid_t>(pid), SIGKILL);
            wait_ms(10);
        }
    }
}

void power_fibre_module() {
    for (const char* line : {"/sys/class/gpio/gpio478/value", "/sys/class/gpio/gpio466/value"}) {
        file_ptr value(plat_fopen(line, "w"));
        if (value) fputs("1", value.get());
    }
    wait_ms(100);
}

// The model the microcontroller answers must match the file's.
void check_model(int file_model) {
    if (!write_byte(DIR_I2C, 'P')) {
        wait_ms(10);
        if (!write_byte(DIR_I2C, 'P')) {
            puts("erro escribindo 80 para averiguar modelo");
            fail_exit();
        }
    }
    wait_ms(10);
    char answer[9] = {};
    if (!read_bytes(DIR_I2C, reinterpret_cast<uint8_t*>(answer), 8)) {
        puts("error optendo modelo");
        return;
    }
    printf("modelo %s\n", answer);
    for (int m = 0; m < 4; ++m) {
        if (strstr(answer, kModels[m].text) && m != file_model) {
            printf("Erro de modelo <=> ficheiro. Modelo %s e ficheiro para %s\n", kModels[m].text,
                   file_model >= 0 ? kModels[file_model].text : "");
            fail_exit();
        }
    }
}

struct boot_info {
    int version = 0;
    int revision = 0;
    bool verify() const { return version == 1 && revision > 1; }
    bool vector_read_back() const { return version == 1 && revision > 3; }
};

boot_info enter_boot() {
    if (!write_byte(DIR_I2C, 0xA5)) {
        puts("erro escribindo 0xA5");
        fail_exit();
    }
    wait_ms(1);
    if (!write_byte(DIR_I2C, 0xDA)) {
        puts("erro escribindo 0xDA");
        fail_exit();
    }
    wait_ms(2000);
    puts("entrando en modo boot");
    uint8_t version = 0;
    uint8_t revision = 0;
    read_bytes(DIR_I2C_BOOT, &version, 1);
    read_bytes(DIR_I2C_BOOT, &revision, 1);
    printf("Version boot %d\n", version);
    printf("Revision boot %d\n", revision);
    return {version, revision};
}

// A record that runs into the protected area is cut at its start.
void cut_at_protected_area(sector_record* record) {
    const unsigned address = sector_address(*record);
    if (address + sector_data_count(*record) <= kProtectedStart) return;
    printf("recortado sector 0x%04X: non se escribe desde 0x%04X\n", address, kProtectedStart);
    (*record)[0] = static_cast<uint8_t>(kProtectedStart - address + 3);
    sector_seal(record);
}

// Writes every S1 record of the file; the number of sectors that could not be written.
int write_records(FILE* file, const boot_info& boot) {
    int failed = 0;
    char line[kLineMax];
    sector_record record{};
    while (fgets(line, sizeof line, file)) {
        if (s19_parse_line(line, &record) != 1) continue;
        const unsigned address = sector_address(record);
        if (address >= kProtectedStart) {
            printf("descartado sector de zona protexida contra escritura 0x%02X%02X\n", record[1], record[2]);
            continue;
        }
        cut_at_protected_area(&record);
        if (address < kVectorAreaStart) {
            const int result = graba_sector(record);
            bool written = boot.verify() ? write_verified(record, read_back::flash, false) : false;
            if (!boot.verify()) {
                int last = result;
                for (unsigned attempt = 1; last != kResultWritten && attempt < kSectorTries; ++attempt)
                    last = graba_sector(record);
                written = last == kResultWritten;
            }
            if (written)
                putchar('#');
            else
                ++failed;
        } else {
            const int result = graba_sector(record);
            const bool checked = boot.vector_read_back() && record[1] == 0xEF && record[2] > 0xBF;
            bool written =
                checked ? write_verified(record, read_back::vector_area, false) : result == kResultWritten;
            if (!written) ++failed;
            printf("#(%04X %d)", address, record[0]);
        }
        fflush(stdout);
        wait_ms(1);
    }
    putchar('\n');
    return failed;
}

// Leaves the boot loader.
void leave_boot() {
    puts("Finalizando con F");
    if (!write_byte(DIR_I2C_BOOT, 'F')) {
        puts("erro finalizando boot");
        fail_exit();
    }
    wait_ms(10);
    uint8_t answer = 0;
    if (read_bytes(DIR_I2C_BOOT, &answer, 1)) {
        printf("fin grabacion %02X\n", answer);
    } else {
        puts("error lendo fin grabacion");
        write_byte(DIR_I2C_BOOT, 'F');
    }
}

// Writes a command, the bytes (one per write) and a closing byte when given; true when all went.
bool write_block(uint8_t command, const uint8_t* bytes, size_t count, int closing) {
    bool ok = write_byte(DIR_I2C, command);
    wait_ms(1);
    for (size_t i = 0; i < count; ++i) ok = write_byte(DIR_I2C, bytes[i]) && ok;
    if (closing >= 0) {
        wait_ms(1);
        ok = write_byte(DIR_I2C, static_cast<uint8_t>(closing)) && ok;
    }
    return ok;
}

void put_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t* p, uint32_t v) {
    put_be16(p, static_cast<uint16_t>(v >> 16));
    put_be16(p + 2, static_cast<uint16_t>(v));
}

// The battery history and both serial numbers go back into the battery microcontroller.
bool restore_battery(const datos_BAT_t& history, uint8_t serial[16], uint8_t pre_serial[16]) {
    wait_ms(1000);
    uint8_t data[18];
    put_be16(data, history.contador_cargas);
    put_be16(data + 2, history.contador_descargas);
    put_be16(data + 4, history.tempo_carga);
    put_be16(data + 6, history.tempo_descarga);
    put_be16(data + 8, history.vBAT);
    put_be32(data + 10, history.enerxia);
    put_be32(data + 14, history.enerxia_max);
    bool ok = write_block(0xA8, data, sizeof data, -1);
    if (serial[14] == 0 && serial[15] == 0) serial[15] = 1;
    pre_serial[14] = pre_serial[15] = 0;
    for (uint8_t* number : {serial, pre_serial}) {
        uint8_t marked[16];
        for (int i = 0; i < 16; ++i) marked[i] = number[i] | 0x80;
        ok = write_block(0xA7, marked, sizeof marked, 0xDC) && ok;
        wait_ms(1);
    }
    return ok;
}

bool parse_arguments(int argc, char** argv, run_options* options) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-q") == 0) {
            puts("modo debug");
            options->debug = true;
        } else if (strcmp(argv[i], "-r") == 0) {
            puts("reset datos");
            options->reset_data = true;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (argc <= 3 || positional.size() < 3) {
        puts("faltan parametros");
        puts("powerflash dev_i2c dir_i2c file.abs.s19");
        return false;
    }
    const int address = parse_address(positional[1].c_str());
    if (address < 0) {
        puts("DIR I2C erronea");
        return false;
    }
    DIR_I2C = DIR_I2C_BOOT = static_cast<uint16_t>(address);
    options->bus = plat_device_path(positional[0]);
    options->file = plat_device_path(positional[2]);
    options->file_typed = positional[2];
    return true;
}

int run(const run_options& options) {
    puts("vamos a polo crc");
    const int crc = CalculaCRC(options.file.c_str());
    printf("CRC calculco %X\n", crc);
    const int file_model = find_file_model(options.file, options.file_typed);
    if (!firmware_file_sound(options.file)) return kFail;
    const bool battery = file_model == 0;

    // The monitor of QV7 lets go of the bus; then whatever still holds it is ended.
    plat_run({"meterlink", "-q"});
    wait_ms(2000);
    free_the_bus(options.bus);

    if (i2c_init(options.bus) != 0) {
        printf("Error abrindo bus i2c %s\n", options.bus.c_str());
        return kFail;
    }
    if (file_model == 2) power_fibre_module();
    check_model(file_model);

    datos_BAT_t history;
    uint8_t serial[16] = {};
    uint8_t pre_serial[16] = {};
    if (battery) {
        GetDataBATFlash(&history);
        bool saved = read_serial(0x40, "SN", serial);
        saved = read_serial('X', "SN premontado", pre_serial) && saved;
        saved = GetDataBAT(&history) && saved;
        if (options.reset_data) {
            history.contador_cargas = history.contador_descargas = 0;
            history.tempo_carga = history.tempo_descarga = 0;
            history.enerxia = 0;
            history.enerxia_max = kEnergyMaxAfterReset;
        }
        if (options.debug) return kFail;
        // The flash write erases what could not be saved: the battery would lose its serials or history.
        if (!saved) {
            puts("non se gardaron os datos da bateria, non se grava");
            return kFail;
        }
    }

    file_ptr file(plat_fopen(options.file, "r"));
    if (!file) {
        printf("fallo o abrir o aquivo %s%s\n", options.file_typed.c_str(), plat_root_note().c_str());
        return kFail;
    }
    const boot_info boot = enter_boot();
    if (battery) {
        sector_record serial_sector{};
        serial_sector[0] = 0x13;
        serial_sector[1] = 0xE4;
        serial_sector[2] = 0x00;
        memcpy(&serial_sector[3], serial, 16);
        sector_seal(&serial_sector);
        printf("granbando serial (st=0x%02X)\n", graba_sector(serial_sector));
        wait_ms(2);
    }

    puts("vamos grabar o crc na posicion 0xE800");
    sector_record crc_sector{};
    crc_sector[0] = 4;
    crc_sector[1] = kChecksumAddress >> 8;
    crc_sector[2] = kChecksumAddress & 0xFF;
    crc_sector[3] = static_cast<uint8_t>(crc);
    sector_seal(&crc_sector);
    const int crc_result = graba_sector(crc_sector);
    if (crc_result == kResultBusy) {
        puts("error grabando crc, vamos intentar sair de modo grabacion");
        FinalizarGrabacion();
        return kFail;
    }
    int failed = 0;
    if (boot.verify()) {
        if (!write_verified(crc_sector, read_back::flash, true)) ++failed;
    } else if (crc_result != kResultWritten) {
        ++failed;
    }

    failed += write_records(file.get(), boot);
    leave_boot();
    if (failed > 0) {
        // The chip holds an incomplete application: say so rather than report success.
        printf("erro: %d sectores sen grabar\n", failed);
        return kFail;
    }
    if (!battery) return 0;
    if (!restore_battery(history, serial, pre_serial)) {
        puts("erro restaurando datos bateria");
        return kFail;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (plat_init("powerflash") != 0) return kFail;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    printf("Actualizador micros SH16 por I2C. Version %d.%02d\n", kVersion, kRevision);
    run_options options;
    if (!parse_arguments(argc, argv, &options)) return kFail;
    const int status = run(options);
    fflush(stdout);
    return status;
}
