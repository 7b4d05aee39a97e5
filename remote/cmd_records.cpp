// The remote commands on the channel plans, the quality profiles and the datalogs.
#include "remote/cmd_records.h"

#include <cstdio>

#include "core/config.h"
#include "core/serial.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"
#include "records/profile_store.h"

namespace {

// Custom plans take the ids 50 + n of the user plan folder.
constexpr int kFirstCustomId = 50;
constexpr int kLastCustomId = 69;

}  // namespace

// The channel and plan selections replace the current channel record, which the settings applier
// and the GUI thread's tuning steps also replace under the GUI mutex: they take it too, and wake the
// main loop to show the new channel.
// An index past the current plan is refused (no reply) rather than clamped to its last channel:
// the client must not be told that the channel it asked for is tuned.
int cmd_setchannel(const monitor_request* request, uint8_t*, uint8_t) {
    const int index = request->data[0];
    monitor_gui_lock();
    const int size = current_plan_size();
    if (index >= size) {
        monitor_gui_unlock(false);
        printf("CMD_SETCHANNEL: channel %d refused: the plan has %d channels\n", index, size);
        fflush(stdout);
        return -1;
    }
    config.mode = MODE_CHANNEL;
    channel_set_current(index);
    monitor_gui_unlock(true);
    return 0;
}

int cmd_setplan(const monitor_request* request, uint8_t*, uint8_t) {
    monitor_gui_lock();
    int index = plan_set_current(request->data[0]);
    if (config.band == BAND_SATELLITE)
        config.sat_plan = index;
    else
        config.plan = index;
    monitor_gui_unlock(true);
    return 0;
}

int cmd_loadcustomplan(const monitor_request* request, uint8_t*, uint8_t) {
    int id = request->data[0];
    if (id < kFirstCustomId || id > kLastCustomId) {
        printf("CMD_LOADCUSTOMPLAN: no custom plan has the id %d\n", id);
        return 0;
    }
    int n = id - kFirstCustomId;
    char path[64];
    snprintf(path, sizeof path, "/usr/share/plans/user/%02d-CUSTOM%02d.dat", n, n);
    // The plan lists change under the GUI mutex, under which the screens read them.
    monitor_gui_lock();
    const int index = plan_add_or_replace(path, id);
    monitor_gui_unlock(true);
    if (index < 0) printf("CMD_LOADCUSTOMPLAN: %s not loaded\n", path);
    return 0;
}

int cmd_setprofile(const monitor_request* request, uint8_t*, uint8_t) {
    monitor_gui_lock();
    config.qprofile = profile_set_active(request->data[0]);
    monitor_gui_unlock(true);
    return 0;
}

int cmd_delplan(const monitor_request* request, uint8_t*, uint8_t) {
    monitor_gui_lock();
    const int deleted = channel_plan_del(request->data[0]);
    monitor_gui_unlock(true);
    if (deleted < 0) printf("CMD_DELPLAN: plan %d not deleted\n", request->data[0]);
    return 0;
}

int cmd_installprofile(const monitor_request* request, uint8_t*, uint8_t) {
    monitor_gui_lock();
    const int installed = profile_install_user(request->data[0]);
    monitor_gui_unlock(true);
    if (installed < 0) printf("CMD_INSTALLPROFILE: profile %d not installed\n", request->data[0]);
    return 0;
}

int cmd_getprofile(const monitor_request*, uint8_t* reply, uint8_t) {
    monitor_gui_lock();
    const quality_profile* active = profile_get_active();
    int length = -1;
    if (active) {
        // A copy carries the list index in its id field; the live profile keeps its own id.
        quality_profile copy = *active;
        copy.id = profile_store.active_index;
        length = serialize_profile(&copy, config.lang, reply);
    }
    monitor_gui_unlock(false);
    return length;
}

int cmd_customplan(const monitor_request* request, uint8_t*, uint8_t) {
    monitor_gui_lock();
    const int copied = custom_plan_create(request->data[0]);
    monitor_gui_unlock(true);
    if (copied < 0) {
        // Not acknowledged: the client must not take a copy that is not there for made.
        printf("CMD_CUSTOMPLAN: plan %d not copied\n", request->data[0]);
        fflush(stdout);
        return -1;
    }
    return 0;
}

int cmd_deletelogs(const monitor_request*, uint8_t*, uint8_t) {
    monitor_gui_lock();
    logs_delete_all();
    monitor_gui_unlock(false);
    return 0;
}
