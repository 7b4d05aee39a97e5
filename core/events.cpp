// events: the housekeeping thread qv7_events.
#include "core/events.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/battery.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "core/console.h"
#include "core/power.h"
#include "core/threads.h"
#include "core/utils.h"
#include "core/versions.h"
#include "platform/platform.h"

events_record_type events_record;
std::atomic<int> events_lnb_active{0};
std::atomic<int> events_battery_status{0};

namespace {

constexpr unsigned kPassMs = 1000;
constexpr unsigned kRemotePassMs = 500;
constexpr unsigned kSleepStepMs = 100;  // the stop flag is seen within this
constexpr int kTemperatureSleeps = 60;
constexpr int kWrongSupplyPasses = 4;
constexpr int kFaultRetries = 2;  // a fault is retried until its count exceeds this
constexpr uint64_t kGuiTryLockUs = 1000000;

events_hooks g_hooks{};
channel_record* g_channel = nullptr;
pthread_mutex_t* g_gui_mutex = nullptr;
pthread_cond_t* g_gui_cond = nullptr;
pthread_mutex_t g_own_lnb_mutex = PTHREAD_MUTEX_INITIALIZER;
worker_thread g_worker{"qv7_events"};
const worker_stop_texts kStopTexts = {"qv7_events_stop: cancelling thread ...", "pthread_join", nullptr,
                                      true};

bool stop_asked() {
    return flag_get(g_worker.stop_flag) != 0;
}

template <typename F>
void call(F* fn) {
    if (fn) fn();
}
template <typename F>
int ask(F* fn) {
    return fn ? fn() : 0;
}

// Stores a flag under the GUI mutex and wakes the supervisor loop.
void raise_flag(std::atomic<int>& flag, int value) {
    if (g_gui_mutex) pthread_mutex_lock(g_gui_mutex);
    flag = value;
    if (g_gui_cond) pthread_cond_signal(g_gui_cond);
    if (g_gui_mutex) pthread_mutex_unlock(g_gui_mutex);
}

void clear_flag(std::atomic<int>& flag) {
    if (flag != 0) raise_flag(flag, 0);
}

// The same for an LNB flag, with the LNB mutex held: the GUI thread may hold the GUI mutex while it
// waits for the LNB mutex, so the GUI mutex is only tried, for at most a second.
void raise_lnb_flag(std::atomic<int>& flag, int value) {
    bool locked = false;
    if (g_gui_mutex) {
        uint64_t start = plat_monotonic_us();
        while (!(locked = pthread_mutex_trylock(g_gui_mutex) == 0)) {
            if (plat_monotonic_us() - start >= kGuiTryLockUs) {
                puts("Error al bloquear mutex_events");
                break;
            }
            sleep_ms(1);
        }
    }
    flag = value;
    if (g_gui_cond) pthread_cond_signal(g_gui_cond);
    if (locked) pthread_mutex_unlock(g_gui_mutex);
}

void clear_lnb_flag(std::atomic<int>& flag) {
    if (flag != 0) raise_lnb_flag(flag, 0);
}

// Switches the supply off and on again to clear a fault.
void lnb_cycle(int check_supply) {
    call(g_hooks.lnb_supply_off);
    sleep_ms(20);
    if (g_hooks.lnb_supply_restore) g_hooks.lnb_supply_restore(check_supply);
    sleep_ms(20);
    call(g_hooks.spectrum_lnb_changed);
    call(g_hooks.lnb_status_skip_clear);
}

// Sleeps ms in short steps, so that a stop is seen at once.
void pass_sleep(unsigned ms) {
    for (unsigned slept = 0; slept < ms && !stop_asked(); slept += kSleepStepMs) sleep_ms(kSleepStepMs);
}

void* events_main(void*) {
    worker_name_self(g_worker.name);
    call(g_hooks.network_init);
    events_read_temperature();
    write_version_file();
    int sleeps = 0;
    while (!stop_asked()) {
        call(g_hooks.network_link_watch);
        charger_update();
        int check_supply = ask(g_hooks.focus_is_mpeg) ? 0 : 1;
        pthread_mutex_t* lnb = g_hooks.lnb_mutex ? g_hooks.lnb_mutex : &g_own_lnb_mutex;
        pthread_mutex_lock(lnb);
        lnb_fault_check(check_supply);
        pthread_mutex_unlock(lnb);
        // While the measurements pause (remote mode on the home screen) the battery and the LNB
        // supply are still watched; only the export and the redraw wait.
        bool paused = ask(g_hooks.measure_pause) != 0;
        bool remote = ask(g_hooks.remote_mode) != 0;
        if (remote && !paused && g_hooks.web_export) g_hooks.web_export(g_channel);
        usb_storage_update();
        vnc_server_update();
        if (!paused) call(g_hooks.request_refresh);
        if (++sleeps > kTemperatureSleeps) {
            events_read_temperature();
            sleeps = 0;
        }
        pass_sleep(remote && !paused ? kRemotePassMs : kPassMs);
    }
    return nullptr;
}

}  // namespace

void events_set_hooks(const events_hooks& hooks) {
    g_hooks = hooks;
}

void events_read_temperature() {
    int tenths = read_soc_temperature();
    if (tenths <= 0) return;
    events_record.temperature = tenths;
    if (g_hooks.calibration_set_temperature) g_hooks.calibration_set_temperature(tenths);
    // The shared measurement record is written under the GUI mutex.
    if (g_gui_mutex) pthread_mutex_lock(g_gui_mutex);
    current_channel.temperature = tenths;
    if (g_gui_mutex) pthread_mutex_unlock(g_gui_mutex);
}

void charger_update() {
    int percent = 0, flags = 0;
    int status = battery_update(&percent, &flags);

    uint8_t pattern = events_lnb_active ? 0x14 : 0x16;
    int toggle = (events_record.led_toggle ^= 1);
    if (flags & 4)
        pattern ^= 4;
    else if (flags & 1)
        pattern ^= static_cast<uint8_t>(toggle << 2);                            // the charge LED blinks
    if (ask(g_hooks.screen_dark)) pattern ^= static_cast<uint8_t>(toggle << 4);  // blinks while dark
    expander_set_outputs(pattern);

    if (status == BATTERY_EMPTY)
        raise_flag(events_record.empty_battery, 1);
    else
        clear_flag(events_record.empty_battery);

    if (status == BATTERY_WRONG_SUPPLY) {
        if (++events_record.wrong_supply_count >= kWrongSupplyPasses) {
            puts("Detectada alimentacion incorrecta");
            raise_flag(events_record.wrong_supply, 1);
        }
    } else {
        events_record.wrong_supply_count = 0;
        clear_flag(events_record.wrong_supply);
    }

    if (status == BATTERY_LOW && events_record.low_battery == 0) {
        raise_flag(events_record.low_battery, 1);
    } else if ((flags & 1) && events_record.low_battery != 0) {
        raise_flag(events_record.low_battery, 0);  // the warning may come again
    }
    events_battery_status = status;
}

void lnb_fault_check(int check_supply) {
    int status = LNB_STATUS_GOOD;
    int shorts = 0, over_currents = 0;
    for (;;) {
        status = g_hooks.lnb_read_status ? g_hooks.lnb_read_status(check_supply) : LNB_STATUS_GOOD;
        int* count = status == LNB_STATUS_SHORT          ? &shorts
                     : status == LNB_STATUS_OVER_CURRENT ? &over_currents
                                                         : nullptr;
        if (!count) break;
        printf(status == LNB_STATUS_SHORT ? "Cortocircuito %d\n" : "Corriente excesiva %d\n", *count);
        lnb_cycle(check_supply);
        if ((*count)++ > kFaultRetries) break;
    }
    events_lnb_active = (ask(g_hooks.lnb_supply_on) || status == LNB_STATUS_EXTERNAL) ? 1 : 0;
    call(g_hooks.lnb_status_skip_clear);

    if (status == LNB_STATUS_SHORT) {
        // A short the retries did not clear raises the alarm, and the supply is switched on again
        // (unless a tone is being played): each later check retries it.
        call(g_hooks.lnb_supply_off);
        raise_lnb_flag(events_record.lnb_short_circuit, 1);
        sleep_ms(20);
        {
            std::lock_guard<std::mutex> sound(sound_mutex);
            if (!sound_state.on && g_hooks.lnb_supply_restore) g_hooks.lnb_supply_restore(check_supply);
        }
        call(g_hooks.spectrum_lnb_changed);
    } else {
        clear_lnb_flag(events_record.lnb_short_circuit);
    }

    if (status == LNB_STATUS_OVER_CURRENT) {
        call(g_hooks.lnb_supply_off);
        raise_lnb_flag(events_record.lnb_over_current, 1);
        sleep_ms(100);
        if (g_hooks.lnb_supply_restore) g_hooks.lnb_supply_restore(check_supply);
        call(g_hooks.spectrum_lnb_changed);
    } else {
        clear_lnb_flag(events_record.lnb_over_current);
    }

    if (status == LNB_STATUS_EXTERNAL)
        raise_lnb_flag(events_record.external_voltage, 1);
    else
        clear_lnb_flag(events_record.external_voltage);
}

void usb_storage_update() {
    int wanted = ask(g_hooks.usb_storage_switch);
    if (wanted == events_record.usb_storage) return;
    events_record.usb_storage = wanted;
    if (!wanted) {
        call(g_hooks.usb_network_start);
        return;
    }
    call(g_hooks.usb_network_stop);
    shell_run_args({"modprobe", "g_mass_storage", "file=" + plat_path("/dev/mmcblk2p3"), "removable=y"});
}

void vnc_server_update() {
    int wanted = ask(g_hooks.vnc_switch);
    if (wanted == events_record.vnc) return;
    events_record.vnc = wanted;
    call(wanted ? g_hooks.vnc_server_start : g_hooks.vnc_server_stop);
}

int events_thread_start(channel_record* channel, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond) {
    g_channel = channel;
    g_gui_mutex = gui_mutex;
    g_gui_cond = gui_cond;
    return worker_create(g_worker, events_main);
}

void events_thread_flag_stop() {
    worker_flag_stop(g_worker);
}

void qv7_events_stop() {
    if (!g_worker.running) return;
    worker_stop(g_worker, kStopTexts);
    call(g_hooks.vnc_server_stop);
}

void events_reset() {
    g_hooks = {};
    g_gui_mutex = nullptr;
    g_gui_cond = nullptr;
    for (auto* f :
         {&events_record.led_toggle, &events_record.empty_battery, &events_record.wrong_supply_count,
          &events_record.wrong_supply, &events_record.low_battery, &events_record.lnb_short_circuit,
          &events_record.lnb_over_current, &events_record.external_voltage, &events_record.usb_storage,
          &events_record.vnc, &events_record.temperature})
        *f = 0;
    events_lnb_active = 0;
    events_battery_status = 0;
}
