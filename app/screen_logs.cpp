// screen_logs: the datalog of each screen kind, the "SAVING LOG" window of a long OK and the remote
// datalog save.
#include <cstdio>
#include <memory>
#include <vector>

#include "app/screen_assembly.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/save_windows.h"
#include "measure/analyser_view.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"
#include "records/xml_log.h"

namespace {

constexpr int kSpectrumPoints = 264;

// A screen's datalog: its type and what it saves. The plan is a copy (a reload may replace the
// lists while the window is open); the channel is the shared measurement record, or a copy of it
// for a save from another thread.
struct screen_log {
    int type = -1;
    plan_record plan{};
    std::vector<channel_record> channels;  // the scan's channels, owned here
    channel_record channel{};              // the channel of a save from another thread
    gui_log_payload payload{};
    // What the Spectrum screen adds to its payload (the datalog itself stores plan and channel).
    const char* span_name = nullptr;
    int points = 0;
};

// The payload of a screen kind, or none ("TODO: not implemented" for a kind that saves none).
// own_channel: the channel is copied rather than shown live.
std::unique_ptr<screen_log> screen_log_payload(int kind, bool own_channel) {
    const plan_record* plan = plan_store.current;
    auto log = std::make_unique<screen_log>();
    if (kind == LAUNCHER_CHANNEL_INFO || kind == LAUNCHER_CONSTELLATION) {
        puts("Save log CHANNEL_INFO");
        log->type = LOG_SINGLE_CHANNEL;
    } else if (kind == LAUNCHER_SPECTRUM) {
        puts("Save log SPECTRUM");
        log->type = LOG_SPECTRUM;
        log->span_name = span_name(config.span);
        log->points = kSpectrumPoints;
    } else if (kind == LAUNCHER_SYSTEM_SCAN) {
        puts("Save log SCAN");
        log->type = LOG_SCAN;
    } else {
        puts("TODO: not implemented");
        return nullptr;
    }
    if (!plan) return nullptr;
    log->plan = *plan;
    if (log->type == LOG_SCAN && plan->channels)
        log->channels.assign(plan->channels, plan->channels + plan->channel_count);
    log->plan.channels = log->channels.empty() ? nullptr : log->channels.data();
    log->plan.channel_count = static_cast<uint16_t>(log->channels.size());
    const channel_record* channel = nullptr;
    if (log->type != LOG_SCAN) {
        log->channel = current_channel;
        channel = own_channel ? &log->channel : &current_channel;
    }
    log->payload = {&log->plan, channel};
    return log;
}

gui_object* enclosing_screen(gui_object* object) {
    while (object && object->type != GUI_TYPE_SCREEN) object = object->parent;
    return object;
}

// How long a remote save waits for the level of a channel tuned just before it (the first passes
// on a new channel measure it within about a second, a satellite one within two or three); under the
// three or four seconds a remote client waits for the reply.
constexpr uint32_t kLevelWaitMs = 2500;
constexpr unsigned kLevelPollMs = 50;

// Waits, without the GUI mutex, until the shared record has a level for its channel, when the
// focused screen saves that record; gives up after kLevelWaitMs and saves the record as it is
// (its level then reads as missing).
void wait_for_level() {
    uint32_t start = 0;
    time_ms_get(&start);
    for (;;) {
        {
            const gui_guard hold;
            const int kind = screen_kind(enclosing_screen(gui_context.focus));
            const bool saves_channel =
                kind == LAUNCHER_CHANNEL_INFO || kind == LAUNCHER_CONSTELLATION || kind == LAUNCHER_SPECTRUM;
            if (!saves_channel || current_channel.level != kLevelUnmeasured) return;
        }
        if (time_ms_elapsed(start) >= kLevelWaitMs) return;
        sleep_ms(kLevelPollMs);
    }
}

}  // namespace

gui_object* screen_log_dialog(gui_object* object) {
    // The window of the last long OK holds the payload it saves: both go before the next.
    static std::unique_ptr<screen_log> log;
    static gui_object* window = nullptr;
    if (window && gui_context.focus == window) return nullptr;
    if (window) gui_object_destroy(window);
    window = nullptr;
    log.reset();
    gui_object* screen = enclosing_screen(object);
    if (!screen) return nullptr;
    log = screen_log_payload(screen_kind(screen), false);
    if (!log) return nullptr;
    char path[kLogPathSize] = "";
    if (log_get_new_file(log->type, path, sizeof path) != 1) {
        log.reset();
        return nullptr;
    }
    printf("Log file %s\n", path);
    window = log_name_dialog_create(&txt_saving_log, log->type, &log->payload, path);
    return window;
}

int screen_log_save(const char* name, int append) {
    // A datalog holds what was measured: a channel just tuned is saved once it has its level.
    wait_for_level();
    // The payload is taken and the files are written under the GUI mutex, as the screens' own saves
    // are: the writers format the values with the display settings and the active profile, which
    // the GUI thread changes under it.
    const gui_guard hold;
    const int kind = screen_kind(enclosing_screen(gui_context.focus));
    std::unique_ptr<screen_log> log = kind >= 0 ? screen_log_payload(kind, true) : nullptr;
    if (!log) return 0;
    mount_datafs_rw();
    if (append) {
        char all[kLogPathSize + 16];
        snprintf(all, sizeof all, "%s/%s_ALL.log", kLogFolder, name);
        printf("Updating log file %s\n", all);
        log_xml_append(log->type, all, xml_log_source{log->payload.plan, log->payload.channel, nullptr});
    }
    char path[kLogPathSize] = "";
    log_get_named_file(name, path, sizeof path);
    const int saved = log_save(log->type, path, log->plan, log->payload.channel);
    mount_datafs_ro();
    if (saved == 1)
        printf("Saved log %s\n", path);
    else
        printf("Error: log %s not saved\n", path);
    return saved;
}
