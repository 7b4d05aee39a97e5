// threads: the GUI lock pair, the key mailbox, redraw requests, and the worker threads' start and stop.
#include "core/threads.h"

#include <sched.h>
#include <sys/prctl.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/channel.h"
#include "core/config.h"
#include "core/startup_pending.h"
#include "core/startup_steps.h"
#include "core/supervisor.h"
#include "core/utils.h"
#include "gui/gui.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_text.h"
#include "platform/platform.h"
#include "player/mpeg.h"
#include "remote/monitor.h"

pthread_mutex_t gui_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gui_cond = PTHREAD_COND_INITIALIZER;
std::atomic<int> key_mailbox{-1};
gui_object* refresh_slow_screen = nullptr;

const worker_stop_texts stop_texts_sound = {"qv7_sound_stop: cancelling thread ...", "pthread_join",
                                            "\nWarning: sound thread not responding. Force kill!!", true};
const worker_stop_texts stop_texts_keypad = {"qv7_keypad_stop: cancelling thread ... ", "pthread_join",
                                             "\nWarning: keypad thread not responding. Force kill!!", true};
const worker_stop_texts stop_texts_spectrum = {"qv7_spectrum_stop: cancelling thread ...", "pthread_join",
                                               "\nWarning: spectrum thread not responding. Force kill!!",
                                               true};
const worker_stop_texts stop_texts_constellation = {
    "qv7_constellation_stop: cancelling thread ...", nullptr,
    "\nWarning: constellation thread not responding. Force kill!!", true};
const worker_stop_texts stop_texts_events = {"qv7_events_stop: cancelling thread ...", "pthread_join",
                                             nullptr, true};
const worker_stop_texts stop_texts_mpeg = {nullptr, nullptr,
                                           "Warning: mpeg thread not respondig. Force kill!!!", false};
const worker_stop_texts stop_texts_silent = {nullptr, nullptr, nullptr, false};

namespace {

constexpr unsigned kDefaultRefreshMs = 150;
constexpr unsigned kSlowScreenRefreshMs = 400;
constexpr unsigned kJoinLimitMs = 1000;

std::atomic<uint64_t> g_last_refresh_ms{0};

// Wakes idle workers when their flag is raised.
std::mutex g_idle_lock;
std::condition_variable g_idle_wake;

uint64_t now_ms() {
    return plat_monotonic_us() / 1000u;
}

// A real-time deadline ms from now, for the timed joins and waits.
timespec deadline_in(unsigned ms) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

void request_update() {
    config.update_request = 1;
}

}  // namespace

void gui_lock() {
    pthread_mutex_lock(&gui_mutex);
}
void gui_unlock() {
    pthread_mutex_unlock(&gui_mutex);
}
void gui_signal() {
    pthread_cond_signal(&gui_cond);
}

bool gui_try_lock_ms(unsigned ms) {
    timespec deadline = deadline_in(ms);
    return pthread_mutex_timedlock(&gui_mutex, &deadline) == 0;
}

void gui_wait_ms(unsigned ms) {
    timespec deadline = deadline_in(ms);
    pthread_cond_timedwait(&gui_cond, &gui_mutex, &deadline);
}

void flag_raise(int& flag, int value) {
    flag_set(flag, value);
    gui_lock();
    gui_signal();
    gui_unlock();
}

int key_mailbox_deliver_to(std::atomic<int>& mailbox, pthread_mutex_t* lock, pthread_cond_t* cond, int code) {
    // The decision reads the mailbox without the lock; only the power-button release overwrites.
    if (mailbox.load() != -1 && code != GUI_KEY_POWER_RELEASED) return 0;
    if (lock) pthread_mutex_lock(lock);
    mailbox.store(code);
    if (cond) pthread_cond_signal(cond);
    if (lock) pthread_mutex_unlock(lock);
    return 1;
}

int key_mailbox_deliver(int code) {
    return key_mailbox_deliver_to(key_mailbox, &gui_mutex, &gui_cond, code);
}

int gui_request_refresh(gui_object* window, unsigned period_ms) {
    unsigned limit = period_ms ? period_ms : kDefaultRefreshMs;
    if (refresh_slow_screen && gui_context.focus == refresh_slow_screen) limit = kSlowScreenRefreshMs;
    const uint64_t now = now_ms();
    uint64_t last = g_last_refresh_ms.load();
    bool honoured = false;
    // One winner among callers that race for the same slot.
    while (now - last >= limit || now < last) {
        if (g_last_refresh_ms.compare_exchange_weak(last, now)) {
            honoured = true;
            break;
        }
    }
    if (honoured) {
        gui_lock();
        gui_object_mark_dirty(window);
        gui_signal();
        gui_unlock();
    }
    sched_yield();
    return honoured ? 1 : 0;
}

void gui_request_refresh_reset() {
    g_last_refresh_ms = 0;
}

// ---- worker threads -------------------------------------------------------------------------------

void worker_name_self(const char* name) {
    prctl(PR_SET_NAME, name, 0, 0, 0);
}

int worker_create(worker_thread& worker, void* (*body)(void*)) {
    flag_set(worker.stop_flag, 0);
    if (pthread_create(&worker.handle, nullptr, body, nullptr) != 0) {
        worker.running = false;
        return -1;
    }
    worker.running = true;
    return 0;
}

bool worker_join_within(worker_thread& worker, unsigned ms) {
    if (!worker.running) return true;
    timespec deadline = deadline_in(ms);
    if (pthread_timedjoin_np(worker.handle, nullptr, &deadline) != 0) return false;
    worker.running = false;
    return true;
}

void worker_stop(worker_thread& worker, const worker_stop_texts& texts) {
    worker_flag_stop(worker);
    if (texts.prefix) {
        printf("%s", texts.prefix);
        fflush(stdout);
    }
    if (worker_join_within(worker, kJoinLimitMs)) {
        if (texts.print_ok) puts("OK");
        return;
    }
    if (texts.join_error) {
        errno = ETIMEDOUT;
        perror(texts.join_error);
    }
    if (texts.warning) puts(texts.warning);
    // Last resort: the thread holds off cancellation around its writes (cancel_guard).
    pthread_cancel(worker.handle);
    if (!worker_join_within(worker, kJoinLimitMs)) {
        printf("%s: not ended, left behind\n", worker.name);
        worker.running = false;
    }
}

bool worker_idle(worker_thread& worker, unsigned ms) {
    std::unique_lock<std::mutex> hold(g_idle_lock);
    return g_idle_wake.wait_for(hold, std::chrono::milliseconds(ms),
                                [&] { return flag_get(worker.stop_flag) != 0; });
}

void worker_flag_stop(worker_thread& worker) {
    {
        std::lock_guard<std::mutex> hold(g_idle_lock);
        flag_set(worker.stop_flag, 1);
    }
    g_idle_wake.notify_all();
}

void start_threads() {
    sound_thread_start(&gui_mutex, &gui_cond);
    keypad_thread_start(&gui_mutex, &gui_cond, &key_mailbox);
    monitor_start(&current_channel, &gui_mutex, &gui_cond);
    spectrum_thread_start();
    constellation_thread_start();
    events_thread_start(&current_channel, &gui_mutex, &gui_cond);
    mpeg_thread_start(&current_channel);
}

void threads_flag_stop() {
    keypad_thread_flag_stop();
    spectrum_thread_flag_stop();
    constellation_thread_flag_stop();
    events_thread_flag_stop();
    mpeg_thread_request_stop();
    sound_thread_flag_stop();
}

void stop_threads() {
    qv7_keypad_stop();
    qv7_monitor_stop();
    qv7_spectrum_stop();
    qv7_events_stop();
    mpeg_thread_stop();
    qv7_sound_stop();
    qv7_constellation_stop();
}

// ---- maintenance actions --------------------------------------------------------------------------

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
