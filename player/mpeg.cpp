// The MPEG thread: its states, the Mpeg screen and the feed of the player (the tables it collects
// are in mpeg_tables.cpp).
#include "player/mpeg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/beeper.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/front_end_tuning.h"
#include "core/gui_lock.h"
#include "core/refresh.h"
#include "core/threads.h"
#include "core/versions.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/video_out.h"

namespace {

constexpr int kFramebufferAlpha = FRAMEBUFFER_ALPHA;
constexpr int kColourKey = FRAMEBUFFER_COLOUR_KEY;
constexpr uint64_t kRestartMs = 2000;
// Reads of pending packets a new run drops at most (256 packets each): a bound for a stream that
// keeps coming faster than it is read.
constexpr int kDrainReadsMax = 64;

// ---- the player -----------------------------------------------------------------------------------

player_record g_played;

int player_run(rb* ring, int video_pid, int audio_pid, int pcr_pid) {
    return player_start_rb(&g_played, ring, video_pid, audio_pid, pcr_pid);
}
void player_end() {
    player_stop(&g_played);
}
void player_window_set(int x, int y, int width, int height) {
    player_set_window(&g_played, x, y, width, height);
}
int player_frames() {
    return g_played.display.frames_displayed.load();
}
void player_alpha(int on, int alpha, int colour_key) {
    set_gbl_alpha(FRAMEBUFFER_DEVICE, on, colour_key, alpha);
}
int player_gave_up() {
    return player_video_failed(&g_played) ? 1 : 0;
}
int player_sound_only() {
    return player_video_not_shown(&g_played) ? 1 : 0;
}

// The player that plays the service; tests attach their own with mpeg_set_player_hooks.
constexpr mpeg_player_hooks kPlayer = {player_run,   player_end,     player_window_set, player_frames,
                                       player_alpha, player_gave_up, player_sound_only};

mpeg_player_hooks g_player = kPlayer;
mpeg_screen_hooks g_screen = {};

// ---- the screen, through its operations ----------------------------------------------------------

void screen_redraw() {
    if (g_screen.mpeg_screen) gui_request_refresh(g_screen.mpeg_screen, 0);
}
void screen_set_playing(int playing) {
    if (g_screen.set_playing) g_screen.set_playing(playing);
}
void screen_set_video_not_shown(int not_shown) {
    if (g_screen.set_video_not_shown) g_screen.set_video_not_shown(not_shown);
}
void screen_clear_list() {
    if (g_screen.services_update) g_screen.services_update(nullptr, 0, 0, 0, 0, "");
}
void screen_set_chosen(int index) {
    if (g_screen.set_chosen_index) g_screen.set_chosen_index(index);
}
int screen_chosen() {
    return g_screen.chosen_index ? g_screen.chosen_index() : 0;
}
const gui_object* screen_focus() {
    return g_screen.focus ? g_screen.focus() : nullptr;
}

worker_thread g_worker{"qv7_mpeg"};
const worker_stop_texts kStopTexts = {nullptr, nullptr, "Warning: mpeg thread not respondig. Force kill!!!",
                                      false};
mpeg_analyser g_analyser;
char g_status_text[30];

// The status text the Mpeg screen draws, emptied under the GUI mutex.
void status_text_clear() {
    const gui_guard hold;
    g_status_text[0] = '\0';
}

}  // namespace

void mpeg_set_player_hooks(const mpeg_player_hooks& hooks) {
    g_player = hooks;
    // A null member keeps the built player's operation.
    if (!g_player.start) g_player.start = kPlayer.start;
    if (!g_player.stop) g_player.stop = kPlayer.stop;
    if (!g_player.set_window) g_player.set_window = kPlayer.set_window;
    if (!g_player.frames_displayed) g_player.frames_displayed = kPlayer.frames_displayed;
    if (!g_player.set_global_alpha) g_player.set_global_alpha = kPlayer.set_global_alpha;
    if (!g_player.video_failed) g_player.video_failed = kPlayer.video_failed;
    if (!g_player.video_not_shown) g_player.video_not_shown = kPlayer.video_not_shown;
}

void mpeg_set_screen_hooks(const mpeg_screen_hooks& hooks) {
    g_screen = hooks;
}

// ---- player --------------------------------------------------------------------------------------

namespace {

// The played service's PMT filter after the player stops: a table PID again while its PMT is still
// wanted, else free.
void release_pmt_filter(mpeg_analyser* a) {
    if (a->pmt_pid == -1) return;
    if (a->pat_done && !a->pmts_done && mpeg_pmt_pid_wanted(a, a->pmt_pid)) {
        for (int n = 0; n < MPEG_FILTERS; ++n)
            if (a->filter_pids[n] == a->pmt_pid) a->filter_pinned[n] = 0;
        return;
    }
    mpeg_remove_pid_filter(a, a->pmt_pid);
}

}  // namespace

void mpeg_player_start(mpeg_analyser* a) {
    if (a->player_running) {
        puts("Warning: player already started");
        g_player.stop();
        a->player_running = 0;
        g_player.set_global_alpha(0, 0, 0);
    }
    g_player.set_global_alpha(1, kFramebufferAlpha, kColourKey);
    if (!g_player.start(&ts_ring_buffer, a->video_pid, a->audio_pid, a->pcr_pid)) {
        // Nothing plays: leave the picture as it was rather than claim a running player.
        g_player.set_global_alpha(0, 0, 0);
        return;
    }
    g_player.set_window(0, 0, 240, 400);
    a->player_running = 1;
    a->pictures_shown = 0;
    if (config_seen().volume != 0) gpio_set(kAudioAmplifierGpio);
    fpga_ts_output(1);
}

void mpeg_player_stop(mpeg_analyser* a) {
    screen_set_playing(0);
    if (a->video_not_shown) screen_set_video_not_shown(0);
    a->video_not_shown = 0;
    screen_redraw();
    if (!a->player_running) {
        fpga_ts_output(0);
        return;
    }
    g_player.set_global_alpha(0, 0, 0);
    gpio_clear(kAudioAmplifierGpio);
    g_player.set_global_alpha(0, 0, 0);
    g_player.stop();
    a->player_running = 0;
    if (a->video_pid != -1) mpeg_remove_pid_filter(a, a->video_pid);
    if (a->audio_pid != -1) mpeg_remove_pid_filter(a, a->audio_pid);
    if (a->pcr_pid != -1 && a->pcr_pid != a->video_pid) mpeg_remove_pid_filter(a, a->pcr_pid);
    release_pmt_filter(a);
    fpga_ts_output(0);
}

// ---- state ---------------------------------------------------------------------------------------

namespace {

bool is_analysis_screen(const gui_object* focus) {
    return focus == g_screen.mpeg_screen || focus == g_screen.channel_info_screen ||
           focus == g_screen.constellation_screen || focus == g_screen.satellite_test_screen;
}

int store(mpeg_analyser* a, int state) {
    a->state = state;
    return state;
}

int go_off(mpeg_analyser* a) {
    if (a->active) {
        a->active = 0;
        return store(a, 9);
    }
    return store(a, 1);
}

int go_end(mpeg_analyser* a) {
    return store(a, a->player_running ? 7 : 6);
}

int start_run(mpeg_analyser* a) {
    a->active = 1;
    return store(a, 5);
}

// A lock lost while the Mpeg screen's run plays: the chosen service is remembered by its id, which
// the tables of the same channel bring again whatever their order.
void keep_choice(mpeg_analyser* a, int chosen_index) {
    if (!a->active || a->state != 7 || a->kept_service_id >= 0) return;
    if (chosen_index < 0 || chosen_index >= static_cast<int>(a->services.size())) return;
    a->kept_service_id = a->services[static_cast<size_t>(chosen_index)].service_id;
}

}  // namespace

int mpeg_state(mpeg_analyser* a, const channel_record* channel, int chosen_index) {
    if (channel->frequency == 0) a->last_frequency = 0;
    if (channel->frequency != a->last_frequency) {
        a->last_frequency = channel->frequency;
        a->kept_service_id = -1;  // another channel starts at its first service
        return a->active ? store(a, 5) : 1;
    }
    if (channel->kind == CHANNEL_KIND_ANALOG) {
        a->kept_service_id = -1;
        return go_off(a);
    }
    const gui_object* focus = screen_focus();
    const bool on_mpeg = focus && focus == g_screen.mpeg_screen;
    if (focus && g_screen.is_full_screen && g_screen.is_full_screen(focus)) {
        if (!on_mpeg) a->kept_service_id = -1;  // the Mpeg screen opens again at the first service
        if (!on_mpeg && a->state == 7) return store(a, 5);
        if (!is_analysis_screen(focus)) return go_off(a);
    }
    // A lock counts only when the demodulator found it under the tuning of this channel: the flag
    // a channel change copied along, or the old carrier held before the tuner moved, would give the
    // multiplex left its tables again.
    if (!channel->lock || !front_end_locked_on(channel->frequency)) {
        keep_choice(a, chosen_index);
        return go_off(a);
    }
    if (chosen_index != a->selected_service) {
        a->kept_service_id = -1;  // the user chose again
        a->selected_service = chosen_index;
        return store(a, 8);
    }
    const bool resetting_or_playing = a->state == 5 || a->state == 7;
    if (!a->psi_complete) {
        if (resetting_or_playing) {
            if (!a->active) return start_run(a);
            return on_mpeg ? store(a, 7) : go_end(a);
        }
        if (on_mpeg) return store(a, 5);
        return a->active ? go_end(a) : start_run(a);
    }
    if (!a->active) return (resetting_or_playing || !on_mpeg) ? start_run(a) : store(a, 5);
    if (!a->player_running) {
        if (!on_mpeg) return store(a, 0);
        return store(a, resetting_or_playing ? 7 : 5);
    }
    if (resetting_or_playing) return store(a, 7);
    return on_mpeg ? store(a, 5) : go_end(a);
}

// ---- the thread ----------------------------------------------------------------------------------

namespace {

// Reads and drops what the device holds already: packets of a carrier or a moment before the run.
void drop_pending_packets() {
    alignas(4096) static uint8_t discarded[MPEG_READ_BYTES];
    for (int reads = 0; reads < kDrainReadsMax; ++reads)
        if (fpga_read_ts_nonblock(discarded, MPEG_READ_PACKETS) < MPEG_READ_BYTES) return;
}

void reset_run(mpeg_analyser* a) {
    // A choice kept over a loss of lock stays the screen's; any other run starts at the first service.
    if (a->kept_service_id < 0) screen_set_chosen(0);
    a->pictures_shown = 0;
    status_text_clear();
    screen_clear_list();
    mpeg_player_stop(a);
    mpeg_free_psi(a);
    drop_pending_packets();
    screen_redraw();
}

// Reads up to 256 packets without waiting: the bytes read (0 when none came).
int read_packets(uint8_t* buffer) {
    int got = fpga_read_ts_nonblock(buffer, MPEG_READ_PACKETS);
    if (got > MPEG_READ_BYTES) {
        // A sound device never returns more; keep the measurement program alive and go on.
        puts("Error in  mpeg_read_data");
        got = MPEG_READ_BYTES;
    }
    return got < 0 ? 0 : got;
}

void collect_tables(mpeg_analyser* a, uint8_t* buffer) {
    const int got = read_packets(buffer);
    if (got < TS_PACKET_SIZE) {
        worker_idle(g_worker, 50);
        return;
    }
    if (!a->psi_complete && mpeg_process_ts(a, buffer, got)) mpeg_service_table_refresh(a);
}

// The first table of a run after a loss of lock: the kept service is chosen again where the table
// lists it now (the first service when it is gone).
void restore_kept_choice(mpeg_analyser* a) {
    if (a->kept_service_id < 0 || a->services.empty()) return;
    const auto kept = std::find_if(a->services.begin(), a->services.end(), [&](const mpeg_service& service) {
        return service.service_id == a->kept_service_id;
    });
    a->kept_service_id = -1;
    const int index = kept == a->services.end() ? 0 : static_cast<int>(kept - a->services.begin());
    a->selected_service = index;
    screen_set_chosen(index);
}

void hand_table_to_screen(mpeg_analyser* a) {
    if (g_screen.services_update)
        g_screen.services_update(a->services.data(), static_cast<int>(a->services.size()), 0, 0, 0, "");
    screen_redraw();
}

void change_service(mpeg_analyser* a, int chosen);

// A video decoder that gave up on a stream it had shown (its pictures grew beyond what it was set
// up for) starts again with the service, at most every two seconds; one that never showed a
// picture is not tried again until the service changes.
void restart_after_failure(mpeg_analyser* a) {
    const uint64_t now = plat_monotonic_us() / 1000;
    if (!a->pictures_shown || (a->restarted_ms && now - a->restarted_ms < kRestartMs)) return;
    a->restarted_ms = now;
    puts("Warning: video decoding failed: the service starts again");
    change_service(a, a->selected_service);
}

void play(mpeg_analyser* a, uint8_t* buffer) {
    const int got = read_packets(buffer);
    if (got < TS_PACKET_SIZE) {
        worker_idle(g_worker, 50);
        return;
    }
    if (!a->psi_complete && mpeg_process_ts(a, buffer, got)) {
        mpeg_service_table_refresh(a);
        restore_kept_choice(a);
        hand_table_to_screen(a);
        // The chosen service starts once its PMT is in: the first after a reset, or the one a key
        // or a kept choice picked while the tables came.
        if (!a->player_running && mpeg_select_service(a, a->selected_service) >= 0) {
            mpeg_player_start(a);
            mpeg_filter_update(a, 8);
        }
    }
    if (!a->player_running) return;
    // The live stream must not stall this thread: with the ring full the packets are dropped.
    if (rb_write_nowait(&ts_ring_buffer, buffer, got) == 0) puts("RB full");
    if (g_player.video_failed && g_player.video_failed()) restart_after_failure(a);
    // A video service whose pictures cannot come (HEVC, say) says so on the screen: a black
    // picture with its sound alone would pass for a fault of the signal.
    if (!a->video_not_shown && a->video_pid != -1 && g_player.video_not_shown && g_player.video_not_shown()) {
        a->video_not_shown = 1;
        screen_set_video_not_shown(1);
        screen_redraw();
    }
    if (!a->pictures_shown && g_player.frames_displayed() > 0) {
        a->pictures_shown = 1;
        const int index = a->selected_service;
        if (index >= 0 && index < static_cast<int>(a->services.size()))
            a->services[static_cast<size_t>(index)].scrambled = 0;
        screen_set_playing(1);
        printf("Redraw %d frames\n", g_player.frames_displayed());
        screen_redraw();
    }
}

void change_service(mpeg_analyser* a, int chosen) {
    mpeg_player_stop(a);
    if (mpeg_select_service(a, chosen) >= 0) {
        mpeg_player_start(a);
        mpeg_filter_update(a, 8);
    }
    a->pictures_shown = 0;
    a->state = 7;
}

void* mpeg_thread_body(void*) {
    worker_name_self(g_worker.name);
    mpeg_analyser* a = &g_analyser;
    mpeg_reset(a);
    if (!a->channel) a->channel = &current_channel;
    screen_set_chosen(0);
    status_text_clear();
    if (g_screen.set_status_text) g_screen.set_status_text(g_status_text);
    screen_clear_list();
    screen_redraw();
    mpeg_free_psi(a);
    g_player.set_global_alpha(0, 0, 0);
    if (!ts_ring_buffer.start) rb_init(&ts_ring_buffer, TS_RING_SIZE);
    // Page-aligned: a read copies into it fastest so.
    alignas(4096) static uint8_t buffer[MPEG_READ_BYTES];
    while (!flag_get(g_worker.stop_flag)) mpeg_thread_pass(a, buffer);
    mpeg_player_stop(a);
    return nullptr;
}

}  // namespace

void mpeg_thread_pass(mpeg_analyser* a, uint8_t* buffer) {
    const int chosen = screen_chosen();
    // The shared record as one moment of it, taken under the GUI mutex.
    channel_record channel{};
    {
        const gui_guard hold;
        channel = a->channel ? *a->channel : current_channel;
        config_take_copy();
    }
    switch (mpeg_state(a, &channel, chosen)) {
        case 0:
        case 1:
            a->pictures_shown = 0;
            status_text_clear();
            worker_idle(g_worker, 100);
            break;
        case 5:
            reset_run(a);
            break;
        case 6:
            collect_tables(a, buffer);
            mpeg_keep_network_named(a, channel);
            break;
        case 7:
            play(a, buffer);
            mpeg_keep_network_named(a, channel);
            break;
        case 8:
            change_service(a, chosen);
            break;
        case 9:
            reset_run(a);
            fpga_pid_filter_control(0);
            break;
        default:  // 2, 3, 4: nothing
            break;
    }
}

void mpeg_thread_start(channel_record* channel) {
    g_analyser.channel = channel;
    worker_create(g_worker, mpeg_thread_body);
}

void mpeg_thread_request_stop() {
    worker_flag_stop(g_worker);
}

void mpeg_thread_stop() {
    worker_stop(g_worker, kStopTexts);
}
