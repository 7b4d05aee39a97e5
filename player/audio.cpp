// Audio decoding, conversion to 44.1 kHz stereo S16, playback and the audio clock.
#include "player/audio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "core/threads.h"
#include "platform/platform.h"
#include "player/pes.h"

namespace {

constexpr int kOutputRate = 44100;
constexpr int kOutputBytesPerFrame = 4;  // two S16 samples
constexpr int kCaptureWaitMs = 1000;

void sleep_us(int64_t us) {
    timespec t{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    plat_nanosleep(&t, nullptr);
}

// Plays the samples; without a device, takes as long as they last, so that the clock still runs
// at the playback rate.
void play(plat_pcm* pcm, const std::vector<uint8_t>& samples) {
    if (samples.empty()) return;
    if (pcm) {
        alsa_write(pcm, samples.data(), static_cast<int>(samples.size()));
        return;
    }
    sleep_us(static_cast<int64_t>(samples.size()) * 1000000 / AUDIO_BYTES_PER_SECOND);
}

}  // namespace

int guess_audio_codec(const uint8_t* data, int length, int* offset) {
    *offset = 0;
    for (int i = 0; i + 1 < length; ++i) {
        if (data[i] == 0x0B && data[i + 1] == 0x77) {
            *offset = i;
            printf("Guess audio codec AC3 (%d)\n", i);
            return AV_CODEC_ID_EAC3;
        }
    }
    if (length >= 2 && ((data[0] << 8 | data[1]) >> 5) == 0x2B7) {
        puts("Guess audio codec AAC_LATM");
        return AV_CODEC_ID_AAC_LATM;
    }
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = word << 8 | (i < length ? data[i] : 0);
    printf("Guess audio codec MP3 0x%X S%dV%dL%dB%dF%d\n", word, (word >> 21 & 0x7FF) == 0x7FF ? 1 : 0,
           static_cast<int>(word >> 19 & 3), static_cast<int>(word >> 17 & 3),
           static_cast<int>(word >> 12 & 0xF), static_cast<int>(word >> 10 & 3));
    return AV_CODEC_ID_MP3;
}

int libav_init(audio_decoder_state* s, int codec) {
    *s = audio_decoder_state{};
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    s->codec = avcodec_find_decoder(static_cast<AVCodecID>(codec));
    if (!s->codec || !s->frame || !s->packet) return -1;
    s->context = avcodec_alloc_context3(s->codec);
    if (!s->context) return -1;
    s->context->request_sample_fmt = AV_SAMPLE_FMT_S16;
    av_opt_set_int(s->context, "request_channel_layout", static_cast<int64_t>(AV_CH_LAYOUT_STEREO), 0);
    if (avcodec_open2(s->context, s->codec, nullptr) < 0) return -1;
    printf("libav_init with decoder %s\n", s->codec->name);
    return 0;
}

int resample_open(audio_decoder_state* s) {
    swr_free(&s->resampler);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    const AVFrame* f = s->frame;
    // A layout without channel positions is taken as the usual one of its channel count.
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&in, &f->ch_layout) < 0)
        av_channel_layout_default(&in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : 2);
    const bool made =
        swr_alloc_set_opts2(&s->resampler, &stereo, AV_SAMPLE_FMT_S16, kOutputRate, &in,
                            static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) >= 0 &&
        swr_init(s->resampler) >= 0;
    av_channel_layout_uninit(&in);
    if (!made) {
        swr_free(&s->resampler);
        return -1;
    }
    s->in_rate = f->sample_rate;
    s->in_format = f->format;
    s->in_channels = f->ch_layout.nb_channels;
    return 0;
}

int resample_convert(audio_decoder_state* s, std::vector<uint8_t>* out) {
    const AVFrame* f = s->frame;
    // The output of this frame and what the resampler holds back: more samples than the input when
    // the input rate is below 44.1 kHz.
    const int room = swr_get_out_samples(s->resampler, f->nb_samples);
    if (room <= 0) return 0;
    const size_t at = out->size();
    out->resize(at + static_cast<size_t>(room) * kOutputBytesPerFrame);
    uint8_t* target = out->data() + at;
    const int converted = swr_convert(s->resampler, &target, room,
                                      const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    const int bytes = converted > 0 ? converted * kOutputBytesPerFrame : 0;
    out->resize(at + static_cast<size_t>(bytes));
    return bytes;
}

int libav_decode_audio(audio_decoder_state* s, const uint8_t* data, int length, std::vector<uint8_t>* out,
                       int* consumed) {
    *consumed = length;
    s->packet->data = const_cast<uint8_t*>(data);
    s->packet->size = length;
    s->packet->pts = s->packet->dts = AV_NOPTS_VALUE;
    int bytes = 0;
    int sent = avcodec_send_packet(s->context, s->packet);
    for (int round = 0; round < 2; ++round) {
        // Every frame the packet gives (a decoder that is full takes the packet after them).
        while (avcodec_receive_frame(s->context, s->frame) == 0) {
            const AVFrame* f = s->frame;
            const bool changed = !s->resampler || f->sample_rate != s->in_rate || f->format != s->in_format ||
                                 f->ch_layout.nb_channels != s->in_channels;
            if (!changed || resample_open(s) == 0) bytes += resample_convert(s, out);
            av_frame_unref(s->frame);
        }
        if (sent != AVERROR(EAGAIN)) break;
        sent = avcodec_send_packet(s->context, s->packet);
    }
    if (sent < 0 && bytes == 0) puts("Error decoding audio");
    return bytes;
}

void libav_close(audio_decoder_state* s) {
    avcodec_free_context(&s->context);
    swr_free(&s->resampler);
    av_frame_free(&s->frame);
    av_packet_free(&s->packet);
    s->codec = nullptr;
}

plat_pcm* alsa_open(const char* device, int capture) {
    plat_pcm* pcm = capture ? plat_pcm_open_capture(device) : plat_pcm_open(device);
    if (!pcm) {
        printf("cannot open audio device (%s)\n", strerror(errno));
        return nullptr;
    }
    puts("ALSA configurado correctamente");
    return pcm;
}

int alsa_write(plat_pcm* pcm, const uint8_t* bytes, int length) {
    const auto frames = static_cast<size_t>(length / kOutputBytesPerFrame);
    // The sample buffers are the player's own vectors, aligned for their 16-bit samples.
    if (plat_pcm_write(pcm, static_cast<const int16_t*>(static_cast<const void*>(bytes)), frames) < 0) {
        printf("snd_pcm_recover (%s)\n", strerror(errno));
        return -1;
    }
    return 0;
}

int alsa_read(plat_pcm* pcm, uint8_t* buffer, int length) {
    const long frames = plat_pcm_read(pcm, static_cast<int16_t*>(static_cast<void*>(buffer)),
                                      static_cast<size_t>(length / kOutputBytesPerFrame), kCaptureWaitMs);
    return frames > 0 ? static_cast<int>(frames) * kOutputBytesPerFrame : -1;
}

void alsa_close(plat_pcm* pcm) {
    if (pcm) plat_pcm_close(pcm);
}

int64_t audio_clock_next(int64_t clock, int64_t pts, int bytes) {
    return pts != 0 ? pts : clock + static_cast<int64_t>(bytes) * 90000 / AUDIO_BYTES_PER_SECOND;
}

bool audio_lags_stream(int64_t pts, int64_t newest_pts) {
    constexpr int64_t kClockMask = (int64_t{1} << 33) - 1;
    constexpr int64_t kDiscontinuity = 60 * 90000;
    if (pts == 0 || newest_pts == 0) return false;
    const int64_t behind = (newest_pts - pts) & kClockMask;
    return behind > AUDIO_LAG_LIMIT && behind < kDiscontinuity;
}

void audio_manager(audio_manager_args* args) {
    worker_name_self("audio_manager");
    sleep_us(50000);
    void* raw = nullptr;
    if (fifo_pop(args->audio, &raw) < 0) {
        puts("Exit audio manager");
        return;
    }
    auto* element = static_cast<pes_element*>(raw);
    int codec = args->codec ? args->codec->load() : -1;
    if (codec < 1) {
        int offset = 0;
        codec = guess_audio_codec(element->data.get(), element->size, &offset);
    }
    audio_decoder_state state;
    const bool decoding = libav_init(&state, codec) == 0;
    plat_pcm* pcm = alsa_open("default", 0);
    std::vector<uint8_t> samples;
    samples.reserve(65568);
    int dropped = 0;  // elements skipped to catch up with the stream
    for (bool first = true; element; first = false) {
        // Where the sound is: the element's time, or for one without the clock's.
        const int64_t now = element->pts != 0 ? element->pts : args->clock->load();
        if (!first && audio_lags_stream(now, pes_newest_pts(args->audio))) {
            // Behind the stream: the sound skips ahead to it, and the picture follows the clock.
            ++dropped;
        } else {
            if (dropped > 0) printf("Warning: sound behind the stream, %d packets skipped\n", dropped);
            dropped = 0;
            samples.clear();
            int consumed = 0;
            const int bytes =
                decoding ? libav_decode_audio(&state, element->data.get(), element->size, &samples, &consumed)
                         : 0;
            if (bytes > 0) {
                if (first && element->pts == 0)
                    printf("Warning: audio frame without PTS (%d)\n", bytes);
                else
                    args->clock->store(audio_clock_next(args->clock->load(), element->pts, bytes));
                play(pcm, samples);
            }
        }
        pes_element_free(element);
        element = nullptr;
        if (fifo_pop(args->audio, &raw) < 0) break;
        element = static_cast<pes_element*>(raw);
    }
    libav_close(&state);
    alsa_close(pcm);
}
