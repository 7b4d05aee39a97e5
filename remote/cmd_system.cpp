// The remote commands of the program itself.
#include "remote/cmd_system.h"

#include "core/power.h"

#include <sys/time.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/battery.h"
#include "core/crc32.h"
#include "core/factory.h"
#include "core/serial.h"
#include "core/threads.h"
#include "core/utils.h"
#include "frontend/lnb.h"
#include "platform/platform.h"

namespace {

constexpr int kUpdateVersionSize = 15;

void raise_quit() {
    monitor_raise_flag(monitor_stop_flag(), 1);
}
void raise_restart() {
    monitor_raise_flag(monitor_hooks_get().restart_request, 1);
}
void raise_update() {
    monitor_raise_flag(monitor_hooks_get().update_request, 1);
}
void raise_power_off() {
    monitor_raise_flag(monitor_hooks_get().power_off_request, 1);
}

uint64_t read_u64_le(const uint8_t* data) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | data[i];
    return value;
}

// Starts the command in the background and reaps it from a detached thread.
bool run_in_background(const std::vector<std::string>& argv) {
    pid_t pid = plat_spawn(argv);
    if (pid < 0) return false;
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace

int cmd_getadcsat(const monitor_request*, uint8_t* reply, uint8_t) {
    reply[0] = 0;  // the ADC never reports saturation on this board
    return 1;
}

int cmd_quit(const monitor_request*, uint8_t*, uint8_t) {
    if (monitor_refused_while_powering_off("CMD_QUIT")) return -1;
    monitor_after_reply(raise_quit);
    return 0;
}

int cmd_setfi(const monitor_request* request, uint8_t*, uint8_t) {
    int mhz = request->data[0] | (request->data[1] << 8);
    return mhz >= 1070 && mhz <= 1094 ? 0 : -1;
}

int cmd_setremote(const monitor_request* request, uint8_t*, uint8_t) {
    int* remote_mode = monitor_hooks_get().remote_mode;
    if (!remote_mode) return MONITOR_UNHANDLED;
    puts("Modo remoto");
    monitor_raise_flag(remote_mode, request->data[0]);
    return 0;
}

int cmd_poweroff(const monitor_request*, uint8_t*, uint8_t) {
    if (!monitor_hooks_get().power_off_request) return MONITOR_UNHANDLED;
    monitor_after_reply(raise_power_off);
    return 0;
}

int cmd_getvcag(const monitor_request*, uint8_t* reply, uint8_t) {
    reply[0] = 0;  // no VCAG reading on this board
    return 1;
}

int cmd_resetsw(const monitor_request*, uint8_t*, uint8_t) {
    if (!monitor_hooks_get().restart_request) return MONITOR_UNHANDLED;
    if (monitor_refused_while_powering_off("CMD_RESETSW")) return -1;
    monitor_after_reply(raise_restart);
    return 0;
}

int cmd_update(const monitor_request*, uint8_t*, uint8_t) {
    if (!monitor_hooks_get().update_request) return MONITOR_UNHANDLED;
    if (monitor_refused_while_powering_off("CMD_UPDATE")) return -1;
    monitor_after_reply(raise_update);
    return 0;
}

int cmd_settime(const monitor_request* request, uint8_t*, uint8_t) {
    // All 64 bits are kept, so that dates after 2038 are set right. A count past what time_t holds is
    // refused as settimeofday refuses a time past the clock's range, before it could be narrowed
    // into another time.
    const uint64_t seconds = read_u64_le(request->data);
    timeval tv{};
    if (seconds > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) {
        errno = EINVAL;
        perror("settimeofday");
    } else {
        tv.tv_sec = static_cast<time_t>(seconds);
        if (plat_set_wall_time(&tv) != 0) perror("settimeofday");
    }
    if (auto rtc_write = monitor_hooks_get().rtc_write) rtc_write();
    return 0;
}

int cmd_exec(const monitor_request* request, uint8_t*, uint8_t) {
    if (request->length < 5) return -1;
    if (crc32_mpeg(request->data, request->length) != 0) return -1;
    int text_length = request->length - 4;
    std::string text(reinterpret_cast<const char*>(request->data), static_cast<size_t>(text_length));
    text.resize(strnlen(text.c_str(), text.size()));
    // The gate: a client with the meter in hand (on the meter itself or on its USB link, judged by
    // the interface its connection came in on), and service mode, which only such a client or a
    // person at the meter switches on. A client on Ethernet never opens it.
    if (!monitor_client_at_meter()) {
        monitor_print_not_at_meter("CMD_EXEC");
        return -1;
    }
    if (!monitor_service_mode_on()) {
        puts("CMD_EXEC refused: service mode is off");
        fflush(stdout);
        return -1;
    }
    if (static_cast<int>(text.size()) > CMD_EXEC_MAX_TEXT) {
        printf("CMD_EXEC refused: command longer than %d characters\n", CMD_EXEC_MAX_TEXT);
        return -1;
    }
    std::vector<std::string> words;
    std::string reason;
    if (!command_words(text, words, reason) || words.empty()) {
        printf("CMD_EXEC refused: %s\n", reason.empty() ? "empty command" : reason.c_str());
        return -1;
    }
    // Device paths in the command name files of the meter.
    for (std::string& word : words)
        if (word[0] == '/') word = plat_path(word);
    return run_in_background(words) ? 0 : -1;
}

int cmd_getupdateversion(const monitor_request*, uint8_t* reply, uint8_t) {
    // The hourly update check never runs on this system, so no update text is ever found.
    memset(reply, 0, kUpdateVersionSize);
    return kUpdateVersionSize;
}

int cmd_ack(const monitor_request*, uint8_t*, uint8_t) {
    return 0;
}

int cmd_zero_word(const monitor_request*, uint8_t* reply, uint8_t) {
    reply[0] = 0;
    reply[1] = 0;
    return 2;
}

int cmd_one_byte(const monitor_request*, uint8_t* reply, uint8_t) {
    reply[0] = 1;
    return 1;
}

// ---- the power microcontroller and the temperature sensor ------------------------------------------

int cmd_setaccessory(const monitor_request* request, uint8_t*, uint8_t) {
    const int id = request->data[0] | (request->data[1] << 8);
    accessory_set(id, request->data[2]);
    return 0;
}

// The battery figure of the power status: the gauge's, which the title bar shows, rather than the
// one the microcontroller keeps (they part while the gauge holds or smooths). A microcontroller
// that reports none while the meter runs on its supply has no battery: its 0 stays, which
// meterlink reads as an absent battery.
namespace {
uint8_t power_status_percent(const power_status& status) {
    const bool on_battery = (status.flags & 0x08) != 0;
    if (status.battery_percent == 0 && !on_battery) return 0;
    return static_cast<uint8_t>(std::clamp(flag_get(battery_state.level), 0, 100));
}
}  // namespace

int cmd_getpowerstatus(const monitor_request*, uint8_t* reply, uint8_t) {
    power_status status{};
    // A failed or unsigned read gets no reply rather than old values.
    if (read_power_status(&status) != 1) return -1;
    auto put16 = [&](int at, uint16_t value) {
        reply[at] = static_cast<uint8_t>(value);
        reply[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    reply[0] = status.flags;
    put16(1, status.supply_voltage);
    put16(3, status.battery_voltage);
    put16(5, status.charge_current);
    put16(7, status.reserved);
    reply[9] = power_status_percent(status);
    return 10;
}

int cmd_gettemp(const monitor_request*, uint8_t* reply, uint8_t) {
    int tenths = 0;
    if (read_board_temperature(&tenths) != 1) return -1;
    reply[0] = static_cast<uint8_t>(static_cast<int8_t>(tenths / 10));  // truncated toward zero
    return 1;
}

int cmd_getlnb(const monitor_request*, uint8_t* reply, uint8_t) {
    puts("CMD_GETLNB");
    pthread_mutex_lock(&lnb_mutex);
    const lnb_state lnb = lnb_record;
    pthread_mutex_unlock(&lnb_mutex);
    return serialize_lnb(&lnb, reply);
}
