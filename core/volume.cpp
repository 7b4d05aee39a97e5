// volume: the loudness setting, the amplifier line and the mixer.
#include "core/volume.h"

#include <cstdio>

#include "core/beeper.h"
#include "core/config.h"
#include "core/versions.h"
#include "platform/platform.h"

namespace {

constexpr int kVolumeMax = 10;
int g_applied = -1;

}  // namespace

int volume_percent(int volume) {
    return volume <= 0 ? 0 : (volume - 1) * 30 / 9 + 65;
}

int set_mixer_volume(int percent) {
    if (plat_mixer_set_percent("PCM", percent) == 0) return 0;
    puts("Error opening mixer!!");
    return -1;
}

void volume_set(int volume) {
    if (volume < 0 || volume > kVolumeMax || volume == g_applied) return;
    const int last = g_applied;
    if (volume == 0 && last != 0) gpio_clear(kAudioAmplifierGpio);
    if (volume != 0 && last == 0) gpio_set(kAudioAmplifierGpio);
    printf("Change Volume %d\n", config.volume);
    config.volume = volume;
    g_applied = volume;
    set_mixer_volume(volume_percent(volume));
}

int volume_applied() {
    return g_applied;
}

void volume_reset() {
    g_applied = -1;
}
