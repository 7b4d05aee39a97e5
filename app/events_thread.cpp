// events_thread: the housekeeping thread qv7_events.
#include "app/events_thread.h"

#include <cstdio>
#include <mutex>

#include "app/main_setup.h"
#include "app/media_screens.h"
#include "core/battery.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "core/events.h"
#include "core/gui_lock.h"
#include "core/power.h"
#include "core/refresh.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "core/versions.h"
#include "frontend/lnb.h"
#include "gui/gui.h"
#include "measure/analyser_thread.h"
#include "measure/calibration.h"
#include "platform/platform.h"
#include "remote/network.h"
#include "remote/web_export.h"

namespace {

constexpr unsigned kPassMs = 1000;
constexpr unsigned kRemotePassMs = 500;
constexpr unsigned kSleepStepMs = 100;  // the stop flag is seen within this
constexpr unsigned kRefreshPeriodMs = 1500;
constexpr int kTemperatureSleeps = 60;
constexpr int kWrongSupplyPasses = 4;
constexpr int kFaultRetries = 2;  // a fault is retried until its count exceeds this
constexpr uint64_t kGuiTryLockUs = 1000000;

channel_record* g_channel = nullptr;
pthread_mutex_t* g_gui_mutex = nullptr;
pthread_cond_t* g_gui_cond = nullptr;
worker_thread g_worker{"qv7_events"};
const worker_stop_texts kStopTexts = {"qv7_events_stop: cancelling thread ...", "pthread_join", nullptr,
                                      true};

bool stop_asked() {
    return flag_get(g_worker.stop_flag) != 0;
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
    lnb_supply_off();
    sleep_ms(20);
    lnb_supply_restore(check_supply);
    sleep_ms(20);
    spectrum_lnb_fault();
    lnb_status_skip_clear();
}

// Sleeps ms in short steps, so that a stop is seen at once.
void pass_sleep(unsigned ms) {
    for (unsigned slept = 0; slept < ms && !stop_asked(); slept += kSleepStepMs) sleep_ms(kSleepStepMs);
}

void* events_main(void*) {
    worker_name_self(g_worker.name);
    qv7_network_init();
    events_read_temperature();
    write_version_file();
    int sleeps = 0;
    while (!stop_asked()) {
        network_link_watch();
        charger_update();
        const int check_supply = focus_is_mpeg() ? 0 : 1;
        pthread_mutex_lock(&lnb_mutex);
        lnb_fault_check(check_supply);
        pthread_mutex_unlock(&lnb_mutex);
        // While the measurements pause (remote mode on the home screen) the battery and the LNB
        // supply are still watched; only the export and the redraw wait.
        const bool paused = flag_get(measure_pause) != 0;
        const bool remote = flag_get(remote_mode) != 0;
        if (remote && !paused) {
            // The web state export reads the configuration, the shared record, the plans and the
            // screens' data: under the GUI mutex, as their writers hold it.
            const gui_guard hold;
            web_export(g_channel);
        }
        usb_storage_update();
        vnc_server_update();
        if (!paused) gui_request_refresh(gui_context.focus, kRefreshPeriodMs);
        if (++sleeps > kTemperatureSleeps) {
            events_read_temperature();
            sleeps = 0;
        }
        pass_sleep(remote && !paused ? kRemotePassMs : kPassMs);
    }
    return nullptr;
}

}  // namespace

void events_read_temperature() {
    int tenths = read_soc_temperature();
    if (tenths <= 0) return;
    events_record.temperature = tenths;
    calibration_set_temperature(tenths);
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
        pattern ^= static_cast<uint8_t>(toggle << 2);  // the charge LED blinks
    if (flag_get(screen_off) || flag_get(key_wakes_only))
        pattern ^= static_cast<uint8_t>(toggle << 4);  // blinks while dark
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
    int status = LNB_FAULT_NONE;
    int shorts = 0, over_currents = 0;
    for (;;) {
        status = lnb_events_read_status(check_supply);
        int* count = status == LNB_FAULT_SHORT          ? &shorts
                     : status == LNB_FAULT_OVER_CURRENT ? &over_currents
                                                        : nullptr;
        if (!count) break;
        printf(status == LNB_FAULT_SHORT ? "Cortocircuito %d\n" : "Corriente excesiva %d\n", *count);
        lnb_cycle(check_supply);
        if ((*count)++ > kFaultRetries) break;
    }
    events_lnb_active = (lnb_supply_on() || status == LNB_FAULT_OVER_VOLTAGE) ? 1 : 0;
    lnb_status_skip_clear();

    if (status == LNB_FAULT_SHORT) {
        // A short the retries did not clear raises the alarm, and the supply is switched on again
        // (unless a tone is being played): each later check retries it.
        lnb_supply_off();
        raise_lnb_flag(events_record.lnb_short_circuit, 1);
        sleep_ms(20);
        {
            std::lock_guard<std::mutex> sound(sound_mutex);
            if (!sound_state.on) lnb_supply_restore(check_supply);
        }
        spectrum_lnb_fault();
    } else {
        clear_lnb_flag(events_record.lnb_short_circuit);
    }

    if (status == LNB_FAULT_OVER_CURRENT) {
        lnb_supply_off();
        raise_lnb_flag(events_record.lnb_over_current, 1);
        sleep_ms(100);
        lnb_supply_restore(check_supply);
        spectrum_lnb_fault();
    } else {
        clear_lnb_flag(events_record.lnb_over_current);
    }

    if (status == LNB_FAULT_OVER_VOLTAGE)
        raise_lnb_flag(events_record.external_voltage, 1);
    else
        clear_lnb_flag(events_record.external_voltage);
}

namespace {
// The setup menu's switches, which the GUI thread sets under the GUI mutex.
int setup_switch(int (*read)()) {
    const gui_guard hold;
    return read();
}
}  // namespace

void usb_storage_update() {
    const int wanted = setup_switch(usb_storage_switch);
    if (wanted == events_record.usb_storage) return;
    events_record.usb_storage = wanted;
    if (!wanted) {
        usb_network_start();
        return;
    }
    usb_network_stop();
    shell_run_args({"modprobe", "g_mass_storage", "file=" + plat_path("/dev/mmcblk2p3"), "removable=y"});
}

void vnc_server_update() {
    const int wanted = setup_switch(vnc_server_switch);
    if (wanted == events_record.vnc) return;
    events_record.vnc = wanted;
    if (wanted)
        vnc_server_start();
    else
        vnc_server_stop();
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
    vnc_server_stop();
}

void events_thread_reset() {
    g_channel = nullptr;
    g_gui_mutex = nullptr;
    g_gui_cond = nullptr;
    events_reset();
}
