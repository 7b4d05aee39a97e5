// video: decoding and display of the played service's video. The thread decoder_service feeds the
// video decoder (player/vdec.h) from the demultiplexer's "video" queue and hands the indices of
// decoded frame buffers to the display; the thread display_manager paces them against the audio
// clock and queues them on the V4L2 output overlay (player/video_out.h), from which they come back
// on the "displayed" queue. The two meet only in those queues; a frame buffer belongs to the display
// from its push onto "display" until it comes back.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "player/fifo.h"
#include "player/vdec.h"

inline constexpr int VPU_BLOCK_SIZE = 0x500000;      // bitstream ring and slice buffer
inline constexpr int VPU_BITSTREAM_SIZE = 0x300000;  // the ring, at the block's start
inline constexpr int VPU_SLICE_OFFSET = 0x400000;    // the H.264 slice buffer, 4 MB in
inline constexpr int DECODER_INPUT_SIZE = 1048576;   // the largest element the decoder takes
inline constexpr int DECODER_EXTRA_FRAMES = 8;       // frame buffers beyond the decoder's minimum
inline constexpr int DECODER_FREE_FRAMES = 3;        // kept free for the decoder

// The decoder part of the player record.
struct player_decoder {
    vdec_decoder* handle = nullptr;
    vdec_open_params open_params;
    vdec_stream_info info;
    vdec_memory block;  // VPU_BLOCK_SIZE of physical memory
    std::vector<vdec_frame_buffer> frame_buffers;
    std::vector<uint8_t> in_use;  // per frame buffer: held by the display
    std::vector<vdec_memory> frame_memory;
    int frame_buffer_count = 0;
    int frames_in_use = 0;
    int frames_decoded = 0;  // in this step
    int frame_buffer_delay = 0;
    int opened = 0;
    int format = 0;  // VDEC_FORMAT_*
    int frames_per_second = 25;
    std::vector<int64_t> times;  // the presentation time of each frame buffer (90 kHz)
    fifo* video = nullptr;
    fifo* display = nullptr;
    fifo* displayed = nullptr;
    fifo pts;  // "pts": the times and sizes of the elements fed, in order
    std::thread thread;
    // The demultiplexer's video codec (libavcodec's identifier, -1 unknown).
    const std::atomic<int>* codec = nullptr;
    // Set when the decoder gave up on the stream; it then only empties the "video" queue.
    std::atomic<int> failed{0};
    std::atomic<int> frames_out{0};  // frames handed to the display since the start
};

// The display window, in framebuffer coordinates.
struct player_window {
    std::mutex lock;
    int changed = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The display part of the player record.
struct player_display {
    int output = -1;                          // the V4L2 output, -1 until the first frame
    const player_decoder* decoder = nullptr;  // picture size, crop, frame rate, times, frame buffers
    player_window window;
    fifo display;    // "display": frame-buffer indices to show
    fifo displayed;  // "displayed": frame-buffer indices given back
    int frames_dropped = 0;
    std::atomic<int> frames_displayed{0};
    const std::atomic<int64_t>* audio_clock = nullptr;
    std::atomic<int64_t>* video_clock = nullptr;
    int slots[2] = {-1, -1};  // the frame buffer in each output buffer
    int frame_number = 0;
    std::thread thread;
};

// ---- the decoder calls (video decoder thread) ----------------------------------------------------

// Opens the decoder for a bitstream format with its 5 MB of physical memory: 1, or -1 with "Error in
// vpu_Init", "Error getting physical buffers %d\n", "Error getting virtual buffers %d\n" or "Error in
// vpu_DecOpen %d\n".
int vpu_decoder_open(player_decoder* d, int format);
// Puts the first data into the bitstream ring and reads the stream information, then allocates and
// registers the frame buffers: the bytes used, or -1 (not complete yet), or -2 (cannot go on).
int vpu_decoder_init(player_decoder* d, const uint8_t* data, int length);
// Copies data into the bitstream ring: the bytes not written yet (the decoder is idle and the ring
// full), or -1 when the decoder cannot take them. *interrupted := 1 when the decoder finished its
// picture while the data waited for room.
int vpu_write_data(player_decoder* d, const uint8_t* data, int length, int* interrupted);
// Starts decoding one picture: 0, or the decoder's error ("Error %d in vpu_DecStartOneFrame\n").
int vpu_start_frame(player_decoder* d);
// The decoder's bitstream read position (physical; 0 on failure).
uint32_t vpu_get_read_pointer(player_decoder* d);
// The frame to display now (marked in use), -1 when none, -2 on a decoder fault (with its message).
int vpu_get_output(player_decoder* d, vdec_output* output);
// Gives a displayed frame back to the decoder: 0, or -1 with its message.
int vpu_free_frame(player_decoder* d, int index);
// Closes the decoder and frees its frame buffers and memory.
void vpu_decoder_close(player_decoder* d);
// One frame buffer of width x height (height rounded up to 16): luma, Cb, Cr, motion vectors. 1, or
// -1 with "Error getting physical buffers %d\n".
int vpu_frame_alloc(vdec_frame_buffer* frame, uint8_t** virtual_address, int width, int height,
                    vdec_memory* memory);
// The bitstream format of a stream's first bytes: 2 (H.264) after 00 00 00 01, else 4 (MPEG-2).
int video_codec_detect(const uint8_t* bytes, int length);
// The bitstream format for a libavcodec codec identifier the demultiplexer found: 2, 4, or 0 for a
// codec the decoder does not take (-1 unknown gives 0 too).
int video_format_of_codec(int codec);

// ---- pacing ---------------------------------------------------------------------------------------

// How the display shows a frame against the audio clock: the wait before it, or a drop.
struct display_timing {
    int64_t wait_us = 0;
    bool drop = false;
};
// A frame with this time (90 kHz) against the audio clock (0: none, every frame at once): more than
// 5 ms early waits (at most 150 ms), 150 ms late or more is dropped, anything else shows at once.
display_timing display_pace(int64_t time, int64_t audio_clock);
// The time of a frame that has none: one frame period after the previous one.
int64_t display_frame_time(int64_t time, int64_t previous, int frames_per_second);

// ---- threads --------------------------------------------------------------------------------------

// The body of the thread decoder_service.
void decoder_service(player_decoder* d);
// The body of the thread display_manager.
void display_manager(player_display* display);
