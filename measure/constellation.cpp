// The constellation thread, the IQ ring and the MER helpers.
#include "measure/constellation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/front_end_tuning.h"
#include "core/gui_lock.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "measure/demod_cycle.h"
#include "measure/echo.h"
#include "measure/front_end_gain.h"
#include "measure/screen_link.h"
#include "records/plan_store.h"

uint16_t iq_ring[kIqRingSize];
constellation_state_record constellation_state;

namespace {

constexpr unsigned kPassMs = 100;
constexpr unsigned kIdleMs = 1000;
constexpr unsigned kIdleLookMs = 100;  // how often an idle pass looks whether it is woken
constexpr unsigned kPauseStepMs = 500;
constexpr unsigned kReinitSettleMs = 100;
constexpr int kPointsPerPass = 200;
constexpr int kReadErrorsBeforeAbort = 3;
constexpr int kRotatedPauseMsPerPoint = 5;
constexpr int kSatelliteNoiseMerMin = 11;  // 1.1 dB

worker_thread g_worker{"qv7_const"};
channel_record* g_record = &current_channel;
pthread_mutex_t* g_gui_mutex = nullptr;
pthread_cond_t* g_gui_cond = nullptr;

const worker_stop_texts kStopTexts = {"qv7_constellation_stop: cancelling thread ...", nullptr,
                                      "\nWarning: constellation thread not responding. Force kill!!", true};

// Ideal coordinates of one axis (signed-byte units), by the number of levels.
constexpr int8_t kLevels2[] = {-42, 44};
constexpr int8_t kLevels4[] = {-76, -25, 27, 78};
constexpr int8_t kLevels8[] = {-100, -70, -42, -13, 15, 44, 72, 101};
constexpr int8_t kLevels16[] = {-112, -97, -82, -67, -52, -37, -22, -7, 9, 24, 39, 54, 69, 84, 99, 114};

bool is_rotated_t2(const channel_record& ch) {
    return ch.standard == STANDARD_DVB_T2 && ch.rotated != 0;
}

// The ideal levels a rotated constellation is made from (64QAM's for other codes).
std::span<const int8_t> synthetic_levels(int constellation) {
    std::span<const int8_t> levels = iq_ideal_levels(constellation);
    return levels.empty() ? std::span<const int8_t>(kLevels8) : levels;
}

// One synthetic point of a rotated DVB-T2 constellation (the demodulator delivers none for them):
// an ideal point with the noise of the MER, now and then a wider one as the BER before BCH says,
// turned by the constellation's rotation.
void synthetic_point(const channel_record& ch, int* i, int* q) {
    const std::span<const int8_t> levels = synthetic_levels(ch.constellation);
    const int m = static_cast<int>(levels.size());
    auto pick = [&] { return levels[static_cast<size_t>(std::min(rand_range(0, m), m - 1))]; };
    int x = pick(), y = pick();
    const int spread = (380 - ch.mer) / 20;
    if (spread >= 1) {
        x += rand_range(-spread, spread);
        y += rand_range(-spread, spread);
    } else {
        x += rand_range(-1, 1);
        y += rand_range(-1, 1);
    }
    // A field of 0 is a ratio not measured yet: no errors to show (rather than the widest scatter).
    if (ch.bch_ber > 0 && ch.bch_ber < 800) {
        const int e = ch.bch_ber / 100;
        if (rand_range(-e, e) == 0) {
            const int k = (8 - e) * 10;
            x += rand_range(-k, k);
            y += rand_range(-k, k);
        }
    }
    int c = 0, s = 0;
    iq_rotation(ch.constellation, &c, &s);
    const int xs = 19 * x / 20, ys = 19 * y / 20;
    *i = (xs * c - ys * s) / 1000;
    *q = (ys * c + xs * s) / 1000;
}

// One point from the demodulator: 1 read (both 0: no point), -1 when the read failed.
int demodulator_point(const channel_record& ch, int* i, int* q) {
    int raw_i = 0, raw_q = 0;
    if (SiLabs_API_IqPoint(&demod_front_end, &raw_i, &raw_q) != 1) return -1;
    if (raw_i == 0 && raw_q == 0) {
        *i = *q = 0;
        return 1;
    }
    char major = 0;
    {
        const std::lock_guard<std::recursive_mutex> hold(demod_front_end.lock);
        major = static_cast<char>(demod_front_end.l2.demod->rsp.part_info.pmajor);
    }
    iq_point_to_ring(raw_i, raw_q, ch.standard, major, i, q);
    return 1;
}

// ---- the thread ----------------------------------------------------------------------------------

bool demodulator_window(int window) {
    return window == WINDOW_CHANNEL_INFO || window == WINDOW_CONSTELLATION || window == WINDOW_ECHOES;
}

bool echo_standard(int standard) {
    return standard == SILABS_DVB_T || standard == SILABS_DVB_T2 || standard == SILABS_ISDB_T;
}

// The record still names the channel the cycle measured (a remote command or a key may have moved
// it while the cycle ran).
bool same_channel(const channel_record& a, const channel_record& b) {
    return a.frequency == b.frequency && a.satellite == b.satellite && a.polarisation == b.polarisation &&
           a.bandwidth == b.bandwidth;
}

void clear_screens() {
    const screen_link_hooks& s = screen_link();
    if (s.constellation_set_count) s.constellation_set_count(0);
    if (s.constellation_set_grid) s.constellation_set_grid(-1);
    echo_trace_flatten();
    if (s.echoes_set_trace) s.echoes_set_trace(0);
}

// Sleeps out the measurement pause in half-second steps; true when the stop flag rose.
bool wait_out_pause() {
    while (flag_get(measure_pause))
        if (worker_idle(g_worker, kPauseStepMs)) return true;
    return false;
}

// The cycle runs on a copy of the shared record, taken under the GUI mutex; its results go back
// under the mutex, and only while the record still names the channel measured.
void measured_pass(int window) {
    if (demod_reinit) {
        {
            const gui_guard hold;
            measure_reset(g_record);
            constellation_state.valid_count = 0;
        }
        echo_trace_flatten();
        sleep_ms(kReinitSettleMs);
    }
    // The tuning this pass measures under: a lock it finds counts for that tuning's channel.
    const front_end_tuning tuned = front_end_tuning_get();
    channel_record copy{};
    {
        const gui_guard hold;
        copy = *g_record;
        config_take_copy();
    }
    const gain_stage_watch stage;
    gain_state cycle_gain = gain_taken(copy);
    int locked = demod_lock_and_measure(&demod_front_end, &copy, cycle_gain, &demod_reinit, 1);
    if (window == WINDOW_ECHOES && !echo_standard(copy.standard)) locked = 0;
    const bool measured = locked && !demod_reinit;
    // A channel taken before the spectrum thread has moved the tuner onto it: the demodulator sees
    // the carrier the tuner still holds (the channel before's, whose standard the search may find),
    // and what it measures there is not this channel's. The record keeps it unmeasured meanwhile.
    if (tuned.tuning != 0 && tuned.frequency != copy.frequency) return;
    bool was_locked = false;
    {
        const gui_guard hold;
        channel_record& record = *g_record;
        if (!same_channel(copy, record)) return;
        gain_report_stage(record, cycle_gain, stage);
        was_locked = record.lock != 0;
        if (measured) {
            channel_copy_demodulator(record, copy);
            // The noise is estimated from the level: a channel whose level is not measured yet (a
            // lock found before the first level pass) keeps the estimate it has.
            if (record.satellite && record.mer >= kSatelliteNoiseMerMin && record.level != kLevelUnmeasured)
                record.noise_level =
                    (record.level - record.mer - 10 - rand_range(-4, 4) + record.noise_level) / 2;
            record.lock = 1;
        } else {
            measure_reset(&record);
        }
    }
    if (measured) front_end_locked(tuned.tuning);
    // A lock found or lost starts the screens' pictures afresh.
    if (measured != was_locked) clear_screens();
    if (measured && window == WINDOW_CONSTELLATION) {
        update_iq(iq_ring, kPointsPerPass, kIqRingSize, &copy);
        const screen_link_hooks& s = screen_link();
        if (s.constellation_set_count) s.constellation_set_count(2 * constellation_state.valid_count);
    }
}

// Whether the cycle runs on a pass with the window focused: on a digital channel of a measuring
// screen, and anywhere until the demodulator's firmware is loaded.
bool cycle_runs(int window) {
    bool digital = false;
    {
        const gui_guard hold;
        digital = g_record->kind == CHANNEL_KIND_DIGITAL;
    }
    return (digital && measuring_window(window)) || (!measuring_window(window) && !demod_firmware_loaded);
}

// Raised when the shared record's channel has become digital: an idle pass ends early.
std::atomic<bool> g_wake{false};

// An idle pass: a second, cut short when the channel has become digital (a channel taken for digital
// on a measuring screen is sought at once, not up to a second later); true when the stop flag rose.
bool idle_pass() {
    for (unsigned slept = 0; slept < kIdleMs; slept += kIdleLookMs) {
        if (worker_idle(g_worker, kIdleLookMs)) return true;
        if (g_wake.exchange(false)) return false;
    }
    return false;
}

void* constellation_body(void*) {
    worker_name_self(g_worker.name);
    printf("Iniciando qv7_constellation%s\n", std::string(66, '.').c_str());
    fflush(stdout);
    echo_trace_flatten();
    {
        // The first call downloads the demodulator's firmware.
        channel_record first{};
        {
            const gui_guard hold;
            first = *g_record;
            config_take_copy();
        }
        demod_lock_and_measure(&demod_front_end, &first, &demod_reinit, 0);
    }
    constellation_state.running = 1;
    while (!flag_get(g_worker.stop_flag)) {
        uint32_t start = 0;
        time_ms_get(&start);
        const int window = focused_window();
        constellation_state.running = demodulator_window(window) || window == WINDOW_MPEG ? 1 : 0;
        if (!cycle_runs(window)) {
            if (window == WINDOW_SPECTRUM) {
                const gui_guard hold;
                g_record->lock = 0;
            }
            if (idle_pass() || wait_out_pause()) break;
            continue;
        }
        measured_pass(window);
        if (window != WINDOW_MPEG) request_focus_redraw();
        const uint32_t spent = time_ms_elapsed(start);
        if (spent < kPassMs && worker_idle(g_worker, kPassMs - spent)) break;
        if (wait_out_pause()) break;
    }
    return nullptr;
}

}  // namespace

int constellation_thread_start(channel_record* record, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond) {
    g_record = record ? record : &current_channel;
    g_gui_mutex = gui_mutex;
    g_gui_cond = gui_cond;
    return worker_create(g_worker, constellation_body);
}

void constellation_wake() {
    g_wake = true;
}

void constellation_thread_flag_stop() {
    worker_flag_stop(g_worker);
}

void qv7_constellation_stop() {
    worker_stop(g_worker, kStopTexts);
}

void constellation_thread_pass(int window) {
    constellation_state.running = 1;
    measured_pass(window);
}

void constellation_enable(int flag) {
    const int on = flag ? 1 : 0;
    if (constellation_state.enabled.exchange(on) != on) constellation_state.running = on;
}

// ---- points --------------------------------------------------------------------------------------

void iq_point_to_ring(int raw_i, int raw_q, int standard, char firmware_major, int* i, int* q) {
    // The span of the front end's values for the standard: the 16-bit cable fields come scaled by
    // 3/4, the OFDM fields have 8 bits with firmware 2 and 10 otherwise (four times that for
    // ISDB-T), the satellite fields 8. Each field is offset binary around the middle of its span.
    int span = 256;
    switch (standard) {
        case SILABS_DVB_C:
        case SILABS_MCNS:
            span = 3 * 65536 / 4;
            break;
        case SILABS_DVB_T:
        case SILABS_DVB_T2:
        case SILABS_DVB_C2:
        case SILABS_ISDB_T:
            span = firmware_major == '2' ? 256 : 1024;
            if (standard == SILABS_ISDB_T) span *= 4;
            break;
        default:
            break;
    }
    auto centre = [span](int raw) {
        const int64_t v = (static_cast<int64_t>(raw) - span / 2) * 256 / span;
        return static_cast<int>(std::clamp<int64_t>(v, -128, 127));
    };
    *i = centre(raw_i);
    *q = centre(raw_q);
}

namespace {

// Appends points to the ring under the GUI mutex, under which the screen and the export read it.
void ring_append(uint16_t* ring, int size, const std::vector<uint16_t>& points) {
    const gui_guard hold;
    if (constellation_state.valid_count == 0) constellation_state.write_index = 0;
    for (uint16_t point : points) {
        int& at = constellation_state.write_index;
        ring[at] = point;
        at = (at + 1) % size;
        constellation_state.valid_count = std::min(constellation_state.valid_count + 1, size);
    }
}

}  // namespace

int update_iq(uint16_t* ring, int n, int size, const channel_record* channel) {
    if (!ring || !channel || size <= 0) return 0;
    const channel_record& ch = *channel;
    const bool rotated = is_rotated_t2(ch);
    if (n < 1) {
        ring_append(ring, size, {});
        return 0;
    }
    std::vector<uint16_t> points;
    points.reserve(static_cast<size_t>(n));
    int errors = 0;
    // The points are read without the GUI mutex and then appended together.
    struct appender {
        uint16_t* ring;
        int size;
        std::vector<uint16_t>& points;
        ~appender() { ring_append(ring, size, points); }
    } const append_at_end{ring, size, points};
    for (int attempt = 0; attempt < n; ++attempt) {
        if (!constellation_state.running) {
            puts("Aborting update_iq due to suspension");
            return static_cast<int>(points.size());
        }
        int i = 0, q = 0;
        if (rotated) {
            synthetic_point(ch, &i, &q);
            if (i == 0 && q == 0) continue;
        } else {
            if (demodulator_point(ch, &i, &q) < 0) {
                if (++errors == kReadErrorsBeforeAbort) {
                    puts("Aborting update_iq due to errors");
                    return -1;
                }
                continue;
            }
            if (i == 0 && q == 0) continue;
        }
        const int dither = ch.standard == STANDARD_ISDB_T ? 2 : 1;
        i += rand_range(-dither, dither);
        q += rand_range(-dither, dither);
        if ((i & 0xFF) == 0 && (q & 0xFF) == 0) continue;
        points.push_back(static_cast<uint16_t>((i & 0xFF) | (q & 0xFF) << 8));
    }
    // The synthetic points come at the pace the demodulator would deliver them.
    if (rotated) sleep_ms(static_cast<unsigned>(kRotatedPauseMsPerPoint * n));
    return static_cast<int>(points.size());
}

// ---- MER helpers ---------------------------------------------------------------------------------

std::span<const int8_t> iq_ideal_levels(int constellation) {
    switch (constellation) {
        case SILABS_QPSK:
            return kLevels2;
        case SILABS_QAM16:
            return kLevels4;
        case SILABS_QAM64:
            return kLevels8;
        case SILABS_QAM256:
            return kLevels16;
        default:
            return {};
    }
}

void iq_rotation(int constellation, int* cosine, int* sine) {
    switch (constellation) {
        case SILABS_QAM64:
            *cosine = 989, *sine = 150;
            break;
        case SILABS_QAM16:
            *cosine = 957, *sine = 289;
            break;
        case SILABS_QPSK:
            *cosine = 875, *sine = 484;
            break;
        default:  // 256QAM and any other code
            *cosine = 998, *sine = 62;
            break;
    }
}

int iq_slice(std::span<const int8_t> levels, int value) {
    int best = levels.empty() ? 0 : levels.front();
    for (int8_t level : levels)
        if (std::abs(value - level) < std::abs(value - best)) best = level;
    return best;
}

int iq_ring_mer(const uint16_t* ring, int count, int constellation, int rotated) {
    const std::span<const int8_t> levels = iq_ideal_levels(constellation);
    if (!ring || count <= 0 || levels.empty()) return -1;
    int c = 1000, s = 0;
    if (rotated) iq_rotation(constellation, &c, &s);
    double signal = 0, error = 0;
    for (int k = 0; k < count; ++k) {
        double x = static_cast<int8_t>(ring[k] & 0xFF), y = static_cast<int8_t>(ring[k] >> 8);
        if (rotated) {
            // Turned back and scaled back to the ideal lattice.
            const double xr = (x * c + y * s) / 1000.0, yr = (y * c - x * s) / 1000.0;
            x = xr * 20.0 / 19.0, y = yr * 20.0 / 19.0;
        }
        const double ix = iq_slice(levels, static_cast<int>(std::lround(x)));
        const double iy = iq_slice(levels, static_cast<int>(std::lround(y)));
        signal += ix * ix + iy * iy;
        error += (x - ix) * (x - ix) + (y - iy) * (y - iy);
    }
    if (error <= 0) return 999;
    return static_cast<int>(std::lround(100.0 * std::log10(signal / error)));
}
