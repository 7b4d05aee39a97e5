// power: the power microcontroller, the front LEDs, temperatures and the real-time clock.
#include "core/power.h"

#include <fcntl.h>
#include <linux/rtc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/battery.h"
#include "core/console.h"
#include "core/events.h"
#include "core/i2c.h"
#include "core/threads.h"
#include "core/utils.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t EXPANDER_ALWAYS = 0x40;  // bit 6 of the outputs is always written as 1
constexpr int kSwitchOffTries = 50;
constexpr const char* kConfigPath = "/etc/QV7/config";
constexpr const char* kSocTemperaturePath = "/sys/devices/virtual/thermal/thermal_zone0/temp";

int g_charger_state = -1;  // -1 until the first call, so that it always acts
int g_accessory_id = 0, g_accessory_flag = 0;

int sh16_send(const uint8_t* bytes, uint16_t count) {
    std::lock_guard<std::mutex> guard(sh16_lock());
    return i2c_write(i2c_bus_power, SH16_ADDRESS, bytes, count);
}

int expander_write(uint8_t reg, uint8_t value) {
    return i2c_write_reg(i2c_bus_keypad, I2C_ADDR_EXPANDER, reg, value);
}

// The date and time fields shared by the clock chip's record and the C library's.
template <typename From, typename To>
void copy_fields(const From& from, To& to) {
    to.tm_sec = from.tm_sec;
    to.tm_min = from.tm_min;
    to.tm_hour = from.tm_hour;
    to.tm_mday = from.tm_mday;
    to.tm_mon = from.tm_mon;
    to.tm_year = from.tm_year;
}

void print_time_line(const char* format, const tm& t) {
    printf(format, t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

}  // namespace

std::mutex& sh16_lock() {
    static std::mutex lock;
    return lock;
}

int set_charger(int on, int keep, int) {
    if (on == g_charger_state) return 0;
    g_charger_state = on;
    const uint8_t* enable = SH16_CHARGER_ENABLE;
    const uint8_t* path = SH16_CHARGER_PATH;
    sh16_send(enable, 2);
    if (on) {
        sh16_send(enable, 2);
        if (keep == 0) sh16_send(path, 2);
    }
    return 1;
}

int power_init() {
    set_charger(1, 0, 0);
    expander_write(EXPANDER_REG_POLARITY, 0x00);
    expander_write(EXPANDER_REG_DIRECTION, 0x08);
    int result = expander_write(EXPANDER_REG_OUTPUT, 0x56);
    if (result == 2) expander_update_leds();
    return result;
}

int expander_set_outputs(uint8_t value) {
    return expander_write(EXPANDER_REG_OUTPUT, value | EXPANDER_ALWAYS);
}

int expander_update_leds() {
    events_record.led_toggle ^= 1;
    uint8_t pattern;
    if (flag_get(battery_state.charge_code) == 4)
        pattern = events_lnb_active ? 0x10 : 0x12;
    else
        pattern = events_lnb_active ? 0x14 : 0x16;
    return expander_set_outputs(pattern);
}

int power_off(int) {
    int result = expander_write(EXPANDER_REG_OUTPUT, 0x66);
    set_charger(0, 0, 0);
    console_info("PowerOFF");
    fflush(stdout);
    for (int attempt = 0; attempt < kSwitchOffTries; ++attempt) {
        sh16_send(SH16_SWITCH_OFF, 2);
        sleep_ms(100);
        bool answers = i2c_probe(i2c_bus_power, SH16_ADDRESS);
        printf("Intento apagado, probe 0x44 %d\n", answers ? 1 : 0);
        if (!answers) return result;
    }
    puts("Agotados reintentos");
    return result;
}

uint8_t lnb_supply_range_byte(int voltage_tenths) {
    if (voltage_tenths <= 50) return SH16_LNB_RANGE_5V;
    if (voltage_tenths <= 135) return SH16_LNB_RANGE_13V5;
    if (voltage_tenths <= 190) return SH16_LNB_RANGE_19V;
    return SH16_LNB_RANGE_HIGH;
}

int lnb_supply_range_set(int on, int voltage_tenths, bool scr_on) {
    auto send = [](uint8_t byte) { return sh16_send(&byte, 1) == 1 ? 0 : -1; };
    int result;
    if (on) {
        result = send(scr_on ? SH16_LNB_RANGE_13V5 : lnb_supply_range_byte(voltage_tenths));
        // No supply on when the range was not taken: it would run on the previous range.
        if (result == 0) result = send(SH16_LNB_SUPPLY_ON);
    } else {
        result = send(SH16_LNB_SUPPLY_OFF);
    }
    sleep_ms(100);
    return result;
}

int read_power_status(power_status* status) {
    uint8_t reply[28];
    const uint8_t reg = SH16_STATUS_BLOCK;
    {
        std::lock_guard<std::mutex> guard(sh16_lock());
        if (i2c_write(i2c_bus_power, SH16_ADDRESS, &reg, 1) != 1 ||
            i2c_read(i2c_bus_power, SH16_ADDRESS, reply, sizeof reply) != static_cast<int>(sizeof reply))
            return -1;
    }
    bool signed_at_24 = sh16_signed(reply + 24);
    bool signed_at_25 = sh16_signed(reply + 25);
    // An unsigned reply is stale or garbled: say so rather than send old values as new.
    if (!signed_at_24 && !signed_at_25) return 0;
    int state = reply[0];
    int code = (state >> 2) & 7;
    uint8_t flags = 0;
    if ((state & 1) && (code == 2 || code == 3)) flags |= 0x01;
    if (code == 4) flags |= 0x04;
    if (!(state & 0x80)) flags |= 0x08;
    status->flags = flags;
    status->battery_percent = reply[1];
    status->battery_voltage = static_cast<uint16_t>(((reply[2] << 8) | reply[3]) / 10);
    status->supply_voltage = static_cast<uint16_t>(((reply[4] << 8) | reply[5]) / 10);
    status->charge_current = code == 2 ? 3000 : code == 3 ? 1000 : 0;
    status->reserved = 0;
    return 1;
}

int accessory_set(int id, int flag) {
    if (id == g_accessory_id && flag == g_accessory_flag) return 0;
    if (flag > 1) return -1;
    g_accessory_id = id;
    g_accessory_flag = flag;
    if (id != 0) printf("Warning: dispositivo desconocido (0x%X)\n", id);
    return 1;
}

int read_board_temperature(int* tenths) {
    const uint8_t reg = 0x00;
    uint8_t bytes[2];
    if (i2c_write(i2c_bus_power, TEMP_SENSOR_ADDRESS, &reg, 1) != 1) return -1;
    sleep_ms(10);
    if (i2c_read(i2c_bus_power, TEMP_SENSOR_ADDRESS, bytes, 2) != 2) return -1;
    int value = static_cast<int8_t>(bytes[0]) * 10;
    if (bytes[1] & 0x80) value += value < 0 ? -5 : 5;
    *tenths = value;
    return 1;
}

int read_soc_temperature() {
    FILE* f = plat_fopen(kSocTemperaturePath, "r");
    if (!f) return 0;
    int millidegrees = 0;
    if (fscanf(f, "%d", &millidegrees) != 1) millidegrees = 0;
    fclose(f);
    return millidegrees / 100;
}

int rtc_read(struct tm* out) {
    int fd = plat_open("/dev/rtc", O_RDONLY);
    if (fd < 0) {
        perror("RTC_RD_TIME open");
        return -1;
    }
    rtc_time rt{};
    if (plat_ioctl(fd, RTC_RD_TIME, &rt) < 0) {
        perror("RTC_RD_TIME ioctl");
        plat_close(fd);
        return -1;
    }
    *out = {};
    copy_fields(rt, *out);
    print_time_line("\n\nCurrent RTC date/time is %d-%d-%d, %02d:%02d:%02d.\n", *out);
    plat_close(fd);
    return 0;
}

int rtc_settime(const struct tm* time) {
    print_time_line("rtc_settime %d-%d-%d, %02d:%02d:%02d.\n", *time);
    int fd = plat_open("/dev/rtc", O_WRONLY);
    if (fd < 0) {
        perror("RTC_RD_TIME open");
        puts("error RTC_RD_TIME open");
        return -1;
    }
    rtc_time rt{};
    copy_fields(*time, rt);
    if (plat_ioctl(fd, RTC_SET_TIME, &rt) < 0) {
        perror("RTC_SET_TIME ioctl");
        puts("error RTC_SET_TIME open");
        plat_close(fd);
        return -1;
    }
    plat_close(fd);
    return 0;
}

int rtc_from_system() {
    timeval now{};
    plat_wall_time(&now);
    tm utc{};
    time_t seconds = now.tv_sec;
    gmtime_r(&seconds, &utc);
    return rtc_settime(&utc);
}

time_t rtc_time_check(time_t t) {
    struct stat st {};
    if (plat_stat(kConfigPath, &st) != 0) return 0;
    if (t >= st.st_mtime) return t;
    char rtc_text[32], file_text[32];
    tm local{};
    localtime_r(&t, &local);
    strftime(rtc_text, sizeof rtc_text, "%d-%m-%Y %H:%M:%S", &local);
    localtime_r(&st.st_mtime, &local);
    strftime(file_text, sizeof file_text, "%d-%m-%Y %H:%M:%S", &local);
    puts("Error en RCT TIME la fecha es erronea");
    printf("  Time RTC  %s\n", rtc_text);
    printf("  Time FILE %s\n", file_text);
    return st.st_mtime + 1;
}

void clock_init() {
    tm rtc{};
    // A clock that cannot be read leaves the system clock as it is, never a made-up date.
    if (rtc_read(&rtc) != 0) return;
    time_t t = timegm(&rtc);
    time_t checked = rtc_time_check(t);
    timeval tv{};
    if (checked != 0 && checked != t) {
        tv.tv_sec = checked;
        plat_set_wall_time(&tv);
        rtc_from_system();
    } else {
        tv.tv_sec = t;
        plat_set_wall_time(&tv);
    }
}
