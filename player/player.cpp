// The TS player: start and stop of its threads in order.
#include "player/player.h"

#include <system_error>
#include <thread>

namespace {

template <typename Body, typename Arg>
bool start_thread(std::thread* thread, Body body, Arg arg) {
    try {
        *thread = std::thread(body, arg);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

int decoder_start(player_decoder* d, fifo* video, fifo* display, fifo* displayed) {
    d->video = video;
    d->display = display;
    d->displayed = displayed;
    fifo_init(&d->pts, PLAYER_PTS_QUEUE, pes_element_free);
    fifo_set_name(&d->pts, "pts");
    d->frames_per_second = 25;
    d->frames_decoded = d->frames_in_use = 0;
    d->failed = 0;
    d->frames_out = 0;
    return start_thread(&d->thread, decoder_service, d) ? 0 : -1;
}

void decoder_stop(player_decoder* d) {
    fifo_close(&d->pts);
    if (d->thread.joinable()) d->thread.join();
    vpu_decoder_close(d);
    d->times.clear();
}

int display_start(player_display* p, const player_decoder* decoder, const std::atomic<int64_t>* audio_clock,
                  std::atomic<int64_t>* video_clock) {
    p->output = -1;
    p->decoder = decoder;
    p->audio_clock = audio_clock;
    p->video_clock = video_clock;
    p->frames_dropped = 0;
    p->frames_displayed = 0;
    p->frame_number = 0;
    p->slots[0] = p->slots[1] = -1;
    fifo_init(&p->display, PLAYER_DISPLAY_QUEUE, nullptr);
    fifo_set_name(&p->display, "display");
    fifo_init(&p->displayed, PLAYER_DISPLAY_QUEUE, nullptr);
    fifo_set_name(&p->displayed, "displayed");
    return start_thread(&p->thread, display_manager, p) ? 0 : -1;
}

void display_stop(player_display* p) {
    fifo_close(&p->display);
    fifo_close(&p->displayed);
    if (p->thread.joinable()) p->thread.join();
}

void audio_manager_join(audio_manager_args* args) {
    if (args->thread.joinable()) args->thread.join();
}

int player_start_rb(player_record* p, rb* ring, int video_pid, int audio_pid, int pcr_pid) {
    p->audio_clock = 0;
    p->video_clock = 0;
    // Counted from this start: a radio service after a video one shows no picture of its own.
    p->display.frames_displayed = 0;
    rb_reset(ring);
    p->video_pid = video_pid;
    p->audio_pid = audio_pid;
    if (demux_start_rb(&p->demux, video_pid, audio_pid, pcr_pid == -1 ? video_pid : pcr_pid, ring) != 0) {
        p->video_pid = p->audio_pid = -1;
        return 0;
    }
    p->running = true;
    if (video_pid == -1 && audio_pid == -1) return 1;
    bool started = true;
    if (video_pid != -1)
        started = display_start(&p->display, &p->decoder, &p->audio_clock, &p->video_clock) == 0;
    if (started && (audio_pid != -1 || video_pid == -1)) {
        p->audio.audio = &p->demux.audio;
        p->audio.codec = &p->demux.audio_codec;
        p->audio.clock = &p->audio_clock;
        started = start_thread(&p->audio.thread, audio_manager, &p->audio);
    }
    if (started && video_pid != -1) {
        p->video_codec = &p->demux.video_codec;
        p->decoder.codec = p->video_codec;
        started =
            decoder_start(&p->decoder, &p->demux.video, &p->display.display, &p->display.displayed) == 0;
    }
    if (!started) {
        player_stop(p);
        return 0;
    }
    return 1;
}

int player_stop(player_record* p) {
    if (!p->running) return 1;
    if (p->video_pid != -1) display_stop(&p->display);
    demux_stop(&p->demux);
    audio_manager_join(&p->audio);
    if (p->video_pid != -1) decoder_stop(&p->decoder);
    p->running = false;
    p->video_pid = p->audio_pid = -1;
    return 1;
}

void player_set_window(player_record* p, int x, int y, int width, int height) {
    std::lock_guard guard(p->display.window.lock);
    p->display.window.x = x;
    p->display.window.y = y;
    p->display.window.width = width;
    p->display.window.height = height;
    p->display.window.changed = 1;
}

bool player_video_failed(player_record* p) {
    return p->decoder.failed != 0;
}

bool player_video_not_shown(player_record* p) {
    return p->demux.sound_only != 0;
}
