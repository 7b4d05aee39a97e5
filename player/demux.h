// demux: the thread demux_service_ffmpeg turns the transport stream that the MPEG thread writes into
// the ring buffer into elementary-stream packets of the played service's video and audio PIDs, with
// libavformat's MPEG-TS demultiplexer reading the ring through a custom input, tuned for the lowest
// start-up delay. It queues each packet with its presentation time on the "video" or "audio" queue,
// and holds everything back until the first video key frame (at most 5 s).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "player/fifo.h"
#include "player/pes.h"
#include "player/rb.h"

inline constexpr int DEMUX_VIDEO_QUEUE = 1000;
inline constexpr int DEMUX_AUDIO_QUEUE = 500;
inline constexpr int DEMUX_IO_BUFFER = 48128;  // 256 packets
inline constexpr int DEMUX_SYNC_LIMIT_MS = 5000;

// The demultiplexer part of the player record.
struct player_demux {
    int video_pid = -1;
    fifo video;  // "video", DEMUX_VIDEO_QUEUE elements
    int audio_pid = -1;
    fifo audio;              // "audio", DEMUX_AUDIO_QUEUE elements
    int pcr_pid = -1;        // the video PID when the service names none
    int udp_port = -1;       // not used in this system
    fifo* source = nullptr;  // not used in this system
    rb* ring = nullptr;
    std::thread thread;
    pes_state pes[2];
    std::atomic<int> stop{0};
    int socket = -1;
    // libavcodec's identifiers of the streams found (-1 until then).
    std::atomic<int> audio_codec{-1};
    std::atomic<int> video_codec{-1};
    // 1 once the service's video is known to reach no picture: a codec the decoder does not take,
    // or no video stream on its PID; the service plays its sound only.
    std::atomic<int> sound_only{0};
};

// Sets the PIDs and the ring, makes the "video" and "audio" queues and starts the thread: 0, or -1
// when the thread could not be made. The player start, after rb_reset of the ring.
int demux_start_rb(player_demux* demux, int video_pid, int audio_pid, int pcr_pid, rb* ring);
// Stops the thread: the stop flag, the queues and the ring closed (which wakes every wait), then the
// join. The player stop.
void demux_stop(player_demux* demux);
// The custom input's read: what the ring holds, in whole packets, at most size bytes (waiting for a
// packet when it is empty); AVERROR_EOF once the player stops or the ring is closed. Demultiplexer.
int demux_readcallback_rb(void* opaque, uint8_t* buffer, int size);
// The library's interrupt callback: the stop flag. Demultiplexer.
int demux_interrupt(void* opaque);
