// supervisor: the loop on the GUI thread and the shutdown sequence.
#include "app/supervisor.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/camera_preview.h"
#include "app/screen_assembly.h"
#include "app/settings_applier.h"
#include "app/startup_steps.h"
#include "app/startup_windows.h"
#include "app/worker_threads.h"
#include "core/backlight.h"
#include "core/beeper.h"
#include "core/config.h"
#include "core/events.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "core/key_codes.h"
#include "core/key_mailbox.h"
#include "core/power.h"
#include "core/screenshot.h"
#include "core/threads.h"
#include "core/utils.h"
#include "core/versions.h"
#include "gui/gui.h"
#include "platform/platform.h"
#include "player/grabber.h"
#include "remote/monitor.h"
#include "remote/monitor_codes.h"
#include "remote/update.h"

namespace {

constexpr uint64_t kMinuteMs = 60000;
constexpr int kCountdownLimit = 20;  // tenths of a second: more than 2.0 s
constexpr uint64_t kAutoOffWindowWaitMs = 2000;
constexpr uint64_t kEmptyBatteryMs = 20000;
constexpr uint64_t kAlertShownMs = 2000;
constexpr uint64_t kAlertGapMs = 5000;
constexpr uint64_t kReleaseWaitMs = 5000;  // the longest wait for the power-button release
constexpr int kRemoteBackLimit = 16;       // BACKs sent to reach a full screen before giving up
constexpr unsigned kReleasePollMs = 100;

// The start-up windows (made on first use, core/startup_windows.h).
using window_of = gui_object* startup_window_set::*;

struct fault_alert {
    std::atomic<int>* flag;
    const char* console_line;
    window_of window;
};

struct notice_alert {
    int* flag;
    window_of window;
};

gui_object* window_get(window_of which) {
    return startup_windows().*which;
}

struct supervisor_state {
    uint64_t last_key_ms = 0;
    uint64_t window_start_ms = 0;
    uint64_t empty_battery_start_ms = 0;
    uint64_t overlay_up_ms = 0;
    uint64_t overlay_down_ms = 0;
    bool countdown_active = false;
    bool empty_battery_shown = false;
    bool power_off_chosen = false;
    unsigned idle_wait_ms = 500;
};
supervisor_state g_state;

// In the order in which the loop checks them.
const fault_alert g_faults[] = {
    {&events_record.wrong_supply, "Detectada alimentacion incorrecta", &startup_window_set::wrong_supply},
    {&events_record.lnb_short_circuit, "Cortocircuito", &startup_window_set::short_circuit},
    {&events_record.lnb_over_current, "Corrriente excesiva", &startup_window_set::over_current},
    {&events_record.external_voltage, "Vext", &startup_window_set::external_voltage},
};

const notice_alert g_notices[] = {
    {&alert_lnb_supply_off, &startup_window_set::supply_off},
    {&alert_sat_test_refused, &startup_window_set::band_to_satellite},
    {&alert_echoes_on_sat, &startup_window_set::band_to_terrestrial},
    {&alert_echoes_on_cable, &startup_window_set::network_to_aerial},
};

gui_object* shutdown_window() {
    return window_get(&startup_window_set::shutdown);
}

int waiting_key() {
    return flag_get(key_mailbox);
}
void empty_mailbox() {
    flag_set(key_mailbox, -1);
}

gui_object* focus() {
    return gui_context.focus;
}
void mark_focus_dirty() {
    gui_object_mark_dirty(focus());
}

void audio_amp_off() {
    gpio_clear(kAudioAmplifierGpio);
}

int countdown_tenths() {
    return static_cast<int>((monotonic_ms() - g_state.window_start_ms) / 100u);
}

// Gives the focus back to the object the shutdown window was opened over.
void close_shutdown_window() {
    gui_object* window = shutdown_window();
    gui_set_focus(window->parent);
    shutdown_countdown = 0;
    gui_object_mark_dirty(window->parent);
}

// Opens the shutdown window over the focused object.
void open_shutdown_window() {
    gui_object* window = shutdown_window();
    gui_save_background();
    gui_object_set_parent(window, focus());
    window->dirty = 1;
    gui_set_focus(window);
}

void set_overlay(gui_object* window) {
    gui_context.overlay = window;
    mark_focus_dirty();
}

// A key was waiting: it wakes a dark screen (and goes no further) and cancels the automatic
// power-off.
void on_key_waiting() {
    g_state.last_key_ms = monotonic_ms();
    if (screen_off == 1) {
        empty_mailbox();  // swallowed: it only lights the screen
        backlight_on();
        screen_off = 0;
        key_wakes_only = 0;
    } else if (key_wakes_only == 1) {
        key_wakes_only = 0;
        backlight_on();
        empty_mailbox();
    }
    if (g_state.countdown_active) {
        puts("Cancelando autoapagado");
        if (focus() == shutdown_window()) close_shutdown_window();
    }
    g_state.countdown_active = false;
}

// No key: the screen-off timer darkens the screen after the configured minutes.
void screen_off_timer() {
    const int autosuspend = flag_get(config.autosuspend);
    if (autosuspend != 0 &&
        monotonic_ms() - g_state.last_key_ms > static_cast<uint64_t>(autosuspend) * kMinuteMs &&
        flag_get(factory_mode) == 0) {
        if (flag_get(remote_mode) == 0) {
            backlight_off();
            screen_off = 1;
            key_wakes_only = 1;
        } else {
            backlight_off();
            key_wakes_only = 1;
        }
    }
    if (g_state.countdown_active && flag_get(remote_mode) > 0) {
        g_state.countdown_active = false;
        if (focus() == shutdown_window()) close_shutdown_window();
    }
}

// The automatic power-off: a beep and the shutdown window, then off unless a key comes; true when
// the unit must power off now.
bool automatic_power_off() {
    const int autopoweroff = flag_get(config.autopoweroff);
    if (autopoweroff == 0 || flag_get(remote_mode) != 0 ||
        monotonic_ms() - g_state.last_key_ms <= static_cast<uint64_t>(autopoweroff) * kMinuteMs)
        return false;
    if (!g_state.countdown_active) {
        puts("Iniciando autoapagado");
        beep(1);
        open_shutdown_window();
        gui_draw(shutdown_window(), nullptr);
        gui_flip();
        sleep_ms(kAutoOffWindowWaitMs);  // the GUI mutex stays held
        g_state.window_start_ms = monotonic_ms();
    }
    g_state.countdown_active = true;
    mark_focus_dirty();
    shutdown_countdown = countdown_tenths();
    if (shutdown_countdown > kCountdownLimit) {
        backlight_off();
        audio_amp_off();
        return true;
    }
    return false;
}

// The power button: held, it counts the shutdown window down; any other key closes the window.
void power_button(int key) {
    if (key == GUI_KEY_POWER) {
        if (focus() != shutdown_window()) {
            flag_set(remote_mode, 0);
            flag_set(measure_pause, 0);
            gui_context.overlay = nullptr;
            open_shutdown_window();
            puts("Reset shutdown timer");
            g_state.window_start_ms = monotonic_ms();
        }
        mark_focus_dirty();
        shutdown_countdown = countdown_tenths();
        if (shutdown_countdown > kCountdownLimit) flag_set(power_button_request, 1);
        printf("Shutdown timer = %d\n", shutdown_countdown);
    } else if (key != -1 && focus() == shutdown_window()) {
        puts("GUI_EVENT_QUIT_ABORT");
        close_shutdown_window();
    }
}

// The low-battery warning (once) and the empty-battery alert; true when the empty battery lasted
// long enough to power off.
bool battery_alerts() {
    if (flag_get(events_record.low_battery) == 1) {
        flag_set(events_record.low_battery, 2);
        beep(1);
        set_overlay(window_get(&startup_window_set::low_battery));
    }
    const bool empty = flag_get(events_record.empty_battery) != 0;
    if (empty && !g_state.empty_battery_shown) {
        g_state.empty_battery_start_ms = monotonic_ms();
        g_state.empty_battery_shown = true;
        beep(1);
        set_overlay(window_get(&startup_window_set::empty_battery));
    }
    if (empty && monotonic_ms() - g_state.empty_battery_start_ms > kEmptyBatteryMs) return true;
    if (!empty && g_state.empty_battery_shown) {
        g_state.empty_battery_shown = false;
        if (gui_context.overlay == window_get(&startup_window_set::empty_battery))
            gui_context.overlay = nullptr;
        mark_focus_dirty();
    }
    return false;
}

// The LNB and supply fault alerts, shown for 2 s, then hidden for at least 5 s.
void fault_alerts() {
    const uint64_t now = monotonic_ms();
    const uint64_t off_time = now - g_state.overlay_up_ms;
    const uint64_t on_time = now - g_state.overlay_down_ms;
    for (const auto& fault : g_faults) {
        gui_object* alert = window_get(fault.window);
        const bool raised = flag_get(*fault.flag) != 0;
        if (raised && gui_context.overlay != alert && off_time > kAlertGapMs) {
            puts(fault.console_line);
            beep(1);
            set_overlay(alert);
        } else if ((!raised || on_time > kAlertShownMs) && gui_context.overlay == alert) {
            set_overlay(nullptr);
        }
    }
    if (gui_context.overlay == nullptr)
        g_state.overlay_down_ms = now;
    else
        g_state.overlay_up_ms = now;
}

// The screens' notices stay until the next key, which only closes them.
void notices() {
    for (const auto& notice : g_notices) {
        gui_object* alert = window_get(notice.window);
        const int flag = flag_get(*notice.flag);
        if (flag && gui_context.overlay != alert) {
            beep(0);
            set_overlay(alert);
        }
        if (gui_context.overlay == alert && flag == 1 && waiting_key() != -1) {
            flag_set(*notice.flag, 0);
            set_overlay(nullptr);
            empty_mailbox();
        }
    }
}

// A power-off is chosen: from now on no request changes it.
void choose_power_off() {
    g_state.power_off_chosen = true;
    flag_set(power_off_pending, 1);
}

int power_off_now() {
    choose_power_off();
    return SUPERVISOR_POWER_OFF;
}

// The meter is on its way off while the shutdown window counts down (the power button held, or the
// automatic power-off), and for good once a power-off is chosen.
void note_power_off_pending() {
    flag_set(power_off_pending, g_state.power_off_chosen || focus() == shutdown_window() ? 1 : 0);
}

// The power-button release after a long press. The release is awaited for at most 5 s (on the
// test clock and on real time alike), so a lost release cannot keep the meter dark for ever.
void wait_power_release() {
    backlight_off();
    audio_amp_off();
    puts("Apagado por botón");
    puts("Esperando a que suelte el botón");
    const uint64_t start = monotonic_ms();
    const auto real_start = std::chrono::steady_clock::now();
    while (waiting_key() != GUI_KEY_POWER_RELEASED) {
        if (waiting_key() != -1) empty_mailbox();
        const auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - real_start)
                                 .count();
        if (monotonic_ms() - start > kReleaseWaitMs || real_ms > static_cast<long>(kReleaseWaitMs)) {
            puts("Botón no soltado: apagando");
            return;
        }
        gui_wait_ms(kReleasePollMs);
    }
    empty_mailbox();
    puts("Botón soltado");
}

// The requests to leave the loop, in their order. While the shutdown window counts down, the
// power-off it may lead to comes first: a remote quit, an update or a restart raised meanwhile (a
// request in flight when it opened) waits until the window closes, and is dropped once the
// power-off is chosen.
int exit_requests() {
    if (flag_get(power_button_request)) {
        choose_power_off();
        wait_power_release();
        return SUPERVISOR_POWER_OFF;
    }
    const bool pending = flag_get(power_off_pending) != 0;
    if (!pending && flag_get(*monitor_stop_flag()) == 1) {
        backlight_off();
        audio_amp_off();
        puts("Apagado remoto");
        return SUPERVISOR_REMOTE_QUIT;
    }
    if (!pending && flag_get(remote_update_flag) == 1) flag_set(config.update_request, 1);
    if (!pending && flag_get(config.update_request) == 1) return SUPERVISOR_UPDATE;
    if (!pending && flag_get(restart_request) == 1) return SUPERVISOR_RESTART;
    if (flag_get(factory_reset_request) == 1) return power_off_now();
    if (flag_get(remote_power_off_request) == 1) return power_off_now();
    return SUPERVISOR_CONTINUE;
}

void take_screenshot() {
    puts("Saving screenshot to /tmp/screenshot.png");
    mark_focus_dirty();
    const int saved_factory = flag_get(factory_mode);
    const int saved_debug = debug_mode[0];
    flag_set(factory_mode, 0);
    debug_mode[0] = 0;
    gui_draw(focus(), nullptr);
    save_screenshot("/tmp/screenshot.png", gui_context.screen);
    flag_set(factory_mode, saved_factory);
    debug_mode[0] = saved_debug;
}

// Local mode: the key goes to the focused object. The result of the draw.
int local_mode() {
    if (gui_context.overlay == window_get(&startup_window_set::remote_mode) &&
        window_get(&startup_window_set::remote_mode)) {
        puts("Reseteando timer");
        if (screen_off) {
            screen_off = 0;
            backlight_on();
        }
        g_state.last_key_ms = monotonic_ms();
        flag_set(measure_pause, 0);
        set_overlay(nullptr);
    }
    const int key = waiting_key();
    if (key == -1) return 0;
    if (key == GUI_KEY_SCREENSHOT) take_screenshot();
    gui_send_key(focus(), key);
    empty_mailbox();
    return gui_draw(focus(), nullptr);
}

// Back to a full screen: at most a bounded number of BACKs, then the root.
void back_to_full_screen() {
    for (int i = 0; i < kRemoteBackLimit && focus() && focus()->type != GUI_TYPE_SCREEN; ++i)
        gui_send_key(focus(), GUI_KEY_BACK);
    if (!focus() || focus()->type != GUI_TYPE_SCREEN) gui_set_focus(gui_context.root);
}

// Remote mode: the remote side's screen is shown; only BACK reaches the loop, and it ends remote
// mode.
void remote_mode_pass() {
    back_to_full_screen();
    if (waiting_key() == GUI_KEY_BACK) {
        flag_set(measure_pause, 0);
        if (gui_context.overlay == window_get(&startup_window_set::remote_mode))
            gui_context.overlay = nullptr;
        flag_set(remote_mode, REMOTE_OFF);
        mark_focus_dirty();
    } else {
        if (gui_context.overlay == nullptr) set_overlay(window_get(&startup_window_set::remote_mode));
        const int mode = flag_get(remote_mode);
        if (mode == REMOTE_HOME) {
            flag_set(measure_pause, 1);
            // The home screen itself, not the root: a screen opened from the launcher or shown at
            // start is the root, and would stay shown with its measurements paused.
            if (focus() != home_screen()) gui_send_key(focus(), GUI_KEY_HOME);
        } else {
            // A screen of the remote side's choice measures again, whatever it was shown after.
            flag_set(measure_pause, 0);
            screen_select(mode - 1, 0);
        }
    }
    empty_mailbox();
}

void draw_message(const char* text, int y) {
    gui_draw_text(text, 10, y, gui_context.fonts[FONT_28], SDL_Color{255, 255, 255, 0});
}

void run_update() {
    backlight_on();
    puts("Checking update ...");
    draw_message("Checking update ....", 10);
    gui_flip();
    char path[256] = {};
    const int kind = find_update(path, sizeof path);
    if (kind == 0 || (kind == 1 && !check_firmware_marker(path))) {
        gui_clear();
        draw_message("No update available", 10);
        puts("No update available");
        gui_flip();
        sleep_ms(10000);
    } else {
        gui_clear();
        draw_message(kind == 3 ? "Cloning config ...." : "Launching update ....", 10);
        gui_flip();
        if (apply_update(path, kind) == 0) {
            // On the console too, as "No update available" is: the log tells how an update ended.
            const char* error = kind == 3 ? "Error version !!!" : "Error!!!";
            draw_message(error, 40);
            puts(error);
            gui_flip();
            sleep_ms(8000);
        }
    }
    flag_set(restart_request, 1);
    update_cleanup();
}

void power_off_steps(bool remote_quit) {
    mount_rootfs_rw();
    shell_run(plat_path("/etc/init.d/save-rtc.sh").c_str());
    mount_rootfs_ro();
    backlight_off();
    audio_amp_off();
    if (remote_quit) return;
    int watchdog = plat_open("/dev/watchdog", O_WRONLY);
    if (watchdog >= 0) {
        int timeout = 5;
        plat_ioctl(watchdog, WDIOC_SETTIMEOUT, &timeout);
        // Never fed again nor closed: when the unit does not go off, the board resets.
    }
    power_off(1);
    sleep_ms(5000);
}

// A file-system check on a mounted partition leaves the kernel's view stale: unmount it first.
void check_data_partition() {
    if (is_mounted("/media/data")) plat_umount("/media/data");
    const std::string command = plat_path("/usr/bin/fsck.fat") + " -a " + plat_path("/dev/mmcblk2p3");
    shell_run(command.c_str());
}

}  // namespace

void supervisor_init() {
    const uint64_t now = monotonic_ms();
    const unsigned wait = g_state.idle_wait_ms;
    g_state = supervisor_state{};
    g_state.idle_wait_ms = wait;
    g_state.last_key_ms = g_state.window_start_ms = g_state.empty_battery_start_ms = now;
    g_state.overlay_up_ms = g_state.overlay_down_ms = now;
    flag_set(power_off_pending, 0);
}

void supervisor_set_idle_wait(unsigned ms) {
    g_state.idle_wait_ms = ms;
}

int supervisor_pass() {
    camera_preview_update();
    gui_lock();
    int drawn = 0;
    const bool key_at_start = waiting_key() != -1;
    if (!key_at_start) {
        drawn = gui_draw(focus(), nullptr);
        if (!drawn || focus() == shutdown_window()) gui_wait_ms(g_state.idle_wait_ms);
    }
    if (screen_off == 1 && flag_get(remote_mode) > 0) {
        backlight_on();
        key_wakes_only = 1;
        screen_off = 0;
    }
    if (waiting_key() != -1) {
        if (key_at_start) drawn = 0;
        on_key_waiting();
    } else {
        screen_off_timer();
    }
    if (automatic_power_off()) return power_off_now();
    power_button(waiting_key());
    note_power_off_pending();
    if (battery_alerts()) return power_off_now();
    fault_alerts();
    notices();
    if (int exit = exit_requests(); exit != SUPERVISOR_CONTINUE) return exit;
    if (flag_get(remote_mode) == 0)
        drawn = local_mode() ? 1 : drawn;
    else
        remote_mode_pass();
    if (drawn)
        gui_flip();
    else
        gui_refresh();
    apply_settings();
    note_power_off_pending();
    gui_unlock();
    return SUPERVISOR_CONTINUE;
}

int supervisor_loop() {
    for (;;) {
        if (int exit = supervisor_pass(); exit != SUPERVISOR_CONTINUE) return exit;
    }
}

void shutdown_prepare(int exit) {
    const bool remote_quit = exit == SUPERVISOR_REMOTE_QUIT;
    // After a factory reset the defaults reach the store as they are: built afresh, since the
    // passes after the reset stored the channel in use into the record again. The running record
    // is stored while the GUI mutex is still held: the threads still run and read it.
    if (flag_get(factory_reset_request)) {
        config_record defaults{};
        config_defaults(&defaults);
        config_save(&defaults);
    } else {
        save_last_channel();
    }
    gui_unlock();
    check_data_partition();
    threads_flag_stop();
    player_cam_stop();
    stop_threads();
    // The way out is the one the loop chose: a request that a handler raised while the threads
    // were stopping changes nothing (the update sets the restart itself).
    flag_set(restart_request, exit == SUPERVISOR_RESTART ? 1 : 0);
    gui_clear();
    gui_flip();
    if (exit == SUPERVISOR_UPDATE)
        run_update();
    else if (exit != SUPERVISOR_RESTART)
        power_off_steps(remote_quit);
    fflush(stdout);
}

void shutdown_finish(char** argv) {
    gui_quit();
    fpga_close();
    if (flag_get(restart_request) == 1) {
        const char* program = argv && argv[0] ? argv[0] : "QV7";
        printf("Reiniciando aplicación %s\n", program);
        fflush(stdout);
        // The program replaces itself (no shell): the same path, the same arguments and environment.
        plat_exec_self(argv);
        perror("execv");
    }
    exit(0);
}
