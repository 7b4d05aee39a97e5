// player: the TS player of one service. Its record holds the demultiplexer, the video decoder and
// the display (with video) and the audio manager (with audio), and the audio and video clocks; it
// starts and stops their threads in the order that makes every join safe (closing the queues wakes
// whoever waits on them).
//
// A player is started and stopped by one thread (the MPEG thread); its threads meet only in the
// queues, the ring buffer and the two clocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "player/audio.h"
#include "player/demux.h"
#include "player/rb.h"
#include "player/video.h"

inline constexpr int PLAYER_PTS_QUEUE = 500;
inline constexpr int PLAYER_DISPLAY_QUEUE = 15;

struct player_record {
    player_demux demux;
    player_display display;
    audio_manager_args audio;
    player_decoder decoder;
    const std::atomic<int>* video_codec = nullptr;  // the demultiplexer's
    std::atomic<int64_t> audio_clock{0};            // 90 kHz
    std::atomic<int64_t> video_clock{0};
    // What runs: the PIDs it was started with (-1 none) and whether it runs at all.
    int video_pid = -1, audio_pid = -1;
    bool running = false;
};

// Starts the threads the service needs on the ring (reset first): 1, or 0 when a thread could not
// be made (what had started is stopped again). MPEG thread.
int player_start_rb(player_record* player, rb* ring, int video_pid, int audio_pid, int pcr_pid);
// Stops the threads: display, demultiplexer (its queues and the ring closed), audio manager,
// decoder. 1. MPEG thread.
int player_stop(player_record* player);
// Stores the display window (framebuffer coordinates) for the display to apply with its next
// frame. Any thread.
void player_set_window(player_record* player, int x, int y, int width, int height);
// True when the video decoder gave up on the stream (it then discards the video). Any thread.
bool player_video_failed(player_record* player);
// True when the service's video reaches no picture (a codec the decoder does not take, or no
// video stream on its PID): it plays its sound only. Any thread.
bool player_video_not_shown(player_record* player);

// The parts' starts and stops (player_start_rb and player_stop use them).
int decoder_start(player_decoder* decoder, fifo* video, fifo* display, fifo* displayed);
void decoder_stop(player_decoder* decoder);
int display_start(player_display* display, const player_decoder* decoder,
                  const std::atomic<int64_t>* audio_clock, std::atomic<int64_t>* video_clock);
void display_stop(player_display* display);
void audio_manager_join(audio_manager_args* args);
