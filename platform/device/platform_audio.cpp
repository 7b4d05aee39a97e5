// Device flavour of the audio seam: ALSA playback and the simple mixer.
#include <alsa/asoundlib.h>

#include "platform/platform.h"

struct plat_pcm {
    snd_pcm_t* handle = nullptr;
};

plat_pcm* plat_pcm_open(const char* device) {
    snd_pcm_t* handle = nullptr;
    if (snd_pcm_open(&handle, device, SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    // 0.5 s of latency: the writers fill slices of up to 150 ms.
    if (snd_pcm_set_params(handle, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kPcmChannels, kPcmRate,
                           1, 500000) < 0) {
        snd_pcm_close(handle);
        return nullptr;
    }
    return new plat_pcm{handle};
}

long plat_pcm_write(plat_pcm* pcm, const int16_t* frames, size_t frame_count) {
    if (!pcm) return -1;
    size_t done = 0;
    while (done < frame_count) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm->handle, frames + done * kPcmChannels, frame_count - done);
        if (n < 0) n = snd_pcm_recover(pcm->handle, static_cast<int>(n), 1);
        if (n < 0) return -1;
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
