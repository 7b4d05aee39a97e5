// The demultiplexer thread on libavformat's MPEG-TS demultiplexer, reading the ring buffer.
#include "player/demux.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "core/threads.h"
#include "platform/platform.h"
#include "player/video.h"

namespace {

constexpr int kPacket = 188;
constexpr int kRetryMs = 5;
constexpr int kReopenMs = 100;

uint64_t now_ms() {
    return plat_monotonic_us() / 1000;
}

void sleep_ms_plain(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    plat_nanosleep(&t, nullptr);
}

// The library's input over the ring: the format context, or nullptr when it could not be opened.
AVFormatContext* open_input(player_demux* d) {
    AVFormatContext* format = avformat_alloc_context();
    auto* buffer = static_cast<uint8_t*>(av_malloc(DEMUX_IO_BUFFER));
    AVIOContext* io =
        buffer ? avio_alloc_context(buffer, DEMUX_IO_BUFFER, 0, d, demux_readcallback_rb, nullptr, nullptr)
               : nullptr;
    if (!format || !io) {
        avformat_free_context(format);
        if (io)
            av_freep(&io->buffer);
        else
            av_free(buffer);
        avio_context_free(&io);
        return nullptr;
    }
    io->seekable = 0;
    format->pb = io;
    format->flags |= AVFMT_FLAG_NOBUFFER | AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {demux_interrupt, d};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "avioflags", "direct", 0);
    av_dict_set(&options, "fflags", "nobuffer+igndts+flush_packets+discardcorrupt", 0);
    av_dict_set(&options, "scan_all_pmts", "0", 0);
    av_dict_set(&options, "probesize", "1880", 0);
    av_dict_set(&options, "formatprobesize", "18800", 0);
    av_dict_set(&options, "analyzeduration", "32", 0);
    av_dict_set(&options, "packetsize", "188", 0);
    const int opened = avformat_open_input(&format, "debug.ts", av_find_input_format("mpegts"), &options);
    av_dict_free(&options);
    if (opened < 0) {  // the library freed the format context, not our input
        av_freep(&io->buffer);
        avio_context_free(&io);
        return nullptr;
    }
    return format;
}

void close_input(AVFormatContext* format) {
    AVIOContext* io = format->pb;
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
}

// The state of the packet loop.
struct demux_run {
    int video_index = -1, audio_index = -1;
    bool synchronised = false, video_search_done = false, forced = false;
    uint64_t start_ms = 0;
};

// True when a PMT the library read names the stream: it puts every stream of a PMT in that
// program. A stream the library made by itself, from a PES start on a PID no PMT had named yet
// (the input opened mid-stream, before a PAT and a PMT came by), carries a codec that it only
// guessed from the first payload bytes, and often a wrong one ("mp3" for H.264 or MPEG-2 video).
bool named_by_pmt(const AVFormatContext* format, unsigned index) {
    for (unsigned p = 0; p < format->nb_programs; ++p) {
        const AVProgram* program = format->programs[p];
        for (unsigned i = 0; i < program->nb_stream_indexes; ++i)
            if (program->stream_index[i] == index) return true;
    }
    return false;
}

// The stream of the service on a PID whose codec the library knows: one a PMT named, or, once the
// sync limit has passed without such a stream (a PMT that never reaches the input), whatever the
// library made of the PID. -1 when there is none yet.
int service_stream(const AVFormatContext* format, int pid, const demux_run* run) {
    const bool guesses_too = now_ms() - run->start_ms > DEMUX_SYNC_LIMIT_MS;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        if (st->id != pid || st->codecpar->codec_id == AV_CODEC_ID_NONE) continue;
        if (guesses_too || named_by_pmt(format, i)) return static_cast<int>(i);
    }
    return -1;
}

// The video stream of the service, once the library knows its codec. A codec the decoder cannot
// take (HEVC among them) gives no video stream: the service plays its sound only.
void find_video(player_demux* d, AVFormatContext* format, const AVPacket* packet, demux_run* run) {
    const int found = service_stream(format, d->video_pid, run);
    if (found < 0) return;
    const AVStream* st = format->streams[found];
    d->video_codec = st->codecpar->codec_id;
    run->video_search_done = true;
    if (video_format_of_codec(st->codecpar->codec_id) == 0) {
        printf("Warning: video codec %s is not decoded: sound only\n",
               avcodec_get_name(st->codecpar->codec_id));
        d->sound_only = 1;
        run->synchronised = true;
        return;
    }
    run->video_index = found;
    if (st->codecpar->extradata_size > 0)
        pes_element_push(&d->video, st->codecpar->extradata, st->codecpar->extradata_size,
                         packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts);
}

void find_audio(player_demux* d, AVFormatContext* format, demux_run* run) {
    const int found = service_stream(format, d->audio_pid, run);
    if (found < 0) return;
    d->audio_codec = format->streams[found]->codecpar->codec_id;
    run->audio_index = found;
}

// Queues one packet of the service (or drops it): false when a push failed because the player stops.
bool take_packet(player_demux* d, AVFormatContext* format, AVPacket* packet, demux_run* run) {
    const int64_t pts = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts;
    if (!run->video_search_done) find_video(d, format, packet, run);
    if (!run->video_search_done && now_ms() - run->start_ms > DEMUX_SYNC_LIMIT_MS) {
        // No stream of a known codec on the video PID: the service plays its sound.
        printf("Warning: no video stream on PID %d: sound only\n", d->video_pid);
        d->sound_only = 1;
        run->video_search_done = run->synchronised = true;
    }
    if (run->audio_index == -1 && d->audio_pid != -1) find_audio(d, format, run);
    int pushed = 0;
    if (packet->stream_index == run->video_index && run->video_index >= 0) {
        if (!run->synchronised && !(packet->flags & AV_PKT_FLAG_KEY)) {
            if (now_ms() - run->start_ms <= DEMUX_SYNC_LIMIT_MS) return true;
            if (!run->forced) puts("Warning: forced sync");
            run->forced = true;
        }
        pushed = pes_element_push(&d->video, packet->data, packet->size, pts);
        run->synchronised = true;
    } else if (packet->stream_index == run->audio_index && run->audio_index >= 0 && run->synchronised) {
        pushed = pes_element_push(&d->audio, packet->data, packet->size, pts);
    }
    return !(pushed < 0 && d->stop);
}

void read_packets(player_demux* d, AVFormatContext* format, demux_run* run) {
    AVPacket* packet = av_packet_alloc();
    while (packet && !d->stop) {
        if (av_read_frame(format, packet) < 0) {
            if (d->stop) break;
            // A failed read (damaged data, an empty ring) is tried again; the input forgets it.
            format->pb->eof_reached = 0;
            format->pb->error = 0;
            sleep_ms_plain(kRetryMs);
            continue;
        }
        const bool go_on = take_packet(d, format, packet, run);
        av_packet_unref(packet);
        if (!go_on) break;
    }
    av_packet_free(&packet);
}

void demux_service_ffmpeg(player_demux* d) {
    worker_name_self("demux_service_ffmpeg");
    if (d->udp_port < 0 && !d->source && !d->ring) {
        puts("Error: no demuxing data");
        return;
    }
    demux_run run;
    run.start_ms = now_ms();
    run.synchronised = run.video_search_done = d->video_pid == -1;
    av_log_set_level(AV_LOG_QUIET);
    while (!d->stop) {
        AVFormatContext* format = open_input(d);
        if (!format) {
            // Not a stream the library recognises (yet): the ring keeps being read, so that its
            // writer never waits, and the open is tried again.
            sleep_ms_plain(kReopenMs);
            continue;
        }
        read_packets(d, format, &run);
        close_input(format);
    }
}

}  // namespace

int demux_readcallback_rb(void* opaque, uint8_t* buffer, int size) {
    auto* d = static_cast<player_demux*>(opaque);
    if (d->stop) return AVERROR_EOF;
    const int whole = size >= kPacket ? size / kPacket * kPacket : size;
    const int got = rb_read_some(d->ring, buffer, std::min(kPacket, whole), whole);
    if (got < 0 || d->stop) return AVERROR_EOF;
    return got;
}

int demux_interrupt(void* opaque) {
    return static_cast<player_demux*>(opaque)->stop.load();
}

int demux_start_rb(player_demux* d, int video_pid, int audio_pid, int pcr_pid, rb* ring) {
    d->video_pid = video_pid;
    d->audio_pid = audio_pid;
    d->pcr_pid = pcr_pid == -1 ? video_pid : pcr_pid;
    d->ring = ring;
    d->stop = 0;
    d->audio_codec = -1;
    d->video_codec = -1;
    d->sound_only = 0;
    pes_state_init(&d->pes[0]);
    pes_state_init(&d->pes[1]);
    fifo_init(&d->video, DEMUX_VIDEO_QUEUE, pes_element_free);
    fifo_set_name(&d->video, "video");
    fifo_init(&d->audio, DEMUX_AUDIO_QUEUE, pes_element_free);
    fifo_set_name(&d->audio, "audio");
    try {
        d->thread = std::thread(demux_service_ffmpeg, d);
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

void demux_stop(player_demux* d) {
    d->stop = 1;
    fflush(stdout);
    fifo_close(&d->video);
    fifo_close(&d->audio);
    if (d->source) fifo_close(d->source);
    if (d->ring) rb_close(d->ring);
    if (d->thread.joinable()) d->thread.join();
    pes_state_free(&d->pes[0]);
    pes_state_free(&d->pes[1]);
}
