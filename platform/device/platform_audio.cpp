// Device flavour of the audio seam: ALSA playback and capture, and the simple mixer.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/platform.h"

struct plat_pcm {
    snd_pcm_t* handle = nullptr;
};

namespace {

constexpr unsigned kPeriodUs = 11609;      // 512 frames at 44.1 kHz
constexpr unsigned kMinBufferUs = 100000;  // at least 100 ms, to ride out scheduling jitter

// Hardware and software parameters: interleaved S16_LE stereo at exactly 44.1 kHz, periods of about
// 11.6 ms, a buffer of three periods or 100 ms, start after two periods. 0 or the ALSA error.
int configure(snd_pcm_t* handle) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(handle, hw);
    if (err >= 0) err = snd_pcm_hw_params_set_access(handle, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(handle, hw, SND_PCM_FORMAT_S16_LE);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(handle, hw, kPcmRate, 0);
    if (err >= 0) err = snd_pcm_hw_params_set_channels(handle, hw, kPcmChannels);
    if (err >= 0) err = snd_pcm_hw_params_set_periods_integer(handle, hw);
    unsigned period_us = kPeriodUs;
    int dir = 0;
    if (err >= 0) err = snd_pcm_hw_params_set_period_time_near(handle, hw, &period_us, &dir);
    unsigned buffer_us = std::max(3 * period_us, kMinBufferUs);
    if (err >= 0) err = snd_pcm_hw_params_set_buffer_time_near(handle, hw, &buffer_us, &dir);
    if (err >= 0) err = snd_pcm_hw_params(handle, hw);
    if (err < 0) return err;
    snd_pcm_uframes_t period = 0;
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(handle, sw);
    if (err >= 0) err = snd_pcm_sw_params_set_start_threshold(handle, sw, 2 * period);
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(handle, sw, period);
    if (err >= 0) err = snd_pcm_sw_params(handle, sw);
    return err < 0 ? err : 0;
}

plat_pcm* open_stream(const char* device, snd_pcm_stream_t stream) {
    snd_pcm_t* handle = nullptr;
    int err = snd_pcm_open(&handle, device, stream, SND_PCM_NONBLOCK);
    if (err >= 0) err = snd_pcm_nonblock(handle, 0);
    if (err >= 0) err = configure(handle);
    if (err >= 0) err = snd_pcm_prepare(handle);
    if (err < 0) {
        if (handle) snd_pcm_close(handle);
        errno = -err;
        return nullptr;
    }
    return new plat_pcm{handle};
}

// Recovers from a failed transfer; an underrun first waits 50 ms. 0, or -1 with errno set.
int recover(snd_pcm_t* handle, long err) {
    if (err == -EPIPE) {
        timespec pause{0, 50000000};
        nanosleep(&pause, nullptr);
    }
    const int result = snd_pcm_recover(handle, static_cast<int>(err), 1);
    if (result < 0) {
        errno = -result;
        return -1;
    }
    return 0;
}

}  // namespace

plat_pcm* plat_pcm_open(const char* device) {
    return open_stream(device, SND_PCM_STREAM_PLAYBACK);
}

plat_pcm* plat_pcm_open_capture(const char* device) {
    return open_stream(device, SND_PCM_STREAM_CAPTURE);
}

long plat_pcm_write(plat_pcm* pcm, const int16_t* frames, size_t frame_count) {
    if (!pcm) return -1;
    size_t done = 0;
    while (done < frame_count) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm->handle, frames + done * kPcmChannels, frame_count - done);
        if (n < 0) {
            if (recover(pcm->handle, n) < 0) return -1;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

long plat_pcm_read(plat_pcm* pcm, int16_t* frames, size_t frame_count, int timeout_ms) {
    if (!pcm) return -1;
    if (snd_pcm_wait(pcm->handle, timeout_ms) == 0) return 0;
    size_t done = 0;
    while (done < frame_count) {
        snd_pcm_sframes_t n = snd_pcm_readi(pcm->handle, frames + done * kPcmChannels, frame_count - done);
        if (n < 0) {
            snd_pcm_recover(pcm->handle, static_cast<int>(n), 1);
            if (done == 0) {
                errno = static_cast<int>(-n);
                return -1;
            }
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

void plat_pcm_close(plat_pcm* pcm) {
    if (!pcm) return;
    snd_pcm_drain(pcm->handle);
    snd_pcm_close(pcm->handle);
    delete pcm;
}

int plat_mixer_set_percent(const char* element, int percent) {
    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) return -1;
    int result = -1;
    snd_mixer_selem_id_t* id = nullptr;
    if (snd_mixer_attach(mixer, "default") == 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 &&
        snd_mixer_load(mixer) == 0 && snd_mixer_selem_id_malloc(&id) == 0) {
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, element);
        if (snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, id)) {
            long low = 0, high = 0;
            snd_mixer_selem_get_playback_volume_range(elem, &low, &high);
            long value = low + (high - low) * percent / 100;
            result = snd_mixer_selem_set_playback_volume_all(elem, value) == 0 ? 0 : -1;
        }
        snd_mixer_selem_id_free(id);
    }
    snd_mixer_close(mixer);
    return result;
}
