// The FFmpeg entry points the player uses, loaded the first time one is called. The start plays
// nothing, and libavformat and libavcodec with the libraries they pull in (every codec, protocol
// and container the distribution builds in) would otherwise be loaded and relocated at every start
// of the program, for about 19 MB of resident memory. Each function forwards to the library's own;
// when the libraries cannot be loaded they fail as the library reports a failed call (null, or
// AVERROR(ENOSYS)), so that the demultiplexer and the decoders do not open.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/opt.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
}

#include <cerrno>

#include "platform/library_on_demand.h"

namespace {

// The entry points, by the library that has each.
#define FFMPEG_FORMAT_ENTRY_POINTS(X) \
    X(avformat_open_input)            \
    X(av_find_input_format)           \
    X(av_read_frame)                  \
    X(avformat_alloc_context)         \
    X(avformat_close_input)           \
    X(avformat_free_context)          \
    X(avio_alloc_context)             \
    X(avio_context_free)

#define FFMPEG_CODEC_ENTRY_POINTS(X) \
    X(av_packet_alloc)               \
    X(av_packet_free)                \
    X(av_packet_unref)               \
    X(av_parser_init)                \
    X(av_parser_parse2)              \
    X(av_parser_close)               \
    X(avcodec_alloc_context3)        \
    X(avcodec_find_decoder)          \
    X(avcodec_flush_buffers)         \
    X(avcodec_free_context)          \
    X(avcodec_get_name)              \
    X(avcodec_open2)                 \
    X(avcodec_receive_frame)         \
    X(avcodec_send_packet)           \
    X(avcodec_version)

#define FFMPEG_UTIL_ENTRY_POINTS(X) \
    X(av_channel_layout_copy)       \
    X(av_channel_layout_default)    \
    X(av_channel_layout_uninit)     \
    X(av_dict_set)                  \
    X(av_dict_free)                 \
    X(av_frame_alloc)               \
    X(av_frame_free)                \
    X(av_frame_unref)               \
    X(av_malloc)                    \
    X(av_free)                      \
    X(av_freep)                     \
    X(av_log_set_level)             \
    X(av_opt_set_int)

#define FFMPEG_RESAMPLE_ENTRY_POINTS(X) \
    X(swr_alloc_set_opts2)              \
    X(swr_init)                         \
    X(swr_get_out_samples)              \
    X(swr_convert)                      \
    X(swr_free)

struct ffmpeg_calls {
    FFMPEG_FORMAT_ENTRY_POINTS(LIBRARY_ENTRY_MEMBER)
    FFMPEG_CODEC_ENTRY_POINTS(LIBRARY_ENTRY_MEMBER)
    FFMPEG_UTIL_ENTRY_POINTS(LIBRARY_ENTRY_MEMBER)
    FFMPEG_RESAMPLE_ENTRY_POINTS(LIBRARY_ENTRY_MEMBER)
    bool loaded = false;
};

// Opens the four libraries and resolves the entry points, all of them or none (loaded stays false).
void load(ffmpeg_calls& table) {
    bool found = true;
    void* library = library_open("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR), "libavformat");
    FFMPEG_FORMAT_ENTRY_POINTS(LIBRARY_ENTRY_RESOLVE)
    library = library_open("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR), "libavcodec");
    FFMPEG_CODEC_ENTRY_POINTS(LIBRARY_ENTRY_RESOLVE)
    library = library_open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR), "libavutil");
    FFMPEG_UTIL_ENTRY_POINTS(LIBRARY_ENTRY_RESOLVE)
    library = library_open("libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR), "libswresample");
    FFMPEG_RESAMPLE_ENTRY_POINTS(LIBRARY_ENTRY_RESOLVE)
    table.loaded = found;
}

const ffmpeg_calls& calls() {
    return library_calls_once(load);
}

const int kNotLoaded = AVERROR(ENOSYS);

}  // namespace

LIBRARY_FORWARDERS_BEGIN

// ---- libavformat --------------------------------------------------------------------------------

int avformat_open_input(AVFormatContext** context, const char* url, const AVInputFormat* format,
                        AVDictionary** options) {
    return calls().loaded ? calls().avformat_open_input(context, url, format, options) : kNotLoaded;
}

const AVInputFormat* av_find_input_format(const char* short_name) {
    return calls().loaded ? calls().av_find_input_format(short_name) : nullptr;
}

int av_read_frame(AVFormatContext* context, AVPacket* packet) {
    return calls().loaded ? calls().av_read_frame(context, packet) : kNotLoaded;
}

AVFormatContext* avformat_alloc_context() {
    return calls().loaded ? calls().avformat_alloc_context() : nullptr;
}

void avformat_close_input(AVFormatContext** context) {
    if (calls().loaded) calls().avformat_close_input(context);
}

void avformat_free_context(AVFormatContext* context) {
    if (calls().loaded) calls().avformat_free_context(context);
}

AVIOContext* avio_alloc_context(unsigned char* buffer, int buffer_size, int write_flag, void* opaque,
                                int (*read_packet)(void*, uint8_t*, int),
                                int (*write_packet)(void*, uint8_t*, int),
                                int64_t (*seek)(void*, int64_t, int)) {
    return calls().loaded ? calls().avio_alloc_context(buffer, buffer_size, write_flag, opaque, read_packet,
                                                       write_packet, seek)
                          : nullptr;
}

void avio_context_free(AVIOContext** context) {
    if (calls().loaded) calls().avio_context_free(context);
}

// ---- libavcodec ---------------------------------------------------------------------------------

AVPacket* av_packet_alloc() {
    return calls().loaded ? calls().av_packet_alloc() : nullptr;
}

void av_packet_free(AVPacket** packet) {
    if (calls().loaded) calls().av_packet_free(packet);
}

void av_packet_unref(AVPacket* packet) {
    if (calls().loaded) calls().av_packet_unref(packet);
}

AVCodecParserContext* av_parser_init(int codec_id) {
    return calls().loaded ? calls().av_parser_init(codec_id) : nullptr;
}

int av_parser_parse2(AVCodecParserContext* parser, AVCodecContext* context, uint8_t** out, int* out_size,
                     const uint8_t* in, int in_size, int64_t pts, int64_t dts, int64_t pos) {
    return calls().loaded
               ? calls().av_parser_parse2(parser, context, out, out_size, in, in_size, pts, dts, pos)
               : kNotLoaded;
}

void av_parser_close(AVCodecParserContext* parser) {
    if (calls().loaded) calls().av_parser_close(parser);
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
    return calls().loaded ? calls().avcodec_alloc_context3(codec) : nullptr;
}

const AVCodec* avcodec_find_decoder(AVCodecID id) {
    return calls().loaded ? calls().avcodec_find_decoder(id) : nullptr;
}

void avcodec_flush_buffers(AVCodecContext* context) {
    if (calls().loaded) calls().avcodec_flush_buffers(context);
}

void avcodec_free_context(AVCodecContext** context) {
    if (calls().loaded) calls().avcodec_free_context(context);
}

const char* avcodec_get_name(AVCodecID id) {
    return calls().loaded ? calls().avcodec_get_name(id) : "unknown_codec";
}

int avcodec_open2(AVCodecContext* context, const AVCodec* codec, AVDictionary** options) {
    return calls().loaded ? calls().avcodec_open2(context, codec, options) : kNotLoaded;
}

int avcodec_receive_frame(AVCodecContext* context, AVFrame* frame) {
    return calls().loaded ? calls().avcodec_receive_frame(context, frame) : kNotLoaded;
}

int avcodec_send_packet(AVCodecContext* context, const AVPacket* packet) {
    return calls().loaded ? calls().avcodec_send_packet(context, packet) : kNotLoaded;
}

unsigned avcodec_version() {
    return calls().loaded ? calls().avcodec_version() : 0;
}

// ---- libavutil ----------------------------------------------------------------------------------

int av_channel_layout_copy(AVChannelLayout* to, const AVChannelLayout* from) {
    return calls().loaded ? calls().av_channel_layout_copy(to, from) : kNotLoaded;
}

void av_channel_layout_default(AVChannelLayout* layout, int channels) {
    if (calls().loaded) calls().av_channel_layout_default(layout, channels);
}

void av_channel_layout_uninit(AVChannelLayout* layout) {
    if (calls().loaded) calls().av_channel_layout_uninit(layout);
}

int av_dict_set(AVDictionary** dictionary, const char* key, const char* value, int flags) {
    return calls().loaded ? calls().av_dict_set(dictionary, key, value, flags) : kNotLoaded;
}

void av_dict_free(AVDictionary** dictionary) {
    if (calls().loaded) calls().av_dict_free(dictionary);
}

AVFrame* av_frame_alloc() {
    return calls().loaded ? calls().av_frame_alloc() : nullptr;
}

void av_frame_free(AVFrame** frame) {
    if (calls().loaded) calls().av_frame_free(frame);
}

void av_frame_unref(AVFrame* frame) {
    if (calls().loaded) calls().av_frame_unref(frame);
}

void* av_malloc(size_t size) {
    return calls().loaded ? calls().av_malloc(size) : nullptr;
}

void av_free(void* memory) {
    if (calls().loaded) calls().av_free(memory);
}

void av_freep(void* pointer) {
    if (calls().loaded) calls().av_freep(pointer);
}

void av_log_set_level(int level) {
    if (calls().loaded) calls().av_log_set_level(level);
}

int av_opt_set_int(void* object, const char* name, int64_t value, int search_flags) {
    return calls().loaded ? calls().av_opt_set_int(object, name, value, search_flags) : kNotLoaded;
}

// ---- libswresample ------------------------------------------------------------------------------

int swr_alloc_set_opts2(SwrContext** context, AVChannelLayout* out_layout, AVSampleFormat out_format,
                        int out_rate, AVChannelLayout* in_layout, AVSampleFormat in_format, int in_rate,
                        int log_offset, void* log_context) {
    return calls().loaded ? calls().swr_alloc_set_opts2(context, out_layout, out_format, out_rate, in_layout,
                                                        in_format, in_rate, log_offset, log_context)
                          : kNotLoaded;
}

int swr_init(SwrContext* context) {
    return calls().loaded ? calls().swr_init(context) : kNotLoaded;
}

int swr_get_out_samples(SwrContext* context, int in_samples) {
    return calls().loaded ? calls().swr_get_out_samples(context, in_samples) : kNotLoaded;
}

int swr_convert(SwrContext* context, uint8_t** out, int out_count, const uint8_t** in, int in_count) {
    return calls().loaded ? calls().swr_convert(context, out, out_count, in, in_count) : kNotLoaded;
}

void swr_free(SwrContext** context) {
    if (calls().loaded) calls().swr_free(context);
}

LIBRARY_FORWARDERS_END
