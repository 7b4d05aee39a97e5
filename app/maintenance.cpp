// maintenance: the firmware-update confirmation and the manufacturer reset.
#include "app/maintenance.h"

#include "app/startup_pending.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/key_codes.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "gui/gui.h"
#include "platform/platform.h"

namespace {

int update_window_key(gui_object* window, int key) {
    window->dirty = 1;
    if (key == GUI_KEY_OK) {
        config.update_request = 1;
        gui_set_focus(window->parent);
        return 0;
    }
    if (key == GUI_KEY_BACK) {
        gui_set_focus(window->parent);
        gui_object_mark_dirty(window->parent);
        return 0;
    }
    return -1;
}

}  // namespace

gui_object* popup_window_get() {
    static gui_object* window = nullptr;
    if (!window) {
        window = alert_window_create("Update firmware", "Press OK to continue / or Back to cancel");
        gui_object_set_key(window, update_window_key);
    }
    return window;
}

int factory_reset() {
    if (flag_get(factory_mode)) set_debug_mode(0);
    mount_rootfs_rw();
    factory_reset_byte_clear();
    config_defaults(&config);
    plat_unlink("/etc/default/debug");
    mount_rootfs_ro();
    mount_datafs_rw();
    dir_remove_files("/media/data", 1);
    mount_datafs_ro();
    flag_set(factory_reset_request, 1);
    return 0;
}

int factory_reset_byte_clear() {
    return factory_flag19_write(0);
}
