// Tuning of the RF front end and the stepped sweep.
#include "measure/tuning.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/lnb_frequency.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "frontend/stv6110.h"
#include "frontend/ter_tuner.h"
#include "measure/adc_capture.h"
#include "measure/analyser_view.h"
#include "measure/calibration.h"
#include "measure/front_end_gain.h"
#include "measure/trace_math.h"

const span_row span_table[2][kSpanRows] = {
    {
        {1, 264, 5000000, 0, 4, 16},
        {1, 264, 10000000, 0, 4, 16},
        {2, 264, 10000000, 7, 4, 16},
        {5, 264, 10000000, 7, 4, 16},
        {10, 264, 10000000, 5, 2, 16},
        {20, 264, 10000000, 5, 2, 16},
        {64, 264, 7812500, 15, 2, 8},
        {128, 264, 6484375, 20, 2, 4},
    },
    {
        {5, 264, 1000000, 3, 3, 32},
        {10, 264, 1000000, 3, 3, 32},
        {20, 264, 1000000, 3, 3, 32},
        {50, 264, 1000000, 5, 3, 32},
        {100, 264, 1000000, 9, 1, 24},
        {100, 264, 2000000, 9, 1, 24},
        {125, 264, 4000000, 9, 1, 24},
        {156, 264, 8012820, 9, 1, 24},
    },
};

const span_row satellite_level_row = {30, 264, 2000000, 5, 1, 24};

namespace {

constexpr int kFftLengths[5] = {32, 64, 128, 256, 512};

std::atomic<bool> g_terrestrial_open{false};
std::atomic<bool> g_satellite_ready{false};

// The RF filter of a terrestrial frequency.
uint32_t terrestrial_path(uint32_t frequency_hz) {
    if (frequency_hz < 110000000u) return 6;
    if (frequency_hz < 470000000u) return 5;
    return 2;
}

bool in_band(int64_t hz, bool satellite) {
    return satellite ? hz >= kSatelliteLowHz && hz <= kSatelliteHighHz
                     : hz >= kTerrestrialLowHz && hz <= kTerrestrialHighHz;
}

// The resampled output count of a span (the margin the resampling adds to the row's points).
int output_count(int points, int span_index, bool satellite) {
    static const int kTerrestrial[] = {12, 6, 2};
    static const int kSatellite[] = {12, 34, 18, 7, 6, 3};
    if (satellite) return points + (span_index >= 0 && span_index < 6 ? kSatellite[span_index] : 0);
    return points + (span_index >= 0 && span_index < 3 ? kTerrestrial[span_index] : 1);
}

// The floor of the resampling (1/32 dB).
int sweep_floor(bool satellite, int reference, int span_index, int own_gain, int zero_floor,
                const int16_t* work, int count) {
    if (!satellite) {
        const int d = reference - 45;
        if (d < 23 && span_index > 1 && reference > 59) return 736;
        if (d < 16 && span_index > 1) return 512;
        if (d < 10) return 320;
        return 32 * d;
    }
    if (zero_floor) return 0;
    if (!own_gain) return reference - 40 < 16 ? 512 : 32 * (reference - 40);
    const int peak = trace_argmax(work, 128, 126, count);
    const int v = work[std::max(peak - 40, 0)];
    return v - (((v % 32) + 32) % 32) - 960;
}

}  // namespace

uint32_t channel_frequency(const channel_record* channel) {
    if (!channel) return 0;
    if (channel->satellite) return lnb_freq_to_if(channel, channel->frequency);
    if (config_seen().mode == MODE_CHANNEL && channel->kind == CHANNEL_KIND_ANALOG)
        return channel->frequency - channel->bandwidth / 2 + 1250000 + channel->video_offset;
    return channel->frequency;
}

uint32_t channel_centre_frequency(const channel_record* channel) {
    const uint32_t f = channel_frequency(channel);
    if (!channel || channel->satellite || channel->kind != CHANNEL_KIND_ANALOG) return f;
    return f + channel->bandwidth / 2 - 1250000;
}

int tune_frequency(uint32_t frequency_hz, uint32_t bandwidth_hz, config_band_code band, ter_tuner_mode mode,
                   tune_speed speed, uint32_t* rf_path) {
    if (band == BAND_TERRESTRIAL) {
        const uint32_t path = terrestrial_path(frequency_hz);
        fpga_set_filter(path);
        if (rf_path) *rf_path = path;
        fpga_set_band(1);
        if (frequency_hz > kTerrestrialHighHz) {
            printf("ERROR:Frecuencia terrestre fuera de rango %u\n", frequency_hz);
            return 0;
        }
        // A tuner that did not open (its bus was busy with the demodulator's start) is opened again
        // by the next tuning: the caller must not take the front end as tuned.
        if (!terrestrial_tuner_open(frequency_hz)) return 0;
        if (speed == TUNE_FAST)
            ter_tuner_retune(0, frequency_hz);
        else
            ter_tuner_tune(0, frequency_hz, static_cast<int>(bandwidth_hz / 1000000), mode);
        return 1;
    }
    fpga_set_filter(1);
    if (rf_path) *rf_path = 1;
    fpga_set_band(0);
    if (frequency_hz > kSatelliteHighHz) {
        printf("ERROR: Frecuencia satelite fuera de rango %u\n", frequency_hz);
        return 0;
    }
    bool cached = speed == TUNE_FAST;
    if (!g_satellite_ready) {
        if (stv6110_init(0) >= 0) {
            stv6110_set_ready(0, true);
            g_satellite_ready = true;
            cached = false;
        }
    }
    stv6110_set_frequency(0, frequency_hz / 1000, cached);
    stv6110_set_bandwidth(0, bandwidth_hz);
    return 1;
}

void tune_satellite_reinit() {
    g_satellite_ready = false;
}

int terrestrial_tuner_open(uint32_t rf_hz) {
    if (!g_terrestrial_open) {
        const uint32_t r = ter_tuner_open(0, rf_hz);
        g_terrestrial_open = r == TER_TUNER_OK || r == TER_TUNER_ALREADY_OPEN;
    }
    return g_terrestrial_open ? 1 : 0;
}

void tuning_reset() {
    g_terrestrial_open = false;
    g_satellite_ready = false;
}

void tuner_bridge_hold(int hold) {
    if (hold) {
        SiLabs_API_SatBridgeOn(&demod_front_end);
        ter_tuner_set_bridge(false);
        {
            std::lock_guard lock(stv6110_mutex);
            stv6110_cache.bridge = false;
        }
        return;
    }
    ter_tuner_set_bridge(true);
    {
        std::lock_guard lock(stv6110_mutex);
        stv6110_cache.bridge = true;
    }
    SiLabs_API_SatBridgeOff(&demod_front_end);
    tune_satellite_reinit();
}

namespace {

// What a sweep is made of: the span row's steps and captures, the channel's band and kind, and the
// gain row of the reference level that the steps are corrected by.
struct sweep_plan {
    bool satellite = false, analog = false;
    int steps = 0, points = 0, smoothing = 0, fft = 0, averages = 0, hold = 0, bins = 0, reference = 0;
    int fft_index = 0;
    int64_t step_hz = 0, first_centre = 0;  // the first step's centre in units of 100 Hz (may lie below 0)
    int64_t low = 0, high = 0;              // the band's limits (Hz)
    bool dc_correction = false;
    const sweep_gain_row* gains = nullptr;
    int64_t centre_of(int k) const { return (first_centre + k * (step_hz / 100)) * 100; }
};

sweep_plan plan_sweep(uint32_t centre_hz, const span_row& row, const channel_record& channel,
                      const int32_t* dc) {
    sweep_plan p;
    p.satellite = channel.satellite != CHANNEL_TERRESTRIAL;
    p.analog = channel.kind == CHANNEL_KIND_ANALOG;
    p.steps = row.steps;
    p.points = row.points;
    p.step_hz = row.step_hz;
    p.smoothing = row.smoothing;
    p.fft_index = row.fft_index;
    p.fft = row.fft_index <= 4 ? kFftLengths[row.fft_index] : 512;
    p.averages = p.analog ? 2 * row.averages : row.averages;
    p.hold = p.analog ? 1 : 0;
    p.bins = static_cast<int>((p.fft / 2 * (p.step_hz / 1000)) / 13000);
    p.reference = spectrum_get_ref_level();
    p.gains = &sweep_gain_tables[p.satellite ? 1 : 0][gain_row_for_reference(p.reference)];
    p.dc_correction = p.satellite && dc && kSatelliteDcCorrection;
    p.low = p.satellite ? kSatelliteLowHz : kTerrestrialLowHz;
    p.high = p.satellite ? kSatelliteHighHz : kTerrestrialHighHz;
    p.first_centre = static_cast<int64_t>(centre_hz) / 100 - (p.step_hz / 100 * (p.steps - 1)) / 2;
    return p;
}

// The level correction of a step tuned at a frequency on an RF path: the reference level's gain row,
// or on the satellite band with own_gain the channel's own gain state.
int step_correction(const sweep_plan& p, uint32_t frequency, uint32_t path, const channel_record& channel,
                    const front_end_gain* own_gain) {
    const sweep_gain_row& g = *p.gains;
    if (!p.satellite)
        return calibration_level_correction(frequency, BAND_TERRESTRIAL, static_cast<int>(path), g.attenuator,
                                            g.gain1, g.gain2, g.gain3, g.gain4, 255, g.sat_step);
    if (own_gain) {
        const front_end_gain& held = *own_gain;
        return calibration_level_correction(frequency, BAND_SATELLITE, static_cast<int>(channel.rf_path),
                                            held.attenuator, g.gain1, g.gain2, g.gain3, g.gain4,
                                            static_cast<int>(held.agc_index), held.sat_gain_step);
    }
    return calibration_level_correction(frequency, BAND_SATELLITE, static_cast<int>(path), g.attenuator,
                                        g.gain1, g.gain2, g.gain3, g.gain4, (g.fpga_gain % 16) * 16,
                                        g.sat_step);
}

// The satellite DC offset of step k, measured once per step (0 without the FPGA's DC correction);
// the capture's offset when the correction is on, else 0.
int step_dc_offset(const sweep_plan& p, int32_t* dc, int k, const channel_record& channel) {
    if (!p.satellite || !dc) return 0;
    if (!kSatelliteDcCorrection) {
        dc[k] = 0;
    } else if (dc[k] == 0) {
        fpga_set_filter(6);
        dc[k] = adc_mean();
        fpga_set_filter(channel.rf_path);
    }
    return p.dc_correction ? dc[k] : 0;
}

// A step that reaches past a band limit keeps only its bins inside it. The bins' frequencies grow with
// j: a step whose first and last bins lie inside has no other to look at (each look is a 64-bit
// division, which the board's processor makes in a library call).
void keep_bins_in_band(const sweep_plan& p, int64_t centre, int16_t* values) {
    const int64_t step = p.step_hz;
    auto bin_hz = [&](int j) { return centre - step / 2 + (2 * j + 1) * step / (2 * p.bins); };
    if (p.bins > 0 && (bin_hz(0) < p.low || bin_hz(p.bins - 1) > p.high))
        for (int j = 0; j < p.bins; ++j)
            if (const int64_t hz = bin_hz(j); hz < p.low || hz > p.high) values[j] = 0;
}

// One step: tuned at its centre, captured and composed into its bins; true when the capture clipped.
bool sweep_step(const sweep_plan& p, int k, int16_t* values, const channel_record& channel,
                const front_end_gain* own_gain, int32_t* dc) {
    const int64_t centre = p.centre_of(k);
    if (!in_band(centre, p.satellite)) {
        std::fill_n(values, p.bins, int16_t{0});
        return false;
    }
    uint32_t path = 0;
    const uint32_t frequency = static_cast<uint32_t>(centre);
    const uint32_t bandwidth =
        p.satellite ? std::max<uint32_t>(static_cast<uint32_t>(2 * (p.step_hz + 1)), 10000000u) : 10000000u;
    tune_frequency(frequency, bandwidth, p.satellite ? BAND_SATELLITE : BAND_TERRESTRIAL, TUNER_MODE_LEVEL,
                   TUNE_FAST, &path);
    const int correction = step_correction(p, frequency, path, channel, own_gain);
    const int dc_offset = step_dc_offset(p, dc, k, channel);
    int largest = 0, smallest = 0;
    // The capture weighs the frames as it converts them: they compose unweighted.
    adc_capture_spectrum(fft_work.samples, p.fft, p.averages, p.fft_index, &largest, &smallest, dc_offset,
                         spectrum_capture_window(p.fft, measuring_window(p.satellite), p.hold));
    compose_spectrum_with(fft_work.plan, p.satellite, fft_work.samples, fft_work.output, p.fft, values,
                          p.hold, static_cast<int>(p.step_hz / 1000), p.averages, correction, 6000,
                          p.smoothing, dc_offset, spectrum_window::none);
    keep_bins_in_band(p, centre, values);
    return largest >= 32703 || smallest < -32767;
}

// The DC-corrected captures' gain, taken off the steps again.
void take_off_dc_lift(const sweep_plan& p, int16_t* work, int count) {
    const int lift = p.analog ? 250 : 186;
    for (int i = 0; i < count; ++i) work[i] = static_cast<int16_t>(std::max(work[i] - lift, 0));
}

}  // namespace

int spectrum_sweep(uint32_t centre_hz, int span_index, const span_row* row, int16_t* output, uint32_t* clip,
                   channel_record* channel, const front_end_gain* own_gain, int zero_floor, int32_t* dc) {
    if (!row || !output || !channel) return 0;
    const sweep_plan p = plan_sweep(centre_hz, *row, *channel, dc);
    if (fft_work.points != p.fft || fft_work.averages != p.averages) fft_setup(p.fft, p.averages);
    const size_t bins = static_cast<size_t>(p.bins);
    std::unique_ptr<int16_t[]> work(new (std::nothrow)
                                        int16_t[bins * static_cast<size_t>(p.steps + 1) + 1]());
    if (!work) {
        puts("malloc data_tmp");
        return 0;
    }
    for (int k = 0; k < p.steps; ++k)
        if (sweep_step(p, k, work.get() + static_cast<size_t>(k) * bins, *channel, own_gain, dc) && clip)
            *clip = 1;
    const int count = p.steps * p.bins;
    if (p.dc_correction) take_off_dc_lift(p, work.get(), count);
    const int floor =
        sweep_floor(p.satellite, p.reference, span_index, own_gain ? 1 : 0, zero_floor, work.get(), count);
    resample_trace(count, output_count(p.points, span_index, p.satellite), work.get(), output, floor);
    return p.points;
}
