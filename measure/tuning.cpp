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

int spectrum_sweep(uint32_t centre_hz, int span_index, const span_row* row, int16_t* output, uint32_t* clip,
                   channel_record* channel, int own_gain, int zero_floor, int32_t* dc) {
    if (!row || !output || !channel) return 0;
    const bool satellite = channel->satellite != CHANNEL_TERRESTRIAL;
    const int n = row->steps;
    const int points = row->points;
    const int64_t step = row->step_hz;
    const int smoothing = row->smoothing;
    const int fft = row->fft_index <= 4 ? kFftLengths[row->fft_index] : 512;
    const bool analog = channel->kind == CHANNEL_KIND_ANALOG;
    const int averages = analog ? 2 * row->averages : row->averages;
    const int hold = analog ? 1 : 0;
    if (fft_work.points != fft || fft_work.averages != averages) fft_setup(fft, averages);

    const int bins = static_cast<int>((fft / 2 * (step / 1000)) / 13000);
    std::unique_ptr<int16_t[]> work(new (std::nothrow) int16_t[static_cast<size_t>(bins) * (n + 1) + 1]());
    if (!work) {
        puts("malloc data_tmp");
        return 0;
    }

    const int reference = spectrum_get_ref_level();
    const sweep_gain_row& gains = sweep_gain_tables[satellite ? 1 : 0][gain_row_for_reference(reference)];
    const bool dc_correction = satellite && dc && kSatelliteDcCorrection;
    const int64_t low = satellite ? kSatelliteLowHz : kTerrestrialLowHz;
    const int64_t high = satellite ? kSatelliteHighHz : kTerrestrialHighHz;
    // Step centres in units of 100 Hz; the first may lie below 0.
    const int64_t first = static_cast<int64_t>(centre_hz) / 100 - (step / 100 * (n - 1)) / 2;
    for (int k = 0; k < n; ++k) {
        int16_t* values = work.get() + static_cast<size_t>(k) * bins;
        const int64_t centre = (first + k * (step / 100)) * 100;
        if (!in_band(centre, satellite)) {
            std::fill_n(values, bins, int16_t{0});
            continue;
        }
        uint32_t path = 0;
        const uint32_t frequency = static_cast<uint32_t>(centre);
        const uint32_t bandwidth =
            satellite ? std::max<uint32_t>(static_cast<uint32_t>(2 * (step + 1)), 10000000u) : 10000000u;
        tune_frequency(frequency, bandwidth, satellite ? BAND_SATELLITE : BAND_TERRESTRIAL, TUNER_MODE_LEVEL,
                       TUNE_FAST, &path);
        int correction;
        if (!satellite)
            correction = calibration_level_correction(frequency, BAND_TERRESTRIAL, static_cast<int>(path),
                                                      gains.attenuator, gains.gain1, gains.gain2, gains.gain3,
                                                      gains.gain4, 255, gains.sat_step);
        else if (own_gain)
            correction = calibration_level_correction(
                frequency, BAND_SATELLITE, static_cast<int>(channel->rf_path), channel->attenuator,
                gains.gain1, gains.gain2, gains.gain3, gains.gain4, static_cast<int>(channel->agc_index),
                channel->sat_gain_step);
        else
            correction = calibration_level_correction(
                frequency, BAND_SATELLITE, static_cast<int>(path), gains.attenuator, gains.gain1, gains.gain2,
                gains.gain3, gains.gain4, (gains.fpga_gain % 16) * 16, gains.sat_step);
        int dc_offset = 0;
        if (satellite && dc) {
            if (!kSatelliteDcCorrection) {
                dc[k] = 0;
            } else if (dc[k] == 0) {
                fpga_set_filter(6);
                dc[k] = adc_mean();
                fpga_set_filter(channel->rf_path);
            }
            dc_offset = dc_correction ? dc[k] : 0;
        }
        int largest = 0, smallest = 0;
        // The capture weighs the frames as it converts them: they compose unweighted.
        adc_capture_spectrum(fft_work.samples, fft, averages, row->fft_index, &largest, &smallest, dc_offset,
                             spectrum_capture_window(fft, measuring_window(satellite), hold));
        if (clip && (largest >= 32703 || smallest < -32767)) *clip = 1;
        compose_spectrum_with(fft_work.plan, satellite, fft_work.samples, fft_work.output, fft, values, hold,
                              static_cast<int>(step / 1000), averages, correction, 6000, smoothing, dc_offset,
                              spectrum_window::none);
        // A step that reaches past a band limit keeps only its bins inside it. The bins' frequencies
        // grow with j: a step whose first and last bins lie inside has no other to look at (each
        // look is a 64-bit division, which the board's processor makes in a library call).
        auto bin_hz = [&](int j) { return centre - step / 2 + (2 * j + 1) * step / (2 * bins); };
        if (bins > 0 && (bin_hz(0) < low || bin_hz(bins - 1) > high))
            for (int j = 0; j < bins; ++j)
                if (const int64_t hz = bin_hz(j); hz < low || hz > high) values[j] = 0;
    }
    const int count = n * bins;
    if (dc_correction) {
        const int lift = analog ? 250 : 186;
        for (int i = 0; i < count; ++i)
            work[static_cast<size_t>(i)] =
                static_cast<int16_t>(std::max(work[static_cast<size_t>(i)] - lift, 0));
    }
    const int floor = sweep_floor(satellite, reference, span_index, own_gain, zero_floor, work.get(), count);
    resample_trace(count, output_count(points, span_index, satellite), work.get(), output, floor);
    return points;
}
