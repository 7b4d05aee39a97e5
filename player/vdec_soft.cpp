// The video decoder on libavcodec: a bitstream ring read through a parser, one picture per start,
// pictures written into the registered frame buffers chosen when their bytes were decoded and
// handed out in display order.
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/platform.h"
#include "player/ipu.h"
#include "player/vdec.h"

namespace {

constexpr int kMinFrameBuffers = 6;
constexpr int kFrameBufferDelay = 2;
// The most bytes of the ring handed to the parser at once: it gets a copy with the zeroed padding
// that libavcodec may read past the end of its input, which the ring itself does not have.
constexpr size_t kParseChunk = 64 * 1024;

// The memory handed out by vdec_phys_alloc, by physical address, so that the decoder reaches the
// frame buffers and the ring it is given by their physical addresses.
struct memory_registry {
    std::mutex lock;
    int ipu_fd = -1;
    int users = 0;
    std::map<uint32_t, ipu_buffer> buffers;

    uint8_t* resolve(uint32_t physical, size_t length) {
        std::lock_guard guard(lock);
        auto it = buffers.upper_bound(physical);
        if (it == buffers.begin()) return nullptr;
        --it;
        const size_t offset = physical - it->first;
        return offset + length <= it->second.size ? it->second.memory + offset : nullptr;
    }
};

memory_registry& registry() {
    static memory_registry r;
    return r;
}

int align16(int value) {
    return (value + 15) & ~15;
}

}  // namespace

struct vdec_decoder {
    int format = 0;
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    AVCodecParserContext* parser = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    // The bitstream ring: the caller writes at `write`, the decoder reads at `read`.
    uint8_t* ring = nullptr;
    uint32_t ring_physical = 0;
    size_t ring_size = 0;
    size_t read = 0, write = 0;
    // Where the last decoded picture ends: the read position the decoder reports, so that the bytes
    // consumed by one step are that picture's (the parser reads a little ahead of it).
    size_t decoded_to = 0;

    struct frame_buffer {
        uint8_t *luma = nullptr, *cb = nullptr, *cr = nullptr;
        bool reserved = false;   // a picture decoded into it is on its way out of the codec
        int64_t sequence = -1;   // which picture
        bool ready = false;      // holds a picture not handed out yet
        bool displayed = false;  // handed out, not given back
    };
    std::vector<frame_buffer> buffers;
    int stride = 0, rows = 0;
    std::deque<int> ready;  // in display order
    int64_t next_sequence = 0;

    bool busy = false;
    bool interrupt = false;
    bool failed = false;  // a picture the buffers cannot hold
    vdec_output step;
    // The parser's input: a piece of the ring and the zeroed padding after it.
    std::vector<uint8_t> parse_input;

    size_t used() const { return (write + ring_size - read) % ring_size; }
};

namespace {

void release_codec(vdec_decoder* d) {
    av_parser_close(d->parser);
    d->parser = nullptr;
    avcodec_free_context(&d->context);
    av_packet_free(&d->packet);
    av_frame_free(&d->frame);
}

int open_codec(vdec_decoder* d) {
    d->context = avcodec_alloc_context3(d->codec);
    d->parser = av_parser_init(d->codec->id);
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    if (!d->context || !d->parser || !d->packet || !d->frame) return -1;
    d->context->thread_count = 1;  // one decoder, as the hardware is
    return avcodec_open2(d->context, d->codec, nullptr) < 0 ? -1 : 0;
}

// A frame buffer for the picture about to be decoded: one the display does not hold and no picture
// occupies; when there is none, the oldest picture still in the codec gives its buffer up.
int reserve_buffer(vdec_decoder* d) {
    int oldest = -1;
    for (int i = 0; i < static_cast<int>(d->buffers.size()); ++i) {
        const auto& b = d->buffers[static_cast<size_t>(i)];
        if (b.displayed || b.ready) continue;
        if (!b.reserved) return i;
        if (oldest < 0 || b.sequence < d->buffers[static_cast<size_t>(oldest)].sequence) oldest = i;
    }
    return oldest;
}

// Copies a picture the codec gave out into the buffer chosen for it.
void place_picture(vdec_decoder* d, const AVFrame* f) {
    auto it = std::find_if(d->buffers.begin(), d->buffers.end(), [&](const vdec_decoder::frame_buffer& b) {
        return b.reserved && b.sequence == f->pts;
    });
    if (it == d->buffers.end()) return;  // its buffer was given to a later picture
    it->reserved = false;
    const bool planar420 = f->format == AV_PIX_FMT_YUV420P || f->format == AV_PIX_FMT_YUVJ420P;
    if (!planar420 || f->width > d->stride || f->height > d->rows) {
        d->failed = true;
        return;
    }
    for (int y = 0; y < f->height; ++y)
        memcpy(it->luma + static_cast<size_t>(y) * d->stride,
               f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0], static_cast<size_t>(f->width));
    const int chroma_width = (f->width + 1) / 2, chroma_rows = (f->height + 1) / 2;
    for (int y = 0; y < chroma_rows; ++y) {
        const size_t at = static_cast<size_t>(y) * (d->stride / 2);
        memcpy(it->cb + at, f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1],
               static_cast<size_t>(chroma_width));
        memcpy(it->cr + at, f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2],
               static_cast<size_t>(chroma_width));
    }
    it->ready = true;
    d->ready.push_back(static_cast<int>(it - d->buffers.begin()));
}

void receive_pictures(vdec_decoder* d) {
    while (avcodec_receive_frame(d->context, d->frame) == 0) {
        place_picture(d, d->frame);
        av_frame_unref(d->frame);
    }
}

// Decodes one picture's bytes: the step's decoded index and, in display order, its display index.
void decode_picture(vdec_decoder* d, const uint8_t* data, int size) {
    const int target = reserve_buffer(d);
    const int64_t sequence = d->next_sequence++;
    d->packet->data = const_cast<uint8_t*>(data);
    d->packet->size = size;
    d->packet->pts = sequence;
    d->packet->dts = AV_NOPTS_VALUE;
    int sent = avcodec_send_packet(d->context, d->packet);
    if (sent == AVERROR(EAGAIN)) {
        receive_pictures(d);
        sent = avcodec_send_packet(d->context, d->packet);
    }
    if (sent >= 0 && target >= 0) {
        auto& b = d->buffers[static_cast<size_t>(target)];
        b.reserved = true;
        b.sequence = sequence;
    }
    d->step.decoded_index = sent >= 0 ? target : -1;
    receive_pictures(d);
    d->step.display_index = -1;
    if (!d->ready.empty()) {
        const int index = d->ready.front();
        d->ready.pop_front();
        auto& b = d->buffers[static_cast<size_t>(index)];
        b.ready = false;
        b.displayed = true;
        d->step.display_index = index;
    }
}

// Copies size bytes into the parser's input, followed by the padding libavcodec asks for.
const uint8_t* padded_input(vdec_decoder* d, const uint8_t* bytes, size_t size) {
    d->parse_input.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    memcpy(d->parse_input.data(), bytes, size);
    memset(d->parse_input.data() + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return d->parse_input.data();
}

// Reads the ring until the started picture's bytes are complete, then decodes it.
void make_progress(vdec_decoder* d) {
    while (d->busy) {
        const size_t used = d->used();
        if (used == 0) return;
        const size_t chunk = std::min({used, d->ring_size - d->read, kParseChunk});
        uint8_t* picture = nullptr;
        int picture_size = 0;
        int taken = av_parser_parse2(d->parser, d->context, &picture, &picture_size,
                                     padded_input(d, d->ring + d->read, chunk), static_cast<int>(chunk),
                                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (taken < 0) taken = static_cast<int>(chunk);  // bytes the parser cannot take are skipped
        d->read = (d->read + static_cast<size_t>(taken)) % d->ring_size;
        if (picture_size > 0) {
            d->decoded_to = (d->decoded_to + static_cast<size_t>(picture_size)) % d->ring_size;
            decode_picture(d, picture, picture_size);
            d->busy = false;
            d->interrupt = true;
            return;
        }
        if (taken == 0) return;
    }
}

// The ring's bytes from the read position, in order, followed by the zeroed padding that the
// parser may read past them.
std::vector<uint8_t> ring_bytes(const vdec_decoder* d) {
    const size_t used = d->used();
    std::vector<uint8_t> bytes(used + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const size_t first = std::min(used, d->ring_size - d->read);
    memcpy(bytes.data(), d->ring + d->read, first);
    memcpy(bytes.data() + first, d->ring, used - first);
    return bytes;
}

}  // namespace

int vdec_init() {
    memory_registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.users == 0) {
        r.ipu_fd = ipu_open();
        if (r.ipu_fd < 0) return -1;
    }
    ++r.users;
    return 0;
}

void vdec_uninit() {
    memory_registry& r = registry();
    std::lock_guard guard(r.lock);
    if (r.users == 0 || --r.users > 0) return;
    for (auto& [physical, buffer] : r.buffers) ipu_buffer_free(r.ipu_fd, &buffer);
    r.buffers.clear();
    plat_close(r.ipu_fd);
    r.ipu_fd = -1;
}

vdec_version vdec_get_version() {
    const unsigned v = avcodec_version();
    const int major = static_cast<int>(v >> 16), minor = static_cast<int>(v >> 8 & 0xFF),
              micro = static_cast<int>(v & 0xFF);
    return {major, minor, micro, 0, major, minor, micro};
}

int vdec_phys_alloc(size_t size, vdec_memory* out) {
    memory_registry& r = registry();
    std::lock_guard guard(r.lock);
    *out = vdec_memory{};
    if (r.ipu_fd < 0) return -1;
    ipu_buffer buffer;
    if (ipu_buffer_alloc(r.ipu_fd, size, &buffer) != 0) return buffer.physical ? -2 : -1;
    r.buffers[buffer.physical] = buffer;
    *out = {buffer.physical, buffer.memory, buffer.size};
    return 0;
}

int vdec_phys_free(vdec_memory* memory) {
    memory_registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.buffers.find(memory->physical);
    if (it == r.buffers.end()) return -1;
    ipu_buffer_free(r.ipu_fd, &it->second);
    r.buffers.erase(it);
    *memory = vdec_memory{};
    return 0;
}

int vdec_open(vdec_decoder** out, const vdec_open_params& params) {
    *out = nullptr;
    const AVCodecID id = params.format == VDEC_FORMAT_H264    ? AV_CODEC_ID_H264
                         : params.format == VDEC_FORMAT_MPEG2 ? AV_CODEC_ID_MPEG2VIDEO
                                                              : AV_CODEC_ID_NONE;
    uint8_t* ring = registry().resolve(params.bitstream_physical, params.bitstream_size);
    if (id == AV_CODEC_ID_NONE || !ring || params.bitstream_size < 2) return 1;
    auto d = std::make_unique<vdec_decoder>();
    d->format = params.format;
    d->codec = avcodec_find_decoder(id);
    d->ring = ring;
    d->ring_physical = params.bitstream_physical;
    d->ring_size = params.bitstream_size;
    if (!d->codec || open_codec(d.get()) != 0) {
        release_codec(d.get());
        return 2;
    }
    *out = d.release();
    return 0;
}

int vdec_bitstream_buffer(vdec_decoder* d, uint32_t* read, uint32_t* write, uint32_t* free_bytes) {
    if (!d) return 1;
    *read = d->ring_physical + static_cast<uint32_t>(d->decoded_to);
    *write = d->ring_physical + static_cast<uint32_t>(d->write);
    *free_bytes = static_cast<uint32_t>(d->ring_size - 1 - d->used());
    return 0;
}

int vdec_bitstream_update(vdec_decoder* d, uint32_t bytes) {
    if (!d || bytes > d->ring_size - 1 - d->used()) return 1;
    d->write = (d->write + bytes) % d->ring_size;
    return 0;
}

int vdec_initial_info(vdec_decoder* d, vdec_stream_info* info) {
    if (!d) return 1;
    const std::vector<uint8_t> bytes = ring_bytes(d);
    const size_t size = bytes.size() - AV_INPUT_BUFFER_PADDING_SIZE;
    AVCodecParserContext* parser = av_parser_init(d->codec->id);
    AVCodecContext* context = avcodec_alloc_context3(d->codec);
    int result = 1;
    // The ring's bytes, then an empty call that makes the parser finish the last picture. The parser
    // moves on by what it takes, and may give back bytes it read past a picture's end (a negative
    // count), which it is then handed again; the calls are bounded all the same.
    size_t at = 0;
    for (size_t calls = 0; parser && context && at <= size && calls <= 4 * size + 8; ++calls) {
        uint8_t* picture = nullptr;
        int picture_size = 0;
        const bool flush = at == size;
        const int taken =
            av_parser_parse2(parser, context, &picture, &picture_size, flush ? nullptr : bytes.data() + at,
                             static_cast<int>(size - at), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (flush)
            at = size + 1;
        else if (taken > 0)
            at += static_cast<size_t>(taken);
        else if (taken < 0)
            at -= std::min(at, static_cast<size_t>(-static_cast<int64_t>(taken)));
        else if (picture_size == 0)
            at += 1;  // nothing taken and nothing given: on past the byte
        const int width = parser->coded_width ? parser->coded_width : parser->width;
        const int height = parser->coded_height ? parser->coded_height : parser->height;
        if (width <= 0 || height <= 0) continue;
        *info = vdec_stream_info{};
        info->width = align16(width);
        info->height = align16(height);
        // The rate as the stream gives it: frames for MPEG-2, fields (the timing of the sequence
        // parameters) for H.264, as the hardware reports it; 25 frames when the stream says nothing.
        const bool h264 = d->format == VDEC_FORMAT_H264;
        const AVRational rate =
            context->framerate.num > 0 ? context->framerate : AVRational{h264 ? 50 : 25, 1};
        info->frame_rate_numerator = static_cast<uint32_t>(rate.num);
        info->frame_rate_denominator = static_cast<uint32_t>(rate.den);
        info->min_frame_buffers = kMinFrameBuffers;
        info->frame_buffer_delay = kFrameBufferDelay;
        info->crop_right = parser->width > 0 ? parser->width : width;
        info->crop_bottom = parser->height > 0 ? parser->height : height;
        info->interlaced = parser->field_order > AV_FIELD_PROGRESSIVE;
        info->profile = std::max(context->profile, 0);
        info->level = std::max(context->level, 0);
        info->bit_rate = static_cast<uint32_t>(context->bit_rate);
        result = 0;
        break;
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return result;
}

int vdec_register_frame_buffers(vdec_decoder* d, const vdec_frame_buffer* buffers, int count, int stride) {
    if (!d || count <= 0 || stride <= 0) return 1;
    d->buffers.assign(static_cast<size_t>(count), {});
    d->stride = stride;
    for (int i = 0; i < count; ++i) {
        const vdec_frame_buffer& fb = buffers[i];
        auto& b = d->buffers[static_cast<size_t>(i)];
        if (fb.cb <= fb.luma || fb.cr <= fb.cb) return 2;
        const size_t luma_bytes = fb.cb - fb.luma;
        b.luma = registry().resolve(fb.luma, luma_bytes);
        b.cb = registry().resolve(fb.cb, luma_bytes / 4);
        b.cr = registry().resolve(fb.cr, luma_bytes / 4);
        if (!b.luma || !b.cb || !b.cr) return 2;
        d->rows = static_cast<int>(luma_bytes / static_cast<size_t>(stride));
    }
    return 0;
}

int vdec_start_one_frame(vdec_decoder* d) {
    if (!d || d->buffers.empty()) return 1;
    d->busy = true;
    d->interrupt = false;
    d->step = vdec_output{};
    make_progress(d);
    return 0;
}

bool vdec_is_busy(vdec_decoder* d) {
    if (!d) return false;
    make_progress(d);
    return d->busy;
}

int vdec_wait_interrupt(vdec_decoder* d, int ms) {
    if (!d) return -1;
    make_progress(d);
    if (!d->interrupt && d->busy && ms > 0) {
        // The hardware works on what it has; more bytes come only from the caller.
        timespec pause{0, std::min(ms, 5) * 1000000L};
        plat_nanosleep(&pause, nullptr);
        make_progress(d);
    }
    if (!d->interrupt) return -1;
    d->interrupt = false;
    return 0;
}

int vdec_output_info(vdec_decoder* d, vdec_output* output) {
    if (!d || d->failed) return 1;
    *output = d->step;
    d->step = vdec_output{};
    return 0;
}

int vdec_clear_display(vdec_decoder* d, int index) {
    if (!d || index < 0 || index >= static_cast<int>(d->buffers.size())) return 1;
    d->buffers[static_cast<size_t>(index)].displayed = false;
    return 0;
}

void vdec_reset(vdec_decoder* d) {
    if (!d) return;
    avcodec_flush_buffers(d->context);
    av_parser_close(d->parser);
    d->parser = av_parser_init(d->codec->id);
    d->read = d->decoded_to = d->write;
    for (auto& b : d->buffers) b.reserved = b.ready = false;
    d->ready.clear();
    d->busy = d->interrupt = d->failed = false;
    d->step = vdec_output{};
}

int vdec_close(vdec_decoder* d) {
    if (!d) return 0;
    release_codec(d);
    delete d;
    return 0;
}
