// startup: the start-up sequence of QV7, in its order.
#include "app/startup.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/screen_assembly.h"
#include "app/settings_applier.h"
#include "app/startup_steps.h"
#include "app/supervisor.h"
#include "app/worker_threads.h"
#include "core/atomic_file.h"
#include "core/backlight.h"
#include "core/battery.h"
#include "core/beeper.h"
#include "core/factory.h"
#include "core/file_swap.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "core/i2c.h"
#include "core/power.h"
#include "core/rootfs_guard.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "core/versions.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/screens/param_controls.h"
#include "measure/demod_cycle.h"
#include "platform/platform.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "remote/web_export.h"

namespace {

void print_banner() {
    puts("\n-------------------------------------------------");
    printf("          QV7ARIA version %s\n", kProgramVersion);
    puts("-------------------------------------------------");
}

// The data partition's folders, made while it is read-write.
void make_data_folders() {
    mount_datafs_rw();
    plat_mkdir("/media/data/updates", 0700);
    plat_mkdir("/media/data/logs", 0700);
    mount_datafs_ro();
}

// A zone change or a configuration import that a kill or a power loss cut short is finished (its
// journal was written) or discarded (it had not begun) before anything reads the zone, the
// configuration or the plans.
void finish_interrupted_changes() {
    if (!file_swap_pending()) return;
    rootfs_writable root;
    file_swap_recover();
}

// What a writer ended by a kill or a power loss left: the temporaries of the files replaced whole
// (beside the configuration, the version file, in the plan, profile and SCR folders and among the
// datalogs) and those of the web state files. They are removed before anything reads those folders;
// a file system is made writable only when there is something to remove.
void sweep_interrupted_writes() {
    std::vector<std::string> root_leftovers;
    for (const char* folder : {"/etc/QV7", PLANS_DIR, PROFILES_DIR, SCR_DIRECTORY}) {
        const auto found = atomic_file_leftovers(folder, true);
        root_leftovers.insert(root_leftovers.end(), found.begin(), found.end());
    }
    const auto version = atomic_file_leftovers_of(kVersionFilePath);
    root_leftovers.insert(root_leftovers.end(), version.begin(), version.end());
    if (!root_leftovers.empty()) {
        rootfs_writable root;
        for (const std::string& path : root_leftovers) plat_unlink(path);
    }
    const auto data_leftovers = atomic_file_leftovers(kLogFolder, true);
    if (!data_leftovers.empty()) {
        mount_datafs_rw();
        for (const std::string& path : data_leftovers) plat_unlink(path);
        mount_datafs_ro();
    }
    web_export_sweep();
}

// The factory-mode byte; without it, an unset zone or language marks the first start.
void read_factory_state() {
    if (factory_mode_read() == 1) flag_set(factory_mode, 1);
    if (flag_get(factory_mode) == 0) {
        const int zone = factory_zone_read();
        const int language = factory_lang_read();
        if (zone == -1 || language == -1) first_start = 1;
    }
}

void play_chime_in_factory() {
    const long uptime = uptime_get();
    if (flag_get(factory_mode) && uptime >= 1 && uptime <= 59) startup_chime();
}

}  // namespace

int hw_init() {
    backlight_on();
    i2c_init();
    power_init();
    if (battery_load_calibration() <= 0) puts("Sin curva de calibracion de BAT");
    int percentage = 0, flags = 0;
    battery_initial_level(&percentage, &flags);
    clock_init();
    puts("iniciando comunicacions FPGA");
    if (fpga_open() >= 0) fpga_start();
    lnb_reset_state();
    demod_fe_init(0);
    demod_detect();
    gpio_export(kAudioAmplifierGpio, "out");
    gpio_clear(kAudioAmplifierGpio);
    return 1;
}

int qv7_main(int, char** argv) {
    // The main thread names itself as every other thread of the program does, so that its name is
    // QV7 whatever started the program (a launcher that runs it gives it the launcher's own).
    worker_name_self("QV7");
    shell_run("fix_vt");
    print_banner();
    // The supervisor's windows come after the banner, which is the first line on the console.
    supervisor_init();
    make_data_folders();
    finish_interrupted_changes();
    sweep_interrupted_writes();
    startup_hooks_attach();
    hw_init();
    read_factory_state();
    startup_config_load();
    profiles_load();
    plans_load();
    scr_init();
    debug_mode[0] = debug_mode[1] = is_debug_mode() ? 1 : 0;
    // The display, the screens and the first picture are made under the GUI mutex: the bench's
    // control thread, which reads the screens, runs already.
    gui_lock();
    if (gui_init() != 0) {
        gui_unlock();
        puts("Error in init GUI");
        return -1;
    }
    param_controls_create();
    create_screens();
    load_last_channel();
    scr_ub_relabel();
    apply_settings_at_start();
    gui_clear();
    gui_draw(gui_context.focus, nullptr);
    gui_flip();
    gui_unlock();
    fflush(stdout);
    start_threads();
    play_chime_in_factory();
    const int exit = supervisor_loop();
    shutdown_prepare(exit);
    shutdown_finish(argv);
}
