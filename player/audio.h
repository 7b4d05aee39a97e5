// audio: the thread audio_manager decodes the played service's audio packets with libavcodec,
// converts them with libswresample to interleaved signed 16-bit stereo at 44100 Hz, plays them on
// the PCM device "default" and keeps the audio clock against which the display paces the video.
// The ALSA functions are shared with the grabber view's sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "player/fifo.h"

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct plat_pcm;

inline constexpr int AUDIO_BYTES_PER_SECOND = 176400;  // 44100 Hz x 2 channels x 2 bytes

// The audio manager's part of the player record.
struct audio_manager_args {
    fifo* audio = nullptr;
    std::thread thread;
    const std::atomic<int>* codec = nullptr;  // the demultiplexer's audio codec (-1 unknown)
    std::atomic<int64_t>* clock = nullptr;    // the audio clock (90 kHz), 0 until the first time
};

// The decoder and its resampler.
struct audio_decoder_state {
    const AVCodec* codec = nullptr;
    AVCodecContext* context = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // What the resampler was made for, so that a change of rate, format or layout remakes it.
    int in_rate = 0, in_format = -1, in_channels = 0;
};

// The codec for a stream whose codec the demultiplexer did not report: the enhanced AC-3 decoder at
// the first AC-3 sync word (*offset := its position, "Guess audio codec AC3 (%d)\n"), AAC in LATM at
// the LATM sync word, else MP3 (with the header fields printed). libavcodec's identifier.
int guess_audio_codec(const uint8_t* data, int length, int* offset);
// Opens the decoder for a codec asking for stereo S16 ("libav_init with decoder %s\n"): 0, or -1.
int libav_init(audio_decoder_state* state, int codec);
// Decodes one packet and appends the converted samples to out: the bytes appended (0 when the
// packet gave none; "Error decoding audio" when the decoder refused it). *consumed := the packet's
// length.
int libav_decode_audio(audio_decoder_state* state, const uint8_t* data, int length, std::vector<uint8_t>* out,
                       int* consumed);
// Makes the resampler from the decoded frame's layout, format and rate to the output format: 0 or -1.
int resample_open(audio_decoder_state* state);
// Converts the decoded frame, appending to out: the bytes appended (samples x 2 channels x 2).
int resample_convert(audio_decoder_state* state, std::vector<uint8_t>* out);
// Closes and frees the decoder, the resampler, the frame and the packet.
void libav_close(audio_decoder_state* state);

// A PCM device opened and configured for playback, or for capture when `capture` is set: the
// handle ("ALSA configurado correctamente"), or null ("cannot open audio device (%s)\n").
plat_pcm* alsa_open(const char* device, int capture);
// Plays length bytes of S16 stereo: 0, or -1 ("snd_pcm_recover (%s)\n") when the device failed.
int alsa_write(plat_pcm* pcm, const uint8_t* bytes, int length);
// Captures up to length bytes waiting up to 1 s: the bytes read, or -1 when nothing could be read.
int alsa_read(plat_pcm* pcm, uint8_t* buffer, int length);
// Closes a handle that is not null.
void alsa_close(plat_pcm* pcm);

// The audio clock after a packet that gave `bytes` of samples: its time, or for one without a time
// the clock moved on by the samples' duration.
int64_t audio_clock_next(int64_t clock, int64_t pts, int bytes);

// The most sound the "audio" queue may hold behind the stream, in 90 kHz ticks (one second). The
// sound plays at the card's rate, and the picture keeps to the sound: a player that stalled (a busy
// processor, a burst of the stream after a pause) would otherwise play on with the stall added to its
// delay for good, and hold that much sound and picture in its queues.
inline constexpr int64_t AUDIO_LAG_LIMIT = 90000;

// True when the sound played at a time lies more than AUDIO_LAG_LIMIT behind the newest one queued (90 kHz
// times, their difference taken on the 33-bit clock). A time of 0 is none and never lags; a gap of
// a minute or more is a discontinuity of the stream, not a lag.
bool audio_lags_stream(int64_t pts, int64_t newest_pts);

// The body of the thread audio_manager.
void audio_manager(audio_manager_args* args);
