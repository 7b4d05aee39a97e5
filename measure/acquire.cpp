// The acquisition drivers of the level side.
#include "measure/acquire.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/channel.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "measure/analyser_view.h"
#include "measure/front_end_gain.h"
#include "measure/level.h"
#include "measure/trace_math.h"

int16_t spectrum_level_trace[kSweepMaxPoints];
int16_t spectrum_analog_trace[kSweepMaxPoints];

namespace {

constexpr int kSatelliteLevelSpanIndex = 3;
constexpr int kRunningPasses = 4;
constexpr int kDisplayToAnalog = 260;

// The receiver's response at the points of the last level trace.
int16_t spectrum_level_response[kLevelPoints];

// The frequency the channel is received at: the SCR user band while SCR is on, else its own.
uint32_t reception_frequency(const channel_record* ch) {
    const int band = scr_user_band_get();
    if (scr_active_get() && band >= 0 && scr_current && band < scr_current->band_count)
        return scr_current->frequencies[band] * 1000000u;
    return channel_frequency(ch);
}

}  // namespace

int spectrum_level_only(channel_record* ch, gain_state& gain, int tune, int keep) {
    if (!ch) return 0;
    if (measure_level(channel_frequency(ch), spectrum_level_trace, ch, gain, tune, 0, 0) == kLevelFailed)
        return 0;
    classify_analog_digital(*ch, spectrum_level_trace, keep);
    return 1;
}

int spectrum_acquire(channel_record* ch, gain_state& gain, int display, int keep, int no_average, int dc) {
    if (!ch) return 0;
    const uint32_t frequency = reception_frequency(ch);
    const int passes = no_average ? 0 : kRunningPasses;
    if (ch->satellite && (display || ch->noise_level == 0)) {
        int32_t dc_per_step[30];
        std::fill(std::begin(dc_per_step), std::end(dc_per_step), dc);
        if (ch->kind == CHANNEL_KIND_ANALOG)
            std::copy_n(spectrum_trace + 4, kDisplayToAnalog, spectrum_analog_trace);
        uint32_t clip = 0;
        if (!spectrum_sweep(frequency, kSatelliteLevelSpanIndex, &satellite_level_row, spectrum_level_trace,
                            &clip, ch, &gain.held, 1, dc_per_step))
            return 0;
        gain_set_clip(gain, clip != 0);
        spectrum_analyse(*ch, spectrum_level_trace, spectrum_analog_trace, spectrum_trace, passes, 1, keep);
        return 1;
    }
    if (ch->kind == CHANNEL_KIND_ANALOG) {
        // The sweep's gains leave a weak analog carrier's noise under the ADC's own: the two
        // captures that measure it take more IF gain.
        const analog_capture_gain lifted(*ch);
        if (measure_level(frequency, spectrum_analog_trace, ch, gain, 0, 1, 0) == kLevelFailed ||
            measure_level(frequency, spectrum_level_trace, ch, gain, 0, 0, dc) == kLevelFailed)
            return 0;
    } else if (measure_level(frequency, spectrum_level_trace, ch, gain, 0, 0, dc) == kLevelFailed) {
        return 0;
    } else if (passes > 0 && ch->kind == CHANNEL_KIND_DIGITAL && spectrum_analyse_starts_average(*ch)) {
        // A new average starts full: the first reading on a channel is the mean of as many passes
        // as every later one. A single pass reads a wide carrier's noise on the few points of its
        // guard, and its C/N wanders by up to 0.6 dB from pass to pass.
        level_trace_response(ch, spectrum_level_response);
        for (int i = 1; i < kRunningPasses; ++i) {
            spectrum_analyse(*ch, spectrum_level_trace, spectrum_analog_trace, spectrum_trace, passes,
                             display, keep, spectrum_level_response);
            // A trace that reads another kind ends the pass as it is (the next one measures that kind).
            if (ch->kind != CHANNEL_KIND_DIGITAL) return 1;
            if (measure_level(frequency, spectrum_level_trace, ch, gain, 0, 0, dc) == kLevelFailed) return 0;
        }
    }
    level_trace_response(ch, spectrum_level_response);
    spectrum_analyse(*ch, spectrum_level_trace, spectrum_analog_trace, spectrum_trace, passes, display, keep,
                     spectrum_level_response);
    return 1;
}

int spectrum_acquire_traces(channel_record* ch, gain_state& gain, int traces) {
    if (!ch || ch->satellite || ch->kind != CHANNEL_KIND_DIGITAL || traces <= 1)
        return spectrum_acquire(ch, gain, 0, 0, 1, 0);
    const uint32_t frequency = reception_frequency(ch);
    // The mean of the traces point by point (on the dB scale: each point is already the mean of many
    // transforms, whose spread leaves the two means a hundredth of a dB apart).
    std::array<int32_t, kLevelPoints> sum{};
    for (int t = 0; t < traces; ++t) {
        if (measure_level(frequency, spectrum_level_trace, ch, gain, 0, 0, 0) == kLevelFailed) return 0;
        for (int i = 0; i < kLevelPoints; ++i) sum[static_cast<size_t>(i)] += spectrum_level_trace[i];
    }
    for (int i = 0; i < kLevelPoints; ++i)
        spectrum_level_trace[i] =
            static_cast<int16_t>(std::lround(static_cast<double>(sum[static_cast<size_t>(i)]) / traces));
    level_trace_response(ch, spectrum_level_response);
    spectrum_analyse(*ch, spectrum_level_trace, spectrum_analog_trace, spectrum_trace, 0, 0, 0,
                     spectrum_level_response);
    return 1;
}

int spectrum_acquire_vision(channel_record* ch, gain_state& gain, int dc) {
    if (!ch || ch->satellite) return 0;
    const uint32_t frequency = reception_frequency(ch);
    // Measured with the channel's own gain state (the correction reads its AGC index), analysed as the
    // analog channel it carries.
    channel_record vision = *ch;
    gain_state vision_gain = gain;
    if (measure_level(frequency, spectrum_analog_trace, &vision, vision_gain, 0, 1, 0) == kLevelFailed ||
        measure_level(frequency, spectrum_level_trace, &vision, vision_gain, 0, 0, dc) == kLevelFailed)
        return 0;
    vision.kind = CHANNEL_KIND_ANALOG;
    spectrum_analyse_as(vision, spectrum_level_trace, spectrum_analog_trace, kRunningPasses, 0);
    const channel_kind_code kind = ch->kind;
    channel_copy_levels(*ch, vision);
    gain = vision_gain;
    ch->kind = kind;
    ch->level = vision.analog_level;
    ch->raw_level = vision.raw_analog_level;
    ch->cn = vision.analog_cn;
    return 1;
}
