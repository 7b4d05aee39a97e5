// battery: the gauge on the power microcontroller's readings.
#include "core/battery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/factory.h"
#include "core/i2c.h"
#include "core/power.h"
#include "core/threads.h"
#include "core/utils.h"
#include "platform/platform.h"

battery_state_record battery_state = {};

namespace {

constexpr int kNoMatch = 255;     // no point of the curve matches: no change
constexpr int kTableEnd = -1;     // below the last table entry while running
constexpr int kHoldUpdates = 15;  // updates a level is held after the charge state changed
constexpr int kCurveChargeFullMv = 8499;
constexpr int kEmptyCentivolts = 650;  // on the battery below 6.50 V the meter switches off

constexpr int kDischargeTable[20] = {8190, 8050, 7940, 7860, 7770, 7690, 7610, 7530, 7360, 7270,
                                     7200, 7180, 7120, 7080, 7040, 7020, 6980, 6900, 6800, 6730};
constexpr int kChargeTable[20] = {8310, 8220, 8110, 8000, 7900, 7810, 7720, 7650, 7590, 7530,
                                  7470, 7430, 7400, 7380, 7350, 7320, 7290, 7220, 7140, 7070};

struct curve {
    std::vector<uint16_t> millivolts;
    std::vector<int32_t> seconds;  // since the first point
    bool empty() const { return millivolts.empty(); }
};

curve g_discharge, g_charge;
int g_charge_time_to_max = 1;  // T: seconds of charge at maximum current
int g_previous_code = 0xFF;
int g_hold = 0;

// The series of the service-mode logs.
struct log_series {
    const char* kind;   // "carga" or "descarga"
    const char* title;  // "Carga" or "Descarga"
    bool armed = false;
    std::string file;  // device path of the file being written
};
log_series g_charge_log{"carga", "Carga", false, {}}, g_discharge_log{"descarga", "Descarga", false, {}};

bool signed_reply(const uint8_t* reply) {
    return sh16_signed(reply + 2);
}

// One command byte and its 4-byte reply, as one exchange. 1, or -1 when a transfer failed.
int sh16_exchange(uint8_t command, uint8_t reply[4]) {
    std::lock_guard<std::mutex> guard(sh16_lock());
    if (i2c_write(i2c_bus_power, SH16_ADDRESS, &command, 1) != 1) return -1;
    if (i2c_read(i2c_bus_power, SH16_ADDRESS, reply, 4) != 4) return -1;
    return 1;
}

int ready_mask(int n) {
    switch (n) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 8;
        case 10:
            return 4;
        default:
            return 0;
    }
}

// Parses a curve file: lines "time,date,unused,centivolts"; shorter lines are skipped.
curve load_curve(FILE* file) {
    curve c;
    char line[256];
    int first_time = 0;
    while (fgets(line, sizeof line, file)) {
        int time = 0, unused = 0, centivolts = 0;
        char date[32];
        if (sscanf(line, "%d,%31[^,],%d,%d", &time, date, &unused, &centivolts) < 4) continue;
        if (c.empty()) first_time = time;
        // In 64 bits and held to the fields' ranges: damaged lines never wrap.
        c.seconds.push_back(
            static_cast<int32_t>(std::clamp<int64_t>(int64_t{time} - first_time, INT32_MIN, INT32_MAX)));
        c.millivolts.push_back(
            static_cast<uint16_t>(std::clamp<int64_t>(int64_t{centivolts} * 10, 0, UINT16_MAX)));
    }
    return c;
}

int count_lines(FILE* file) {
    int lines = 0;
    for (int ch; (ch = fgetc(file)) != EOF;)
        if (ch == '\n') ++lines;
    rewind(file);
    return lines;
}

int table_level(const int (&table)[20], int millivolts, int top) {
    for (int i = 0; i < 20; ++i)
        if (table[i] < millivolts) return top - 5 * i;
    return kTableEnd;
}

// A level computed from a curve, held to 0..100 %: a curve whose times go backwards (or run past its
// last point) must not give a percentage the gauge and the microcontroller cannot hold.
int curve_percent(int64_t level) {
    return static_cast<int>(std::clamp<int64_t>(level, 0, 100));
}

int round5(int level) {
    return level / 5 * 5;
}

void store_level_in_micro(int level) {
    uint8_t command = static_cast<uint8_t>(SH16_STORE_PERCENT | (level / 5));
    std::lock_guard<std::mutex> guard(sh16_lock());
    if (i2c_write(i2c_bus_power, SH16_ADDRESS, &command, 1) != 1) puts("Fallo salvando valor en sh16");
}

void set_level(int level, int millivolts) {
    flag_set(battery_state.level, level);
    printf("nivel bat %d(vbat %d)\n", level, millivolts);
    store_level_in_micro(level);
}

int out_flags() {
    return battery_state.charge_code == 4 ? 5 : battery_state.charging ? 1 : 0;
}

uint16_t value16(const uint8_t bytes[2]) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

// ---- service-mode logs ----------------------------------------------------------------------------

// The newest file of a kind in /media/data/battery (device path), "" when none.
std::string newest_log(const char* kind) {
    std::string prefix = std::string(kind) + "-";
    std::vector<std::string> names;
    const int listed = dir_names("/media/data/battery", names);
    if (listed == 0) return "";
    // A listing that breaks off is said; the newest of what it gave is taken.
    if (listed < 0) perror("readdir");
    std::string best;
    time_t best_time = 0;
    for (const std::string& name : names) {
        if (name.rfind(prefix, 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".csv") != 0)
            continue;
        struct stat st {};
        std::string path = "/media/data/battery/" + name;
        if (plat_lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (best.empty() || st.st_mtime >= best_time) {
            best = path;
            best_time = st.st_mtime;
        }
    }
    return best;
}

// The time field of the last line of a log, or -1.
long last_log_time(const std::string& path) {
    FILE* f = plat_fopen(path, "r");
    if (!f) return -1;
    char line[256];
    long last = -1;
    while (fgets(line, sizeof line, f)) {
        long t;
        if (sscanf(line, "%ld,", &t) == 1) last = t;
    }
    fclose(f);
    return last;
}

void append_text(const std::string& path, const std::string& text) {
    if (FILE* f = plat_fopen(path, "a")) {
        fputs(text.c_str(), f);
        fclose(f);
    }
}

void log_point(log_series& series, log_series& other) {
    other.armed = false;
    other.file.clear();
    if (!series.armed) {  // the first call of a series only arms it
        series.armed = true;
        return;
    }
    timeval now{};
    plat_wall_time(&now);
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    char date[16], clock[16];
    strftime(date, sizeof date, "%d-%m-%y", &local);
    strftime(clock, sizeof clock, "%H:%M:%S", &local);

    if (mount_datafs_rw() != 0) return;
    if (series.file.empty()) {
        plat_mkdir("/media/data/battery", 0700);
        std::string last = newest_log(series.kind);
        long last_time = last.empty() ? -1 : last_log_time(last);
        if (!last.empty() && last_time >= 0 && seconds - last_time <= 60) {
            series.file = last;
            printf("\n\nContinuo la %s en %s (%d)\n", series.title, last.c_str(), 0);
        } else {
            for (int seq = 0;; ++seq) {
                std::string name = "/media/data/battery/" + std::string(series.kind) + "-" + date + "-" +
                                   std::to_string(seq) + ".csv";
                if (!file_exist(name.c_str())) {
                    series.file = name;
                    append_text(name, "time,time,level,vBat\n");
                    printf("\n\nEmpiezo la %s en %s (%d)\n", series.title, name.c_str(), seq);
                    break;
                }
            }
        }
    }
    char row[128];
    snprintf(row, sizeof row, "%ld,%s-%s,%d,%d\n", static_cast<long>(seconds), date, clock,
             battery_state.level, battery_state.battery_voltage);
    append_text(series.file, row);
    mount_datafs_ro();
}

// One gauge step: 1 after a reading (even when the voltage could not be read), 0 when the
// microcontroller did not answer.
int battery_level() {
    uint8_t status[2];
    if (power_micro_read(0, status) != 1) return 0;
    int state = status[0];
    int code = (state >> 2) & 7;
    if (code != g_previous_code || (code == 1 && (state & 0x80))) {
        printf("reiniciado retardo a 4(%02X %02X %02X)\n", code, g_previous_code & 0xFF, value16(status));
        g_hold = kHoldUpdates;
    }
    g_previous_code = code;
    flag_set(battery_state.charge_code, code);
    flag_set(battery_state.external_supply, (state & 0x80) ? 1 : 0);
    flag_set(battery_state.charging, ((state & 1) && (code == 2 || code == 3)) ? 1 : 0);

    uint8_t volts[2];
    if (power_micro_read(2, volts) != 1) {
        if (g_hold > 0) --g_hold;
        return 1;
    }
    int millivolts = value16(volts);
    flag_set(battery_state.battery_voltage, millivolts / 10);
    int shown = battery_state.level;
    bool held = g_hold > 0;

    const bool on_battery = !(state & 0x80);
    if (code == 1 && on_battery && millivolts / 10 < kEmptyCentivolts) {
        // An empty battery reads 0 at once, whatever the hold after the charger was unplugged: the
        // icon agrees with the empty-battery alert that comes with it.
        if (shown != 0) set_level(0, millivolts);
    } else if (code == 1) {
        int level = battery_discharge_level(millivolts, false);
        if (level == kTableEnd) {
            if (shown > 3 && !held) set_level(0, millivolts);
        } else if (level != kNoMatch && !(level + 3 >= shown && level <= shown + 35) && !held) {
            set_level(round5(level + 3), millivolts);
        }
    } else if (code == 2 || code == 3) {
        int level = battery_charge_level(millivolts, false);
        if (level != kNoMatch && level > shown + 5 && !held) set_level(round5(level), millivolts);
    } else if (code == 4 && shown != 100) {
        set_level(100, millivolts);
    }
    if (g_hold > 0) --g_hold;
    return 1;
}

}  // namespace

int power_micro_read(int n, uint8_t out[2]) {
    int mask = ready_mask(n);
    int failure = 0;
    std::lock_guard<std::mutex> guard(sh16_lock());  // the whole handshake is one sequence
    for (int attempt = 0; attempt < 10; ++attempt) {
        uint8_t reply[4];
        uint8_t command = SH16_VALUE_STATUS;
        if (i2c_write(i2c_bus_power, SH16_ADDRESS, &command, 1) != 1 ||
            i2c_read(i2c_bus_power, SH16_ADDRESS, reply, 4) != 4) {
            failure = -1;
            continue;
        }
        if (!signed_reply(reply) || (mask != 0 && !(reply[0] & mask))) continue;
        command = static_cast<uint8_t>(SH16_VALUE | n);
        if (i2c_write(i2c_bus_power, SH16_ADDRESS, &command, 1) != 1 ||
            i2c_read(i2c_bus_power, SH16_ADDRESS, reply, 4) != 4) {
            failure = -2;
            continue;
        }
        if (!signed_reply(reply)) continue;
        bool big_endian = n == 2 || n == 4 || n == 6 || n == 8 || n == 10;
        out[0] = big_endian ? reply[1] : reply[0];
        out[1] = big_endian ? reply[0] : reply[1];
        return 1;
    }
    return failure;
}

int battery_discharge_level(int millivolts, bool at_start) {
    if (g_discharge.empty()) {
        int level = table_level(kDischargeTable, millivolts, 100);
        return level == kTableEnd && at_start ? 0 : level;
    }
    const auto& mv = g_discharge.millivolts;
    size_t j = 0;
    if (millivolts < mv[0]) {
        for (j = 1; j < mv.size() && mv[j] > millivolts; ++j) {
        }
        // Below every point: an empty battery at start-up, no change while running.
        if (j == mv.size()) return at_start ? 0 : kNoMatch;
    }
    int32_t last = g_discharge.seconds.back();
    return curve_percent((int64_t{last} - g_discharge.seconds[j]) * 100 / last);
}

int battery_charge_level(int millivolts, bool at_start) {
    if (g_charge.empty()) {
        int level = table_level(kChargeTable, millivolts, 96);
        if (level == kTableEnd) return at_start ? 0 : 1;
        return level;
    }
    if (millivolts > kCurveChargeFullMv) return at_start ? 95 : 96;
    const auto& mv = g_charge.millivolts;
    size_t j = 0;
    if (millivolts >= mv[0]) {
        for (j = 1; j < mv.size() && mv[j] <= millivolts; ++j) {
        }
        if (j == mv.size()) return at_start ? 100 : kNoMatch;
    }
    return curve_percent(int64_t{g_charge.seconds[j]} * 95 / g_charge_time_to_max + 2);
}

int battery_load_calibration() {
    g_discharge = {};
    g_charge = {};
    g_charge_time_to_max = 1;
    FILE* file = plat_fopen("/media/data/descarga_cal.csv", "r");
    if (!file) {
        puts("fallo abrindo calibracion bateria personalizada");
        file = plat_fopen("/usr/share/descarga_cal.csv", "r");
        if (!file) puts("Fallo abrindo calibracion bateria por defecto");
    }
    if (file) {
        printf("temos %d lineas\n", count_lines(file));
        g_discharge = load_curve(file);
        fclose(file);
        // A curve that spans no time cannot give a level (it would divide by zero).
        if (!g_discharge.empty() && g_discharge.seconds.back() <= 0) {
            console_error("curva de descarga sin duracion: se usan las tablas");
            g_discharge = {};
        }
    }
    file = plat_fopen("/usr/share/carga_cal.csv", "r");
    if (!file) {
        puts("Fallo abrindo calibracion bateria por defecto");
    } else {
        printf("temos %d lineas en carga\n", count_lines(file));
        g_charge = load_curve(file);
        fclose(file);
        for (size_t i = 0; i < g_charge.millivolts.size() && g_charge_time_to_max == 1; ++i)
            if (g_charge.millivolts[i] > kCurveChargeFullMv) g_charge_time_to_max = g_charge.seconds[i];
        printf("tempo de carga a corrente max %d\n", g_charge_time_to_max);
        if (g_charge_time_to_max <= 0) {
            console_error("curva de carga sin tiempo a corriente maxima: se usan las tablas");
            g_charge = {};
            g_charge_time_to_max = 1;
        }
    }
    return static_cast<int>(g_discharge.millivolts.size());
}

int battery_initial_level(int* percent, int* flags) {
    uint8_t reply[4];
    if (sh16_exchange(SH16_VALUE, reply) != 1) return -1;
    if (!signed_reply(reply)) {
        printf("Error en BACA");
        for (uint8_t b : reply) printf("%02X ", b);
        puts("Error en BACA");
        return 0;
    }
    int state = reply[0];
    int code = (state >> 2) & 7;
    flag_set(battery_state.charge_code, code);
    flag_set(battery_state.charging, ((state & 1) && (code == 2 || code == 3)) ? 1 : 0);
    flag_set(battery_state.external_supply, (state & 0x80) ? 1 : 0);

    int level = -1;
    uint8_t stored[2];
    if (power_micro_read(25, stored) == 1 && stored[1] <= 100) level = stored[1];
    if (level < 0) {
        uint8_t volts[2];
        if (code == 4) {
            level = 100;
        } else if (code < 1 || code > 3 || power_micro_read(2, volts) != 1) {
            level = 25;
        } else {
            int mv = value16(volts);
            flag_set(battery_state.battery_voltage, mv / 10);
            level = code == 1 ? battery_discharge_level(mv, true) : battery_charge_level(mv, true);
            level = level == kNoMatch ? 100 : round5(level);
            if (level > 100) level = 100;
            if (level < 0) level = 0;
        }
    }
    flag_set(battery_state.level, level);
    if (percent) *percent = level;
    if (flags) *flags = out_flags();
    return 1;
}

int battery_update(int* percent, int* flags) {
    bool updated = battery_level() == 1;
    if (battery_state.level > 100) flag_set(battery_state.level, 100);
    if (!updated) {
        console_error("Error al actualizar valores bateria\n");
    } else {
        uint8_t supply[2];
        if (power_micro_read(4, supply) == 1) flag_set(battery_state.supply_voltage, value16(supply) / 10);
        if (is_debug_mode()) {
            if (!battery_state.external_supply)
                log_point(g_discharge_log, g_charge_log);
            else if (battery_state.charging)
                log_point(g_charge_log, g_discharge_log);
        }
        if (percent) *percent = battery_state.level;
        if (flags) *flags = out_flags();
    }
    bool on_battery = !battery_state.external_supply;
    int supply = battery_state.supply_voltage;
    if (on_battery && battery_state.battery_voltage < kEmptyCentivolts) return BATTERY_EMPTY;
    if ((supply >= 501 && supply <= 1069) || supply > 1500) return BATTERY_WRONG_SUPPLY;
    if (on_battery && updated && battery_state.level < 11) return BATTERY_LOW;
    return 0;
}

int power_micro_version(char* out, int size) {
    uint8_t block[32];
    uint8_t command = SH16_STATUS_BLOCK;
    {
        std::lock_guard<std::mutex> guard(sh16_lock());
        if (i2c_write(i2c_bus_power, SH16_ADDRESS, &command, 1) != 1 ||
            i2c_read(i2c_bus_power, SH16_ADDRESS, block, sizeof block) != static_cast<int>(sizeof block))
            return -1;
    }
    char text[32];
    if (sh16_signed(block + 24))
        snprintf(text, sizeof text, "%d.%02d.%05d", block[19], (block[20] << 8) | block[21],
                 (block[22] << 8) | block[23]);
    else
        snprintf(text, sizeof text, "%d.%02d.%05d", block[19], block[20], (block[21] << 8) | block[22]);
    snprintf(battery_state.firmware_version, sizeof battery_state.firmware_version, "%.24s", text);
    if (out && size > 0) snprintf(out, static_cast<size_t>(size), "%s", text);
    return 0;
}

void battery_reset() {
    g_discharge = {};
    g_charge = {};
    g_charge_time_to_max = 1;
    g_previous_code = 0xFF;
    g_hold = 0;
    g_charge_log = {"carga", "Carga", false, {}};
    g_discharge_log = {"descarga", "Descarga", false, {}};
    battery_state = {};
}
