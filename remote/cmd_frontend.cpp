// The remote commands on the RF front end and the measurements.
#include "remote/cmd_frontend.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/value_format.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "frontend/stv6110.h"
#include "frontend/ter_tuner.h"
#include "measure/adc_capture.h"
#include "measure/analyser_view.h"
#include "measure/ffts.h"
#include "measure/level.h"
#include "measure/screen_link.h"
#include "measure/tuning.h"
#include "remote/cmd_settings.h"

namespace {

constexpr uint8_t kFilterTable[4] = {1, 6, 5, 2};
constexpr uint8_t kGainPathTable[4] = {6, 10, 10, 1};
constexpr int kRemoteSpectrum = 512;
constexpr int kRemoteLimit = 1024;
constexpr int kCapturePoints = 512;
constexpr int kCaptureAverages = 96;
constexpr int kDefaultTraces = 200;

// The remote front end: the gain set and the alternate-path flag. The handlers run one at a time
// on the monitor thread; the words are atomic because tests and the web export may look.
struct remote_front_end {
    std::atomic<int> agc1{2}, agc2{70}, agc5_cag{20}, agc4{2};
    std::atomic<int> alternate_path{0};
    std::atomic<bool> sat_tuner_initialised{false};
    std::atomic<int> traces{0};
};
remote_front_end g_remote;

// The remote spectrum array (1/32 dB) and the capture's own buffers and plan: the spectrum thread's
// are never touched, so a remote capture cannot resize them or free a plan it is running.
struct remote_capture {
    std::mutex lock;
    int16_t spectrum[kRemoteSpectrum] = {};
    float* samples = nullptr;
    float* output = nullptr;
    ffts_plan_t* plan = nullptr;
};
remote_capture& capture_state() {
    static remote_capture c;
    return c;
}

float* page_floats(size_t count) {
    void* p = nullptr;
    return posix_memalign(&p, 4096, count * sizeof(float)) == 0 ? static_cast<float*>(p) : nullptr;
}

bool terrestrial_path() {
    return g_remote.alternate_path == 0;
}

// The terrestrial tuner's gains from the gain set.
void apply_gain_set() {
    ter_tuner_set_gains(0, g_remote.agc1, g_remote.agc2, g_remote.agc4, g_remote.agc5_cag & 0x0F);
}

// A gain of the set from a request byte: printed, then, on the terrestrial path, stored and sent to
// the tuner; false on the satellite-tuner path (nothing done).
bool set_terrestrial_gain(const char* text, std::atomic<int>& gain, int value) {
    printf(text, value);
    if (!terrestrial_path()) return false;
    gain = value;
    apply_gain_set();
    return true;
}

// The band setting, written under the GUI mutex.
void set_band(config_band_code band) {
    monitor_gui_lock();
    config.band = band;
    monitor_gui_unlock(true);
}

uint16_t u16_at(const uint8_t* data) {
    return static_cast<uint16_t>(data[0] | data[1] << 8);
}
void put_u16(uint8_t* out, int v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
}

// The packed-ratio clamps of CMD_GETCHANNEL: 210 for a value of 1.0E-2 and more, the floor
// (lowest) for one below 1.0E-(lowest / 100 - 1) or so.
int clamp_ratio(int value, int lowest_exponent, int floor) {
    // 0 is a ratio not read yet: it goes out as an unlocked channel's, not as the worst ratio.
    if (value == 0) return 0;
    const int e = value / 100, m = value - 100 * e;
    if (e <= 1 || (e == 2 && m > 10)) return 210;
    if (e > lowest_exponent || (e == lowest_exponent && m <= 9)) return floor;
    return value;
}

}  // namespace

void cmd_frontend_reset() {
    g_remote.agc1 = 2, g_remote.agc2 = 70, g_remote.agc5_cag = 20, g_remote.agc4 = 2;
    g_remote.alternate_path = 0;
    g_remote.sat_tuner_initialised = false;
    g_remote.traces = 0;
    std::lock_guard guard(capture_state().lock);
    std::fill(std::begin(capture_state().spectrum), std::end(capture_state().spectrum), int16_t{0});
}

// ---- tuning and gains ---------------------------------------------------------------------------------

namespace {

// The System Scan, Satellite Test and Learning Plan tune the plan's channels one after the other:
// a remote tuning there would be undone by the next channel they measure, and is refused.
bool scan_owns_tuner() {
    const int window = focused_window();
    return window == WINDOW_SYSTEM_SCAN || window == WINDOW_SATELLITE_TEST || window == WINDOW_LEARNING_PLAN;
}

}  // namespace

int cmd_setfreq(const monitor_request* request, uint8_t*, uint8_t) {
    const uint32_t f =
        static_cast<uint32_t>(request->data[0] | request->data[1] << 8 | request->data[2] << 16) |
        static_cast<uint32_t>(request->data[3]) << 24;
    if (scan_owns_tuner()) {
        printf("CMD_SETFREQ refused: the screen shown scans the plan (screen %d)\n", focused_window());
        fflush(stdout);
        return -1;
    }
    printf("sintonizando freq %d %d\n", static_cast<int>(f), g_remote.alternate_path.load());
    // The meter's channel first, so that the settings applier it runs cannot move the tuner after.
    remote_tuning_follow(f, !terrestrial_path());
    if (!terrestrial_path()) {
        stv6110_set_frequency(0, f / 1000, false);
        return 0;
    }
    // The tuner is opened on first use, so that the command works before any measurement has run.
    terrestrial_tuner_open(f);
    ter_tuner_tune(0, f, 10, TUNER_MODE_LEVEL);
    apply_gain_set();
    int read[4] = {0, 0, 0, 0};
    ter_tuner_get_gains(0, &read[0], &read[1], &read[2], &read[3]);
    const int kept[4] = {g_remote.agc1, g_remote.agc2, g_remote.agc4, g_remote.agc5_cag & 0x0F};
    if (!std::equal(read, read + 4, kept)) {
        printf("Valores lidos  2: AGC1 %d - AGC2 %d - AGC4 %d - AGC5 - %d\n", read[0], read[1], read[2],
               read[3]);
        printf("Valores gardados 2 : AGC1 %d - AGC2 %d - AGC4 %d - AGC5 - %d\n", kept[0], kept[1], kept[2],
               kept[3]);
    }
    return 0;
}

int cmd_setagc2(const monitor_request* request, uint8_t*, uint8_t) {
    const int value = request->data[0];
    if (!set_terrestrial_gain("SET AGC2 %d\n", g_remote.agc2, value)) {
        SiLabs_API_SAT_AGC_Enable_custom(&demod_front_end, 0);
        fpga_set_cag2(static_cast<uint32_t>(value), 1);
    }
    return 0;
}

int cmd_setfilter(const monitor_request* request, uint8_t*, uint8_t) {
    const uint8_t v = kFilterTable[request->data[0] & 3];
    printf("SET FILTER %d\n", v);
    if (v == 1) {
        g_remote.alternate_path = 1;
        set_band(BAND_SATELLITE);
        stv6110_set_bandwidth(0, 10000);
        if (!g_remote.sat_tuner_initialised) {
            puts("Iniciando STV6110");
            g_remote.sat_tuner_initialised = stv6110_init(0) >= 0;
        }
    } else {
        g_remote.alternate_path = 0;
        set_band(BAND_TERRESTRIAL);
    }
    fpga_set_filter(v);
    return 0;
}

int cmd_setgainpath(const monitor_request* request, uint8_t*, uint8_t) {
    const uint8_t v = kGainPathTable[request->data[0] & 3];
    fpga_set_attenuator(v);
    printf("set gain path %d\n", v);
    return 0;
}

int cmd_setgainif(const monitor_request* request, uint8_t*, uint8_t) {
    set_terrestrial_gain("set gain if %d\n", g_remote.agc4, request->data[0]);
    return 0;
}

int cmd_setpostamp(const monitor_request* request, uint8_t*, uint8_t) {
    const int byte = request->data[0];
    printf("CMD_SETPOSTAMP %d, CAG %d\n", byte & 0x0F, byte >> 4);
    if (terrestrial_path()) {
        g_remote.agc5_cag = byte;
        apply_gain_set();
        fpga_set_cag(static_cast<uint32_t>(byte >> 4), 1);
    }
    return 0;
}

int cmd_init_freescale(const monitor_request*, uint8_t*, uint8_t) {
    puts("CMD_INIT_FREESCALE");
    terrestrial_tuner_open(626000000);
    ter_tuner_tune(0, 626000000, 10, TUNER_MODE_LEVEL);
    ter_tuner_set_gains(0, 2, 70, 2, 4);
    fpga_set_cag(1, 1);
    g_remote.agc1 = 2, g_remote.agc2 = 70, g_remote.agc5_cag = 20, g_remote.agc4 = 2;
    return 0;
}

int cmd_setagc1(const monitor_request* request, uint8_t*, uint8_t) {
    set_terrestrial_gain("SET agc1 %d\n", g_remote.agc1, request->data[0]);
    return 0;
}

// ---- readings -------------------------------------------------------------------------------------------

int cmd_getpwr(const monitor_request*, uint8_t* reply, uint8_t) {
    int level = 0;
    if (terrestrial_path()) ter_tuner_rf_level(0, &level);
    reply[0] = static_cast<uint8_t>(level >> 8);
    reply[1] = static_cast<uint8_t>(level);
    return 2;
}

int cmd_getrfpwr(const monitor_request*, uint8_t* reply, uint8_t) {
    put_u16(reply, rf_detector_read());
    return 2;
}

int cmd_settraces(const monitor_request* request, uint8_t*, uint8_t) {
    g_remote.traces = u16_at(request->data);
    return 0;
}

int cmd_getespectro(const monitor_request* request, uint8_t* reply, uint8_t) {
    const int first = u16_at(request->data), last = u16_at(request->data + 2);
    if (first > last || last - first > kRemoteLimit || first >= kRemoteLimit || last >= kRemoteLimit)
        return -1;
    remote_capture& c = capture_state();
    std::lock_guard guard(c.lock);
    if (!c.samples) c.samples = page_floats(static_cast<size_t>(kCapturePoints) * 2 * kCaptureAverages);
    if (!c.output) c.output = page_floats(static_cast<size_t>(kCapturePoints) * 2);
    if (!c.plan) c.plan = ffts_init_1d(kCapturePoints, FFTS_BACKWARD);
    if (!c.samples || !c.output || !c.plan) return -1;
    const int satellite = terrestrial_path() ? 0 : 1;
    {
        // The capture path is the spectrum thread's too: the band is set and put back under the
        // capture lock, so that neither sees the other's path.
        std::lock_guard path(adc_capture_mutex());
        const int band_before = fpga_band_get();
        fpga_set_band(satellite ? 0 : 1);
        adc_capture_setup(4, 0, 1);
        adc_capture_arm(g_remote.traces ? g_remote.traces.load() : kDefaultTraces);
        adc_capture_spectrum(c.samples, kCapturePoints, kCaptureAverages, 4, nullptr, nullptr, 0);
        if (band_before >= 0) fpga_set_band(static_cast<uint8_t>(band_before));
    }
    compose_spectrum_with(c.plan, satellite, c.samples, c.output, kCapturePoints, c.spectrum, 0, 13000,
                          kCaptureAverages, 0, 6000, 0, 0, spectrum_window::none);
    // Indices past the array (the client may ask up to 1023) read as 0.
    int n = 0;
    for (int i = first; i <= last; ++i, n += 2) put_u16(reply + n, i < kRemoteSpectrum ? c.spectrum[i] : 0);
    reply[n] = reply[n + 1] = 0;
    return n + 2;
}

int cmd_getplot(const monitor_request*, uint8_t* reply, uint8_t) {
    // The trace and the span are the spectrum thread's and the screens', under the GUI mutex.
    monitor_gui_lock();
    put_u16(reply, kSpectrumTracePoints);
    for (int i = 0; i < kSpectrumTracePoints; ++i) put_u16(reply + 2 + 2 * i, spectrum_trace[i]);
    put_u16(reply + 2 + 2 * kSpectrumTracePoints, spectrum_get_ref_level());
    reply[4 + 2 * kSpectrumTracePoints] = static_cast<uint8_t>(config.span);
    monitor_gui_unlock(false);
    return 5 + 2 * kSpectrumTracePoints;
}

// ---- the measurement ------------------------------------------------------------------------------------

// The standard word of a channel that is not a digital one with a standard.
constexpr int32_t kNoStandardWord = 100;

// A level or C/N not measured yet since the channel was tuned goes out as it is held,
// kLevelUnmeasured (-3276.8 dB): no peer can take it for a reading, where the start value 0 reads
// as 0.0 dBuV.
void getchannel_values(const channel_record& ch, int32_t v[8]) {
    std::fill(v, v + 8, 0);
    if (ch.kind == CHANNEL_KIND_ANALOG) {
        v[2] = ch.analog_level;
        v[3] = ch.analog_cn;
        return;
    }
    if (ch.kind != CHANNEL_KIND_DIGITAL) {
        v[0] = kNoStandardWord;
        v[2] = ch.level;
        v[3] = ch.cn;
        return;
    }
    const channel_standard_code standard = ch.standard;
    const bool t2_s2 = standard == STANDARD_DVB_T2 || standard == STANDARD_DVB_S2;
    v[0] = standard == STANDARD_ANALOG ? kNoStandardWord : code_value(standard);
    v[1] = static_cast<int32_t>(ch.lock);
    v[2] = ch.level;
    v[3] = ch.cn;
    if (!ch.lock) return;
    if (standard == STANDARD_DVB_C) {
        v[4] = clamp_ratio(ch.dvbc_ber, 6, 810);
        v[5] = 0;
    } else {
        // The ratios the demodulator cycle keeps for the standard: ISDB-T's of its layer A and
        // J.83-B's pair in their own fields, as the screens and the logs read them.
        const int32_t before = t2_s2                         ? ch.ldpc_ber
                               : standard == STANDARD_ISDB_T ? ch.isdbt_cber[0]
                               : standard == STANDARD_J83B   ? ch.j83b_ber1
                                                             : ch.cber;
        const int32_t after = t2_s2                         ? ch.bch_ber
                              : standard == STANDARD_ISDB_T ? ch.isdbt_vber[0]
                              : standard == STANDARD_J83B   ? ch.j83b_ber2
                                                            : ch.vber;
        v[4] = clamp_ratio(before, 6, 610);
        v[5] = clamp_ratio(after, 8, 810);
    }
    // The screens' own limit: ISDB-T's and J.83-B's MER are no satellite's, read up to 35 and 38 dB.
    v[6] = std::clamp(ch.mer, 30, mer_display_limit(standard));
    v[7] = t2_s2 ? std::clamp(ch.link_margin, -50, 300) : 0;
}

int cmd_getchannel(const monitor_request*, uint8_t* reply, uint8_t) {
    const channel_record* ch = monitor_channel();
    if (!ch) return 0;
    int32_t values[8];
    monitor_gui_lock();
    getchannel_values(*ch, values);
    monitor_gui_unlock(false);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            reply[4 * i + b] = static_cast<uint8_t>(static_cast<uint32_t>(values[i]) >> (8 * b));
    return 32;
}
