// Video decoding (decoder_service) and display (display_manager) of the played service.
#include "player/video.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "core/threads.h"
#include "platform/platform.h"
#include "player/pes.h"
#include "player/video_out.h"

namespace {

constexpr int kFreshStepWaitMs = 50;   // the wait for the interrupt of a finished step
constexpr int kRingFullWaitMs = 200;   // the wait for room in the bitstream ring
constexpr long kElementWaitUs = 1000;  // the wait for the next element while the decoder works
constexpr int64_t kLateUs = -150000;   // a frame this late is dropped
constexpr int64_t kEarlyUs = 5000;     // a frame this early waits
constexpr int64_t kLongestWaitUs = 150000;

int align16(int value) {
    return (value + 15) & ~15;
}

void sleep_us(int64_t us) {
    timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    plat_nanosleep(&t, nullptr);
}

// ---- the decoder's stream ----------------------------------------------------------------------

// The next element into the buffer, waiting: its size, or -1 when the queue is closed. Elements too
// large for the buffer are dropped (with their message) and the next one is taken.
int next_element(player_decoder* d, uint8_t* buffer) {
    for (;;) {
        const int n = ts_get_pesdata_fifo(d->video, buffer, DECODER_INPUT_SIZE, &d->pts);
        if (n > 0) return n;
        if (fifo_is_closed(d->video) || fifo_is_closed(&d->pts)) return -1;
    }
}

// Gives up on the stream: the decoder is closed and the "video" queue only emptied until the player
// stops, so that the demultiplexer (and behind it the MPEG thread) never waits on a full queue.
void give_up(player_decoder* d, const char* why) {
    printf("Error: video decoding stopped (%s)\n", why);
    d->failed = 1;
    void* element = nullptr;
    while (fifo_pop(d->video, &element) != -2) pes_element_free(element);
}

// The frame buffers the display gave back: without waiting, then waiting while fewer than three
// are free. false when a queue closed.
bool take_back_frames(player_decoder* d) {
    void* raw = nullptr;
    while (fifo_try_pop(d->displayed, &raw) >= 0)
        if (vpu_free_frame(d, static_cast<int>(reinterpret_cast<intptr_t>(raw))) < 0) return false;
    while (d->frame_buffer_count - d->frames_in_use < DECODER_FREE_FRAMES) {
        if (fifo_pop(d->displayed, &raw) < 0) return false;
        if (vpu_free_frame(d, static_cast<int>(reinterpret_cast<intptr_t>(raw))) < 0) return false;
    }
    return true;
}

// Copies bytes into the bitstream ring at a write position, wrapping at its end.
void copy_into_ring(player_decoder* d, uint32_t write, const uint8_t* data, int count) {
    if (count <= 0) return;  // an empty element (whose data may be null) copies nothing
    const uint32_t offset = write - d->block.physical;
    const int first = std::min(count, static_cast<int>(VPU_BITSTREAM_SIZE - offset));
    memcpy(d->block.virtual_address + offset, data, static_cast<size_t>(first));
    memcpy(d->block.virtual_address, data + first, static_cast<size_t>(count - first));
}

// The bytes between two read positions of the ring.
uint32_t consumed_between(uint32_t before, uint32_t after) {
    return (after + VPU_BITSTREAM_SIZE - before) % VPU_BITSTREAM_SIZE;
}

}  // namespace

// ---- the decoder calls ----------------------------------------------------------------------------

int vpu_decoder_open(player_decoder* d, int format) {
    if (vdec_init() != 0) {
        puts("Error in vpu_Init");
        return -1;
    }
    const vdec_version v = vdec_get_version();
    printf("FW %d.%d-%d_%d Libs %d.%d-%d\n", v.firmware_major, v.firmware_minor, v.firmware_release,
           v.firmware_code, v.library_major, v.library_minor, v.library_release);
    const int got = vdec_phys_alloc(VPU_BLOCK_SIZE, &d->block);
    if (got != 0) {
        printf(got == -2 ? "Error getting virtual buffers %d\n" : "Error getting physical buffers %d\n", got);
        vdec_uninit();
        return -1;
    }
    d->open_params = {format, d->block.physical, VPU_BITSTREAM_SIZE, true};
    const int opened = vdec_open(&d->handle, d->open_params);
    if (opened != 0) {
        printf("Error in vpu_DecOpen %d\n", opened);
        vdec_phys_free(&d->block);
        vdec_uninit();
        return -1;
    }
    d->format = format;
    d->opened = 1;
    return 1;
}

int vpu_frame_alloc(vdec_frame_buffer* frame, uint8_t** virtual_address, int width, int height,
                    vdec_memory* memory) {
    const int rows = align16(height);
    const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(rows);
    const int got = vdec_phys_alloc(luma * 7 / 4, memory);
    if (got != 0) {
        printf("Error getting physical buffers %d\n", got);
        return -1;
    }
    frame->luma = memory->physical;
    frame->cb = frame->luma + static_cast<uint32_t>(luma);
    frame->cr = frame->cb + static_cast<uint32_t>(luma / 4);
    frame->motion = frame->cr + static_cast<uint32_t>(luma / 4);
    if (frame->luma % 32) puts("=========Warning: bufY not aligned=========");
    if (frame->cb % 32) puts("=========Warning: bufCb not aligned=========");
    if (frame->cr % 32) puts("=========Warning: bufCr not aligned=========");
    if (frame->motion % 32) puts("=========Warning: bufMvCol not aligned=========");
    *virtual_address = memory->virtual_address;
    return 1;
}

int vpu_decoder_init(player_decoder* d, const uint8_t* data, int length) {
    uint32_t read = 0, write = 0, space = 0;
    if (vdec_bitstream_buffer(d->handle, &read, &write, &space) != 0) return -2;
    int copy = length;
    if (static_cast<uint32_t>(copy) > space) {
        printf("Warning: size %d available %u\n", length, space);
        copy = static_cast<int>(space);
    }
    if (space == 0) {
        // The ring is full of bytes without stream headers: start the ring afresh.
        vdec_reset(d->handle);
        return -1;
    }
    copy_into_ring(d, write, data, copy);
    const int updated = vdec_bitstream_update(d->handle, static_cast<uint32_t>(copy));
    if (updated != 0) {
        printf("Error en vpu_DecUpdateBitstreamBuffer %d\n", updated);
        return -1;
    }
    const int complete = vdec_initial_info(d->handle, &d->info);
    if (complete != 0) {
        printf("Error in vpu_DecGetInitialInfo %d\n", complete);
        return -1;
    }
    const vdec_stream_info& i = d->info;
    const uint32_t denominator = i.frame_rate_denominator * (d->format == VDEC_FORMAT_H264 ? 2u : 1u);
    d->frames_per_second = denominator ? static_cast<int>(i.frame_rate_numerator / denominator) : 25;
    if (d->frames_per_second <= 0) d->frames_per_second = 25;
    printf("Found %dx%d (%d-%d-%d-%d) (%u.%u) %dfps I%u MinFB %u FBdelay %u Bitrate %u Profile %u Level %u\n",
           i.width, i.height, i.crop_left, i.crop_top, i.crop_right, i.crop_bottom, i.frame_rate_numerator,
           i.frame_rate_denominator, d->frames_per_second, static_cast<unsigned>(i.interlaced),
           static_cast<unsigned>(i.min_frame_buffers), static_cast<unsigned>(i.frame_buffer_delay),
           i.bit_rate, static_cast<unsigned>(i.profile), static_cast<unsigned>(i.level));
    d->frame_buffer_delay = i.frame_buffer_delay;
    d->frame_buffer_count = i.min_frame_buffers + DECODER_EXTRA_FRAMES;
    const auto count = static_cast<size_t>(d->frame_buffer_count);
    d->frame_buffers.assign(count, {});
    d->frame_memory.assign(count, {});
    d->in_use.assign(count, 0);
    d->frames_in_use = 0;
    const int stride = align16(i.width);
    for (size_t k = 0; k < count; ++k) {
        uint8_t* memory = nullptr;
        if (vpu_frame_alloc(&d->frame_buffers[k], &memory, stride, i.height, &d->frame_memory[k]) != 1)
            return -2;
    }
    const int registered =
        vdec_register_frame_buffers(d->handle, d->frame_buffers.data(), d->frame_buffer_count, stride);
    if (registered != 0) {
        printf("Error in vpu_DecRegisterFrameBuffer %d\n", registered);
        return -2;
    }
    return copy;
}

int vpu_write_data(player_decoder* d, const uint8_t* data, int length, int* interrupted) {
    int left = length;
    while (left > 0) {
        uint32_t read = 0, write = 0, space = 0;
        const int got = vdec_bitstream_buffer(d->handle, &read, &write, &space);
        if (got != 0) {
            printf("Error in vpu_DecGetBitstreamBuffer: %d\n", got);
            return -1;
        }
        if (space == 0) {
            if (!vdec_is_busy(d->handle)) return left;
            printf("VPU buffer full\n");
            if (vdec_wait_interrupt(d->handle, kRingFullWaitMs) == 0) *interrupted = 1;
            continue;
        }
        const uint32_t offset = write - d->block.physical;
        if (offset >= static_cast<uint32_t>(VPU_BITSTREAM_SIZE)) {
            printf("vpu_write_data error: %u > %d\n", offset, VPU_BITSTREAM_SIZE);
            return -1;
        }
        const int count = std::min(left, static_cast<int>(space));
        copy_into_ring(d, write, data + (length - left), count);
        const int updated = vdec_bitstream_update(d->handle, static_cast<uint32_t>(count));
        if (updated != 0) {
            printf("Error in vpu_DecUpdateBitstreamBuffer: %d\n", updated);
            return -1;
        }
        left -= count;
    }
    return left;
}

int vpu_start_frame(player_decoder* d) {
    d->frames_decoded = 0;
    const int started = vdec_start_one_frame(d->handle);
    if (started != 0) printf("Error %d in vpu_DecStartOneFrame\n", started);
    return started;
}

uint32_t vpu_get_read_pointer(player_decoder* d) {
    uint32_t read = 0, write = 0, space = 0;
    return vdec_bitstream_buffer(d->handle, &read, &write, &space) == 0 ? read : 0;
}

int vpu_get_output(player_decoder* d, vdec_output* output) {
    const int got = vdec_output_info(d->handle, output);
    if (got != 0) {
        printf("Error in vpu_DecGetOuputInfo %d\n", got);
        return -2;
    }
    if (output->decoded_index >= 0) d->frames_decoded = 1;
    const int index = output->display_index;
    if (index < 0) return -1;
    if (index >= d->frame_buffer_count) {
        printf("vpu_get_output error: bad index %d (%d)\n", index, d->frame_buffer_count);
        return -2;
    }
    if (d->in_use[static_cast<size_t>(index)]) {
        printf("vpu_get_output error: frame %d not free\n", index);
        return -2;
    }
    d->in_use[static_cast<size_t>(index)] = 1;
    ++d->frames_in_use;
    return index;
}

int vpu_free_frame(player_decoder* d, int index) {
    if (index < 0 || index >= d->frame_buffer_count) {
        printf("vpu_free_frame error: bad frame %d (%d)\n", index, d->frame_buffer_count);
        return -1;
    }
    if (!d->in_use[static_cast<size_t>(index)]) {
        printf("vpu_free_frame error: frame %d already free (%d)\n", index, d->frames_in_use);
        return -1;
    }
    if (d->frames_in_use <= 0) {
        printf("vpu_free_frame error: bad count of frames used %d(%d)\n", d->frames_in_use, index);
        return -1;
    }
    d->in_use[static_cast<size_t>(index)] = 0;
    --d->frames_in_use;
    const int cleared = vdec_clear_display(d->handle, index);
    if (cleared != 0) {
        printf("Error %d in vpu_DecClrDispFlag\n", cleared);
        return -1;
    }
    return 0;
}

void vpu_decoder_close(player_decoder* d) {
    if (d->opened) {
        vdec_reset(d->handle);
        vdec_close(d->handle);
        d->handle = nullptr;
    }
    for (vdec_memory& memory : d->frame_memory) {
        if (memory.virtual_address && vdec_phys_free(&memory) != 0)
            printf("Error releasing framebuffer phys %d\n", -1);
    }
    if (d->block.virtual_address && vdec_phys_free(&d->block) != 0)
        printf("Error releasing VPU buffer phys \n");
    if (d->opened) vdec_uninit();
    d->opened = 0;
    d->frame_buffers.clear();
    d->frame_memory.clear();
    d->in_use.clear();
    d->frame_buffer_count = d->frames_in_use = 0;
}

int video_codec_detect(const uint8_t* bytes, int length) {
    const bool h264 = length >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1;
    return h264 ? VDEC_FORMAT_H264 : VDEC_FORMAT_MPEG2;
}

int video_format_of_codec(int codec) {
    switch (codec) {
        case AV_CODEC_ID_H264:
            return VDEC_FORMAT_H264;
        case AV_CODEC_ID_MPEG2VIDEO:
        case AV_CODEC_ID_MPEG1VIDEO:
            return VDEC_FORMAT_MPEG2;
        default:
            return 0;
    }
}

// ---- decoder_service ------------------------------------------------------------------------------

void decoder_service(player_decoder* d) {
    worker_name_self("decoder_service");
    std::vector<uint8_t> input(DECODER_INPUT_SIZE);
    int length = next_element(d, input.data());
    if (length < 0) return;
    // The codec the demultiplexer found decides; the first bytes only when it found none.
    const int known = d->codec ? video_format_of_codec(d->codec->load()) : 0;
    const int format = known ? known : video_codec_detect(input.data(), length);
    if (vpu_decoder_open(d, format) < 0) {
        puts("Error en vpu_decoder_open");
        return give_up(d, "no decoder");
    }
    for (;;) {
        const int used = vpu_decoder_init(d, input.data(), length);
        if (used >= 0) break;
        if (used == -2) return give_up(d, "no frame buffers");
        length = next_element(d, input.data());
        if (length < 0) return;
    }
    d->times.assign(static_cast<size_t>(d->frame_buffer_count), 0);
    uint32_t read_before = vpu_get_read_pointer(d);
    if (vpu_start_frame(d) != 0) return give_up(d, "start");
    int pending = 0, offset = 0, carry = 0;
    for (;;) {
        // The decoder works on the picture: keep its ring fed.
        int interrupted = 0;
        while (!interrupted && vdec_is_busy(d->handle)) {
            if (pending == 0) {
                const int n = ts_get_pesdata_fifo_timeout(d->video, input.data(), DECODER_INPUT_SIZE, &d->pts,
                                                          kElementWaitUs);
                if (n < 0 && (fifo_is_closed(d->video) || fifo_is_closed(&d->pts))) return;
                if (n <= 0) continue;
                pending = n;
                offset = 0;
            }
            const int left = vpu_write_data(d, input.data() + offset, pending, &interrupted);
            if (left < 0 || left > pending) {
                printf("Error: size %d < left %d\n", pending, left);
                return give_up(d, "bitstream");
            }
            offset += pending - left;
            pending = left;
        }
        if (!interrupted && vdec_wait_interrupt(d->handle, kFreshStepWaitMs) != 0)
            return give_up(d, "no interrupt");
        const uint32_t read_after = vpu_get_read_pointer(d);
        if (read_after == 0) {
            puts("Error in vpu_get_read_pointer");
            return give_up(d, "read pointer");
        }
        const uint32_t consumed = consumed_between(read_before, read_after);
        vdec_output output;
        const int shown = vpu_get_output(d, &output);
        if (shown == -2) return give_up(d, "output");
        if (d->frames_decoded && output.decoded_index >= 0) {
            int64_t time = 0;
            if (pts_for_consumed(&d->pts, static_cast<int>(consumed), &time, &carry) < 0) {
                puts("Exit decoder service");
                return;
            }
            // Read by the display manager once the index comes through its queue, and by whoever
            // looks at what is shown: an atomic word.
            __atomic_store_n(&d->times[static_cast<size_t>(output.decoded_index)], time, __ATOMIC_SEQ_CST);
        }
        if (shown >= 0) {
            if (fifo_push(d->display, reinterpret_cast<void*>(static_cast<intptr_t>(shown))) < 0) return;
            ++d->frames_out;
        }
        if (!take_back_frames(d)) return;
        read_before = read_after;
        if (vpu_start_frame(d) != 0) return give_up(d, "start");
    }
}

// ---- display_manager ------------------------------------------------------------------------------

display_timing display_pace(int64_t time, int64_t audio_clock) {
    if (audio_clock == 0) return {};
    const int64_t delay_us = (time - audio_clock) * 100 / 9;
    if (delay_us > kEarlyUs) return {std::min(delay_us, kLongestWaitUs), false};
    return {0, delay_us <= kLateUs};
}

int64_t display_frame_time(int64_t time, int64_t previous, int frames_per_second) {
    return time != 0 ? time : previous + 90000 / std::max(1, frames_per_second);
}

namespace {

// Gives a frame buffer back to the decoder (a dropped frame, or one the output released).
void give_back(player_display* p, int index) {
    fifo_push(&p->displayed, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
}

bool window_changed(player_display* p, int* x, int* y, int* w, int* h) {
    std::lock_guard guard(p->window.lock);
    *x = p->window.x, *y = p->window.y, *w = p->window.width, *h = p->window.height;
    const bool changed = p->window.changed != 0;
    p->window.changed = 0;
    return changed;
}

// Queues a frame on the output (opening it with the first frame). false when it could not be shown.
bool show_frame(player_display* p, int index, int64_t time) {
    const player_decoder* d = p->decoder;
    int x, y, w, h;
    const bool changed = window_changed(p, &x, &y, &w, &h);
    if (p->output < 0) {
        const vdec_stream_info& i = d->info;
        p->output = v4l_output_open(VIDEO_OUTPUT_DEVICE, OUTPUT_WIDTH, OUTPUT_HEIGHT, align16(i.width),
                                    i.height, i.crop_left, i.crop_top, i.crop_right - i.crop_left,
                                    i.crop_bottom - i.crop_top, "YU12");
        if (p->output < 0) return false;
        if (w > 0 && h > 0) v4l_set_crop(p->output, x, y, w, h);
    } else if (changed && w > 0 && h > 0) {
        v4l_set_crop(p->output, x, y, w, h);
    }
    if (p->video_clock) p->video_clock->store(time);
    int freed = -1;
    const uint32_t luma = d->frame_buffers[static_cast<size_t>(index)].luma;
    const int slot = display_frame_v4l(p->output, luma, &freed, p->frame_number, 0);
    if (slot < 0) return false;
    if (freed > 1 || slot > 1) {
        printf(slot > 1 ? "display_frame_v4l error: n out of bounds %d\n"
                        : "display_frame_v4l error: free_frame out of bounds %d\n",
               slot > 1 ? slot : freed);
        return false;
    }
    if (freed >= 0 && p->slots[freed] >= 0) {
        give_back(p, p->slots[freed]);
        p->slots[freed] = -1;
    }
    p->slots[slot] = index;
    ++p->frame_number;
    ++p->frames_displayed;
    return true;
}

}  // namespace

void display_manager(player_display* p) {
    worker_name_self("display_manager");
    int64_t previous = 0;
    for (;;) {
        void* raw = nullptr;
        if (fifo_pop(&p->display, &raw) < 0) break;
        const int index = static_cast<int>(reinterpret_cast<intptr_t>(raw));
        const player_decoder* d = p->decoder;
        if (index < 0 || index >= d->frame_buffer_count) {
            printf("display_manager error: bad frame %d (%d)\n", index, d->frame_buffer_count);
            continue;
        }
        int64_t time = __atomic_load_n(&d->times[static_cast<size_t>(index)], __ATOMIC_SEQ_CST);
        display_timing timing;
        if (previous != 0) {
            // The first frame shows at once; the others keep to the audio clock.
            time = display_frame_time(time, previous, d->frames_per_second);
            timing = display_pace(time, p->audio_clock ? p->audio_clock->load() : 0);
            if (timing.wait_us > 0) sleep_us(timing.wait_us);
        }
        previous = time;
        if (timing.drop || !show_frame(p, index, time)) {
            ++p->frames_dropped;
            give_back(p, index);
        }
    }
    v4l_stream_stop(p->output);
    p->output = -1;
}
