// maintenance: the firmware-update confirmation and the manufacturer reset.
#include "app/maintenance.h"

#include "core/config.h"
#include "core/factory.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_text.h"
#include "platform/platform.h"

namespace {

void request_update() {
    config.update_request = 1;
}

}  // namespace

gui_object* popup_window_get() {
    static gui_object* window = nullptr;
    if (!window)
        window = question_dialog_create(gui_tables.firmware_update.entries.data(), 5, request_update);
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
