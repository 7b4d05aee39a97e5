// The ADC sample source: the front end's state, the RF path's gain, the scene's spectrum at the ADC
// and the synthesis of 512-sample blocks from it.
#include "bench/models/adc_source.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "bench/models/rf_scene.h"
#include "bench/models/si2183.h"
#include "bench/models/tuners.h"
#include "bench/seam/bench.h"
#include "platform/fpga_device.h"
#include "platform/platform.h"
#include "platform/rf_gain_curves.h"

namespace {

constexpr int kBlock = 512;
constexpr int kBins = kBlock / 2 + 1;
constexpr int kLongBlock = 2 * kBlock;  // the overlapping blocks of a carrier with echoes
constexpr int kLongBins = kLongBlock / 2 + 1;
constexpr double kSampleRateHz = 26e6;
constexpr double kBinHz = kSampleRateHz / kBlock;  // 50781.25 Hz
constexpr double kTwoPi = 6.283185307179586;

double db_to_lin(double db) {
    return std::pow(10.0, db / 10.0);
}

// ---- the RF path's hardware --------------------------------------------------------------------
//
// The gain of each stage as the unit was measured to have it; the program's own correction tables
// were taken from the same unit, which is why they agree.

// The path tables of the unit (data/calibration/*.dat of the source tree): one value in 1/32 dB per
// 2 MHz, by filter band and path (direct, attenuator, BGA).
struct unit_table {
    int lowest_mhz = 0, highest_mhz = 0;
    std::vector<uint16_t> values;
};
struct unit_tables {
    unit_table t[4][3];
};

const unit_tables& unit_path_tables() {
    static const unit_tables tables = [] {
        unit_tables u;
        static const char* const stems[4][3] = {{"cal_f0_d", "cal_f0_at", "cal_f0_bga"},
                                                {"cal_f1_d", "cal_f1_at", "cal_f1_bga"},
                                                {"cal_f2_d", "cal_f2_at", "cal_f2_bga"},
                                                {"cal_f3_d", "cal_f3_at", "cal_f3_bga"}};
        for (int b = 0; b < 4; ++b)
            for (int p = 0; p < 3; ++p) {
                std::string path = std::string(QV7_SOURCE_DIR) + "/data/calibration/" + stems[b][p] + ".dat";
                FILE* f = fopen(path.c_str(), "rb");
                if (!f) continue;
                uint16_t header[5] = {};
                if (fread(header, 2, 5, f) == 5) {
                    unit_table& t = u.t[b][p];
                    t.lowest_mhz = header[2];
                    t.highest_mhz = header[3];
                    t.values.resize(header[1]);
                    t.values.resize(fread(t.values.data(), 2, t.values.size(), f));
                }
                fclose(f);
            }
        return u;
    }();
    return tables;
}

// The path's gain (dB) at a frequency: the unit table of the filter band and attenuator state.
double path_gain_db(bool satellite, int64_t frequency_hz, int attenuator) {
    const int band = satellite ? 3 : frequency_hz < 110000000 ? 0 : frequency_hz >= 470000000 ? 2 : 1;
    const int path = attenuator == 1 ? 1 : attenuator == 10 ? 2 : 0;
    const unit_table& t = unit_path_tables().t[band][path];
    if (t.values.empty()) return 0;
    const double mhz = static_cast<double>(frequency_hz) / 1e6;
    const double x = std::clamp((mhz - t.lowest_mhz) / 2.0, 0.0, static_cast<double>(t.values.size() - 1));
    const size_t i = static_cast<size_t>(x);
    const size_t j = std::min(i + 1, t.values.size() - 1);
    const double v = t.values[i] + (t.values[j] - t.values[i]) * (x - static_cast<double>(i));
    return v / 32.0;
}

// The terrestrial tuner's stages against their reference codes (AGC1 2, AGC2 70, AGC4 2, AGC5 4).
double tuner_gain_db(const int codes[4]) {
    const auto& first = rf_gain::kTunerFirstStageDb;
    return (first[static_cast<size_t>(std::clamp(codes[0], 0, 11))] - first[2]) +
           (codes[1] - 70) * (517.0 / 141.0 / 32.0) + (codes[2] - 2) * 3.0 + (codes[3] - 4) * 3.0;
}

// The IF gain stage behind the tuners: its gain (dB) by step (0..254), set from the FPGA's gain word
// (16 steps a word) or from the demodulator's AGC word through the control voltage it makes.
double vga_gain_db(bool satellite, int step) {
    if (satellite) return -rf_gain::stage_at(rf_gain::kSatelliteStage, step) / 32.0;
    return rf_gain::stage_at(rf_gain::kTerrestrialStage, step) / 32.0;
}
int vga_step_of_word(bool satellite, bool curve_a, int word) {
    return rf_gain::stage_step_of_mv(satellite, rf_gain::agc_control_mv(satellite, curve_a, word));
}

// The IF filter of the terrestrial tuner's loaded standard, told by its filter field (reg 27 bits
// 0-2) and, for the wide filters, bits 5-6: centre, half width of the flat part, and the loss the
// narrow filters have.
struct if_filter {
    double centre_hz, half_width_hz, loss_db;
};
if_filter tuner_if_filter(uint8_t reg27) {
    switch (reg27 & 7) {
        case 6:
            return {4.0e6, 0.85e6, 156 / 32.0};
        case 1:
            return {4.0e6, 3.0e6, 156 / 32.0};
        case 2:
            return {4.5e6, 3.5e6, 99 / 32.0};
        case 3:
            return {5.0e6, 4.0e6, 131 / 32.0};
        default:
            // The wide filter of the level and sweep standard, and the 10 MHz one.
            return ((reg27 >> 5) & 3) == 2 ? if_filter{5.0e6, 5.0e6, 131 / 32.0}
                                           : if_filter{6.0e6, 6.0e6, 0.0};
    }
}

// A filter's response (dB) at a distance beyond its flat part: the board's IF filters' skirt.
double skirt_db(double beyond_hz) {
    return rf_gain::filter_skirt_db(beyond_hz);
}

// The gain shape of the ADC's IF chain across the half band (dB): the ripple the program's window
// table undoes, by 1/32 of the half band from its top.
double if_chain_db(double if_hz) {
    static const double kSource[32] = {69.28, 69.34, 70.75, 71.34, 71.47, 71.56, 71.62, 71.75,
                                       72.00, 72.50, 72.62, 73.00, 73.28, 73.41, 73.50, 73.78,
                                       74.06, 74.12, 74.34, 74.28, 74.31, 74.41, 74.09, 74.12,
                                       74.31, 74.50, 74.31, 74.69, 74.72, 74.44, 74.44, 74.44};
    const int point = 256 - static_cast<int>(std::lround(if_hz / kBinHz));
    return kSource[std::clamp(point / 8, 0, 31)] - 74.12;
}

// The RF filter bank: each filter passes its band and 15 MHz either side (neighbouring filters
// overlap), then falls 30 dB over another 15 MHz; the satellite filter passes no terrestrial RF.
double rf_filter_db(int filter, int64_t rf_hz) {
    double low = 0, high = 0;
    switch (filter) {
        case 6:
            low = 0, high = 110e6;
            break;
        case 5:
            low = 110e6, high = 470e6;
            break;
        case 2:
            low = 470e6, high = 2e9;
            break;
        default:
            return -30;
    }
    const double f = static_cast<double>(rf_hz);
    const double outside = std::max(low - f, f - high) - 15e6;
    if (outside <= 0) return 0;
    if (outside >= 15e6) return -30;
    return -15 * (1 - std::cos(outside / 15e6 * kTwoPi / 2));
}

// ---- the state -----------------------------------------------------------------------------------

// The FPGA words the sample path depends on: written by the FPGA model's command path, read by the
// synthesis and by the demodulator model's AGC (so without the source's lock).
struct fpga_words {
    std::atomic<int> band_path{1};  // 1 terrestrial, 0 satellite
    std::atomic<int> filter{2};
    std::atomic<int> attenuator{6};
    std::atomic<int> gain_value[2] = {0, 0};
    std::atomic<bool> gain_on[2] = {false, false};
    std::atomic<int> capture{0};  // the last capture word (configuration | run bits)

    void reset() {
        band_path = 1, filter = 2, attenuator = 6, capture = 0;
        for (int i = 0; i < 2; ++i) gain_value[i] = 0, gain_on[i] = false;
    }
};
fpga_words g_words;

// Everything the spectrum at the ADC is made from; compared whole to reuse the last spectrum.
struct chain_state {
    int64_t words[24] = {};
    bool operator==(const chain_state& o) const { return std::memcmp(words, o.words, sizeof words) == 0; }
};

struct chain {
    bool satellite = false;
    int64_t lo_hz = 0;  // 0: nothing tuned
    double gain_db = 0;
    double before_stage_db = 0;  // the gain up to the IF gain stage
    double in_band_db = 0;       // the input power in the IF filter (dBuV)
    // terrestrial
    if_filter filter{};
    int rf_filter = 2;
    // satellite
    double lpf_hz = 0;
    double dc = 0;
    bool dc_only = false;  // the satellite path on the DC filter
};

// The models the source reads (their own locks guard them).
struct attached_models {
    std::mutex lock;
    std::shared_ptr<bench_ter_tuner> terrestrial;
    std::shared_ptr<bench_stv6110> satellite;
    std::shared_ptr<bench_si2183> demodulator;
};
attached_models& models() {
    static attached_models m;
    return m;
}
template <typename T>
std::shared_ptr<T> model(std::shared_ptr<T> attached_models::*member) {
    std::lock_guard guard(models().lock);
    return models().*member;
}

// A carrier with echoes: its signal (without its noise, which arises at the receiver and so takes no
// path of its own) made into samples of its own and sent through a delay line of its paths (the
// direct one and one tap per echo), whose memory runs on from block to block so that a delay reaches
// across block edges. The signal must itself run on across block edges: were each block made on its
// own, every echo would splice two unrelated signals a delay into each block, and the splice's
// broadband splatter would fill the channel's guard band. So the signal is made of overlapping
// blocks of twice the length, faded into each other with power-complementary (sine and cosine)
// weights: a stationary signal of the carrier's spectrum, continuous everywhere.
struct echoed_part {
    std::array<float, kLongBins> amplitude{};  // of the long blocks' bins
    std::array<float, kBlock> tail{};          // the faded second half of the last long block
    float direct = 1;
    std::vector<std::pair<size_t, float>> taps;  // delay in samples, amplitude
    std::vector<float> memory;                   // the last samples of the carrier, a ring
    size_t at = 0;
};

struct source_state {
    std::mutex lock;
    std::vector<int16_t> replay;
    size_t replay_at = 0;
    uint64_t blocks = 0;
    uint64_t scene_generation = ~0ull;
    // The block being served and where the next sample comes from.
    std::array<int16_t, kBlock> block{};
    size_t block_at = kBlock;
    // The last spectrum: mean bin powers, tones (power, or 0) and the chain they were made for.
    chain_state key{};
    bool key_valid = false;
    chain last{};
    std::array<float, kBins> noise_amplitude{};
    std::array<float, kBins> tone_amplitude{};
    std::vector<echoed_part> echoed;  // the carriers with echoes, each through its delay line
    // The inverse transforms of a block and of a long block.
    fftwf_complex* spectrum = nullptr;
    float* samples = nullptr;
    fftwf_plan plan = nullptr;
    fftwf_complex* long_spectrum = nullptr;
    float* long_samples = nullptr;
    fftwf_plan long_plan = nullptr;
};

source_state& state() {
    static source_state s;
    return s;
}

// ---- the scene's spectrum --------------------------------------------------------------------------

// The guard beside a terrestrial channel that its carrier's noise fills at its density: the band
// just past the channel's edge where a receiver reads the noise of the carrier (the meter's noise
// search reaches 250 kHz past the edge). Past it the noise falls along the transmitter's mask filter,
// 50 dB within 300 kHz, and leaves nothing further out: the next channel but the guard holds only
// the input's floor, as the scene says.
constexpr double kNoiseGuardHz = 300e3;
constexpr double kNoiseMaskSkirtHz = 300e3;
double mask_skirt_db(double beyond_hz) {
    return -25 * (1 - std::cos(std::min(beyond_hz, kNoiseMaskSkirtHz) / kNoiseMaskSkirtHz * kTwoPi / 2));
}

// What a carrier puts into bins: its shape, its noise, its tones.
struct shaped {
    enum kind_t { ofdm, single, analog } kind;
    double centre_hz;                    // at the input
    double power;                        // linear (uV^2)
    double width_hz;                     // OFDM occupied width; single carrier: symbol rate
    double roll_off;                     // single carrier
    double noise_density;                // per Hz
    double noise_low_hz, noise_high_hz;  // where the noise keeps its density
    double noise_skirt_hz;               // over which it then falls away (0: it ends there)
    // analog
    double vision_hz, sound_hz, vision_power, sound_power, video_power;
    std::vector<rf_echo> echoes;  // of a digital carrier
};

shaped shape_of(const rf_seen_carrier& s) {
    const rf_carrier& c = s.carrier;
    shaped out{};
    out.centre_hz = static_cast<double>(s.input_hz);
    out.power = db_to_lin(c.level_dbuv);
    // A terrestrial carrier's noise fills its channel and the guard beside it, in which a receiver
    // reads it, then falls away along the transmitter's mask.
    double reference_hz = c.bandwidth_hz, extent_hz = c.bandwidth_hz + 2 * kNoiseGuardHz;
    out.noise_skirt_hz = kNoiseMaskSkirtHz;
    switch (c.standard) {
        case rf_standard::dvbt:
        case rf_standard::dvbt2:
        case rf_standard::isdbt:
            out.kind = shaped::ofdm;
            out.width_hz = 0.95 * c.bandwidth_hz;
            break;
        case rf_standard::analog: {
            // The scene gives the vision carrier's peak (sync) level; the carrier's mean power is
            // 3 dB below it. The channel runs from 1.25 MHz below the vision carrier.
            out.kind = shaped::analog;
            out.vision_hz = out.centre_hz;
            out.sound_hz = out.vision_hz + c.sound_offset_mhz * 1e6;
            out.vision_power = db_to_lin(c.level_dbuv - 3);
            out.sound_power = db_to_lin(c.level_dbuv - 3 - c.va_db);
            out.video_power = db_to_lin(c.level_dbuv - 13);
            out.centre_hz = out.vision_hz - 1.25e6 + c.bandwidth_hz / 2.0;
            // The C/N of a vision carrier is its peak level over the noise in its 5 MHz video band.
            reference_hz = 5e6;
            break;
        }
        default: {
            out.kind = shaped::single;
            out.width_hz = c.symbol_rate;
            double roll = std::atof(c.roll_off.c_str());
            if (c.standard == rf_standard::dvbc) roll = 0.15;
            if (c.standard == rf_standard::mcns) roll = 0.12;
            if (c.standard == rf_standard::dvbs || c.standard == rf_standard::dss) roll = 0.35;
            out.roll_off = roll;
            if (s.carrier.input == rf_input::satellite) {
                // The channel bandwidth of a satellite carrier is that of the plans: 1.35 x the symbol
                // rate; its noise spreads well beyond it.
                reference_hz = 1.35 * c.symbol_rate;
                extent_hz = 2.0 * reference_hz;
                out.noise_skirt_hz = 0;
            } else {
                reference_hz = c.bandwidth_hz;
            }
            break;
        }
    }
    if (out.kind != shaped::analog) out.echoes = c.echoes;
    out.noise_density = out.power / db_to_lin(c.cn_db) / reference_hz;
    out.noise_low_hz = out.centre_hz - extent_hz / 2;
    out.noise_high_hz = out.centre_hz + extent_hz / 2;
    return out;
}

double overlap(double a_low, double a_high, double b_low, double b_high) {
    return std::max(0.0, std::min(a_high, b_high) - std::max(a_low, b_low));
}

// The share of a carrier's noise density that [low, high] holds, in Hz: the band where it keeps its
// density, and its fall beyond each edge.
double noise_width_in(const shaped& c, double low, double high) {
    double width = overlap(low, high, c.noise_low_hz, c.noise_high_hz);
    if (c.noise_skirt_hz <= 0) return width;
    for (auto [from, to] : {std::pair{c.noise_high_hz, c.noise_high_hz + c.noise_skirt_hz},
                            std::pair{c.noise_low_hz - c.noise_skirt_hz, c.noise_low_hz}}) {
        const double a = std::max(low, from), b = std::min(high, to);
        if (b <= a) continue;
        // The mask's fall, integrated over the part of the bin it covers.
        constexpr int kSteps = 16;
        const double step = (b - a) / kSteps;
        for (int i = 0; i < kSteps; ++i) {
            const double x = a + (i + 0.5) * step;
            const double beyond = x >= c.noise_high_hz ? x - c.noise_high_hz : c.noise_low_hz - x;
            width += step * db_to_lin(mask_skirt_db(beyond));
        }
    }
    return width;
}

// The power (uV^2) a carrier puts into the bin [f - bin/2, f + bin/2] at the input, without tones.
double carrier_in_bin(const shaped& c, double f) {
    const double low = f - kBinHz / 2, high = f + kBinHz / 2;
    double p = c.noise_density * noise_width_in(c, low, high);
    switch (c.kind) {
        case shaped::ofdm:
            p += c.power * overlap(low, high, c.centre_hz - c.width_hz / 2, c.centre_hz + c.width_hz / 2) /
                 c.width_hz;
            break;
        case shaped::single: {
            const double d = std::abs(f - c.centre_hz), rs = c.width_hz, a = c.roll_off;
            const double flat = (1 - a) * rs / 2, edge = (1 + a) * rs / 2;
            double shape = 0;
            if (d <= flat)
                shape = 1;
            else if (d < edge)
                shape = 0.5 * (1 + std::cos(kTwoPi / 2 / a * (d / rs - (1 - a) / 2)));
            p += c.power / rs * shape * kBinHz;
            break;
        }
        case shaped::analog: {
            // The video sidebands: strongest near the vision carrier, from 0.75 MHz below it to 4.5
            // MHz above.
            const double d = f - c.vision_hz;
            if (d > -0.75e6 && d < 4.5e6 && std::abs(d) > kBinHz)
                p += c.video_power * kBinHz / 1.6e6 * std::exp(-std::abs(d) / 0.8e6);
            break;
        }
    }
    return p;
}

// The noise floor of an input in one bin.
double floor_in_bin(double noise_dbuv_per_8mhz) {
    return db_to_lin(noise_dbuv_per_8mhz) * kBinHz / 8e6;
}

// The satellite tuner's own noise, referred to its input: what its noise figure adds to the thermal
// noise of what drives it ((F - 1) kTB), dBuV per 8 MHz. Whatever the LNB does, the tuner's noise is
// there: an input with the LNB unpowered carries it and the cable's thermal noise, no more.
constexpr double kSatelliteTunerNoiseFigureDb = 10.0;
double satellite_tuner_noise_dbuv() {
    static const double noise =
        kThermalNoiseDbuvPer8Mhz + 10.0 * std::log10(db_to_lin(kSatelliteTunerNoiseFigureDb) - 1.0);
    return noise;
}

// The noise at the receiver's input, dBuV per 8 MHz: the cable's floor, and on the satellite input the
// tuner's own noise with it.
double receiver_noise_dbuv(bool satellite) {
    if (!satellite) return rf_scene_noise_floor(rf_input::terrestrial);
    return 10.0 * std::log10(db_to_lin(rf_scene_noise_floor(rf_input::satellite)) +
                             db_to_lin(satellite_tuner_noise_dbuv()));
}

// ---- the chain now ---------------------------------------------------------------------------------

// A calibrated bin reads the power of two bins' width (the program's band powers halve their sums of
// bins, and its resolution bandwidth without smoothing is two bins): each path puts twice a bin's
// input power into it.
const double kTwoBinsDb = 10.0 * std::log10(2.0);

// The ADC power (dB, in the bin powers' scale) the demodulator's AGC holds the IF at: about 1800 LSB
// rms, well below full scale.
constexpr double kAgcTargetDb = 116.0;

// The AGC word that brings an IF power (dB, before the gain stage) nearest the target on the chip's
// curve: the demodulator's AGC loop settled.
int settled_agc_word(bool satellite, bool curve_a, double power_db) {
    int best = 0;
    double best_error = 1e9;
    for (int word = 0; word < 256; ++word) {
        const double error = std::abs(
            power_db + vga_gain_db(satellite, vga_step_of_word(satellite, curve_a, word)) - kAgcTargetDb);
        if (error < best_error) best = word, best_error = error;
    }
    return best;
}

// The gain stage's step: from the FPGA gain word when it is on, else from the demodulator's AGC
// when it drives, else 255 (the reference gain). power_db is the IF power before the stage.
int vga_step(bool satellite, const std::shared_ptr<bench_si2183>& demod, double power_db) {
    const int which = satellite ? 1 : 0;
    if (g_words.gain_on[which]) return (g_words.gain_value[which] * 16) & 0xFF;
    if (!demod || !demod->agc_drives(satellite)) return 255;
    const bool curve_a = demod->agc_curve_a();
    int word = demod->held_agc_word(satellite);
    if (word < 0) word = settled_agc_word(satellite, curve_a, power_db);
    return vga_step_of_word(satellite, curve_a, word);
}

// Reads the models into the chain and its comparison key (null: no key wanted). The gain stage
// comes last: the demodulator's AGC settles on the IF power the stages before it deliver. Without
// with_stage the demodulator model is not asked (its own AGC answer calls here).
chain read_chain(chain_state* key, bool satellite, bool with_stage = true) {
    chain_state scratch;
    if (!key) key = &scratch;
    chain c;
    c.satellite = satellite;
    auto demod = model(&attached_models::demodulator);
    auto scene = rf_scene_get();
    const rf_lnb_inputs inputs = rf_scene_lnb_inputs();
    const int attenuator = g_words.attenuator, filter = g_words.filter;
    int64_t* k = key->words;
    k[0] = g_words.band_path, k[1] = filter, k[2] = attenuator;
    k[3] = g_words.gain_value[0] | g_words.gain_on[0] << 8,
    k[4] = g_words.gain_value[1] | g_words.gain_on[1] << 8;
    k[5] = g_words.capture & 0xC0;
    k[6] = static_cast<int64_t>(rf_scene_generation());
    k[7] = inputs.supply_dv, k[8] = inputs.tone, k[9] = inputs.diseqc_port, k[10] = inputs.scr_user_band;
    k[11] = inputs.scr_transponder_hz;
    if (!c.satellite) {
        auto tuner = model(&attached_models::terrestrial);
        if (!tuner) return c;
        c.lo_hz = tuner->lo_hz();
        int codes[4] = {0, 0, 0, 0};
        tuner->gain_codes_now(codes);
        const uint8_t reg27 = tuner->reg(27);
        c.filter = tuner_if_filter(reg27);
        c.rf_filter = filter;
        const double before_stage =
            path_gain_db(false, c.lo_hz, attenuator) + tuner_gain_db(codes) - c.filter.loss_db + 3.0;
        const double in_band = c.lo_hz ? rf_scene_level_at(rf_input::terrestrial,
                                                           c.lo_hz - static_cast<int64_t>(c.filter.centre_hz),
                                                           static_cast<int32_t>(2 * c.filter.half_width_hz))
                                       : 0;
        c.before_stage_db = before_stage, c.in_band_db = in_band;
        const int step = with_stage ? vga_step(false, demod, in_band + before_stage) : 255;
        c.gain_db = before_stage + (step == 255 ? 0 : vga_gain_db(false, step));
        k[12] = c.lo_hz, k[13] = codes[0], k[14] = codes[1], k[15] = codes[2], k[16] = codes[3];
        k[17] = reg27, k[18] = step;
        return c;
    }
    auto tuner = model(&attached_models::satellite);
    if (!tuner) return c;
    c.lo_hz = tuner->tuned_khz() * 1000;
    const int cutoff = tuner->reg(4) & 0x1F;
    const int field = tuner->reg(1) & 0x0F;
    c.lpf_hz = (cutoff + 5) * 1e6;
    c.dc = scene->satellite_dc_lsb;
    c.dc_only = filter == 6;
    // The capture with the run bits set takes the samples 186/32 dB hotter; the program takes that
    // off again when it captures so. That is the FPGA's, behind the ADC: the demodulator's AGC, which
    // listens to the analogue IF, never sees it.
    const double run_gain = (g_words.capture & 0xC0) == 0xC0 ? 186 / 32.0 : 0.0;
    // The in-phase channel averages the two sides of the LO into a bin (bin_powers): twice that, as
    // on the terrestrial path, is the power of two bins' width, what a calibrated bin reads.
    const double before_stage =
        path_gain_db(true, c.lo_hz, attenuator) + 2.0 * (field - 3) + kTwoBinsDb + (filter == 1 ? 0 : -30);
    // The AGC hears the tuner's own noise in its band beside what the cable brings.
    const double in_band =
        c.lo_hz
            ? 10.0 *
                  std::log10(db_to_lin(rf_scene_level_at(rf_input::satellite, c.lo_hz,
                                                         static_cast<int32_t>(2 * c.lpf_hz))) +
                             db_to_lin(satellite_tuner_noise_dbuv() + 10.0 * std::log10(2 * c.lpf_hz / 8e6)))
            : 0;
    c.before_stage_db = before_stage, c.in_band_db = in_band;
    const int step = with_stage ? vga_step(true, demod, in_band + before_stage) : 255;
    c.gain_db = before_stage + (step == 255 ? 0 : vga_gain_db(true, step)) + run_gain;
    k[12] = c.lo_hz, k[13] = cutoff, k[14] = field, k[15] = step;
    return c;
}

// The bin powers (uV^2 at the ADC, before the transform's N^2) that the carriers put into a chain's
// bins, with the noise at the receiver's input when asked.
std::array<double, kBins> bin_powers(const chain& c, const std::vector<shaped>& carriers, bool with_floor) {
    std::array<double, kBins> p{};
    const double floor = with_floor ? floor_in_bin(receiver_noise_dbuv(c.satellite)) : 0;
    const double gain = db_to_lin(c.gain_db);
    auto input_at = [&](double f) {
        double sum = floor;
        for (const auto& s : carriers) sum += carrier_in_bin(s, f);
        return sum;
    };
    // The zero IF puts the carrier's centre at 0 Hz: its bin holds the signal there like any other.
    // The low IF of the terrestrial path has nothing at 0 Hz.
    for (int k = c.satellite ? 0 : 1; k < kBins - 1; ++k) {
        const double b = k * kBinHz;
        if (!c.satellite) {
            const double rf = c.lo_hz - b;
            const double shape = if_chain_db(b) + rf_filter_db(c.rf_filter, static_cast<int64_t>(rf)) +
                                 skirt_db(std::abs(b - c.filter.centre_hz) - c.filter.half_width_hz);
            p[k] = input_at(rf) * gain * db_to_lin(shape);
        } else {
            // The in-phase channel of the zero IF: both sides of the LO fold onto one.
            const double shape = skirt_db(b - c.lpf_hz);
            p[k] = (input_at(c.lo_hz + b) + input_at(c.lo_hz - b)) / 2 * gain * db_to_lin(shape);
        }
    }
    return p;
}

// The bin amplitudes of the inverse transform's input that make mean bin powers p of the meter's
// 512-point transform (the top bin empty, and the 0-Hz bin unless it is in use), with the ADC's own
// noise added when asked.
void amplitudes_of(const std::array<double, kBins>& p, bool adc_noise, bool zero_hz,
                   std::array<float, kBins>& out) {
    // The ADC's own noise: about 1 LSB rms.
    const double adc_floor = adc_noise ? kBlock * 1.0 : 0.0;
    for (int k = 0; k < kBins; ++k) {
        const bool inner = (k > 0 || zero_hz) && k < kBins - 1;
        // Bin powers of the meter's transform are N^2 |Z|^2 of the inverse transform's input.
        out[static_cast<size_t>(k)] =
            inner ? static_cast<float>(std::sqrt(p[static_cast<size_t>(k)] + adc_floor) / kBlock) : 0.0f;
    }
}

// The delay line of a carrier's echoes: the direct path and the echoes at their delays, scaled so
// that the carrier keeps the scene's total power.
void delay_line_of(const std::vector<rf_echo>& echoes, echoed_part& part) {
    double sum = 1;
    size_t longest = 0;
    part.taps.clear();
    for (const rf_echo& e : echoes) {
        const double a = std::pow(10.0, e.level_db / 20.0);
        const auto delay = static_cast<size_t>(std::max(1L, std::lround(e.delay_us * kSampleRateHz / 1e6)));
        part.taps.push_back({delay, static_cast<float>(a)});
        sum += a * a;
        longest = std::max(longest, delay);
    }
    part.direct = static_cast<float>(1.0 / std::sqrt(sum));
    for (auto& tap : part.taps) tap.second *= part.direct;
    part.memory.assign(longest + 1, 0.0f);
    part.at = 0;
}

// The spectrum of a chain: the mean bin powers and tone powers of everything without echoes, and one
// part for each carrier with echoes.
void spectrum_of(const chain& c, std::array<float, kBins>& noise, std::array<float, kBins>& tones,
                 std::vector<echoed_part>& echoed) {
    std::array<double, kBins> t{};
    std::vector<shaped> plain, with_echoes;
    echoed.clear();
    const bool receiving = c.lo_hz != 0 && !(c.satellite && c.dc_only);
    if (receiving) {
        const rf_input input = c.satellite ? rf_input::satellite : rf_input::terrestrial;
        const double window_centre = c.satellite ? c.lo_hz : c.lo_hz - kSampleRateHz / 4;
        for (const auto& s : rf_scene_carriers_at(input, static_cast<int64_t>(window_centre), 60000000)) {
            shaped one = shape_of(s);
            if (one.echoes.empty()) {
                plain.push_back(std::move(one));
                continue;
            }
            // The noise stays with the plain part, the signal takes the paths.
            shaped noise = one;
            noise.power = 0;
            noise.echoes.clear();
            plain.push_back(std::move(noise));
            one.noise_density = 0;
            with_echoes.push_back(std::move(one));
        }
        const double gain = db_to_lin(c.gain_db);
        for (const auto& s : plain) {
            if (s.kind != shaped::analog) continue;
            for (auto [f, power] :
                 {std::pair{s.vision_hz, s.vision_power}, std::pair{s.sound_hz, s.sound_power}}) {
                const double b = c.satellite ? std::abs(f - c.lo_hz) : c.lo_hz - f;
                const int k = static_cast<int>(std::lround(b / kBinHz));
                if (k < 1 || k >= kBins - 1) continue;
                double shape = 0;
                if (!c.satellite)
                    shape = if_chain_db(k * kBinHz) + rf_filter_db(c.rf_filter, static_cast<int64_t>(f)) +
                            skirt_db(std::abs(k * kBinHz - c.filter.centre_hz) - c.filter.half_width_hz);
                else
                    shape = skirt_db(k * kBinHz - c.lpf_hz) - 3.0;
                t[static_cast<size_t>(k)] += power * gain * db_to_lin(shape);
            }
        }
    }
    amplitudes_of(receiving ? bin_powers(c, plain, true) : std::array<double, kBins>{}, true, c.satellite,
                  noise);
    for (int k = 0; k < kBins; ++k)
        tones[static_cast<size_t>(k)] = static_cast<float>(std::sqrt(t[static_cast<size_t>(k)]) / kBlock);
    for (const shaped& carrier : with_echoes) {
        echoed_part part;
        std::array<float, kBins> amplitude{};
        amplitudes_of(bin_powers(c, {carrier}, false), false, c.satellite, amplitude);
        // A long block's bins are half as wide: each of a block's bins becomes two with half its
        // power, and the long transform's samples carry twice the block's amplitude per bin.
        for (int j = 1; j < kLongBins - 1; ++j)
            part.amplitude[static_cast<size_t>(j)] =
                amplitude[static_cast<size_t>((j + 1) / 2)] * 0.70710678f;
        delay_line_of(carrier.echoes, part);
        echoed.push_back(std::move(part));
    }
}

// ---- synthesis ---------------------------------------------------------------------------------------

// Standard normal values at 4096 evenly spaced probabilities: a table-driven Gaussian.
const std::array<float, 4096>& gaussian_table() {
    static const std::array<float, 4096> table = [] {
        std::array<float, 4096> t{};
        for (int j = 0; j < 4096; ++j) {
            const double p = (j + 0.5) / 4096.0;
            double lo = -8, hi = 8;
            for (int it = 0; it < 60; ++it) {
                const double mid = (lo + hi) / 2;
                (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
            }
            t[static_cast<size_t>(j)] = static_cast<float>((lo + hi) / 2);
        }
        return t;
    }();
    return table;
}

uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void ensure_plan(source_state& s) {
    if (s.plan) return;
    s.spectrum = fftwf_alloc_complex(kBins);
    s.samples = fftwf_alloc_real(kBlock);
    s.plan = fftwf_plan_dft_c2r_1d(kBlock, s.spectrum, s.samples, FFTW_ESTIMATE);
    s.long_spectrum = fftwf_alloc_complex(kLongBins);
    s.long_samples = fftwf_alloc_real(kLongBlock);
    s.long_plan = fftwf_plan_dft_c2r_1d(kLongBlock, s.long_spectrum, s.long_samples, FFTW_ESTIMATE);
}

// The power-complementary fade of the long blocks: sin rising over the first half, cos falling
// over the second (sin^2 + cos^2 = 1 wherever two blocks overlap).
const std::array<float, kLongBlock>& fade() {
    static const std::array<float, kLongBlock> table = [] {
        std::array<float, kLongBlock> t{};
        for (int n = 0; n < kLongBlock; ++n)
            t[static_cast<size_t>(n)] = static_cast<float>(std::sin(kTwoPi / 2 * (n + 0.5) / kLongBlock));
        return t;
    }();
    return table;
}

// A block of complex Gaussian bins of the amplitudes (and tones) from the stream, made into samples.
struct gaussian_stream {
    uint64_t x;
    uint64_t bits = 0;
    int left = 0;
    float next() {
        if (left == 0) {
            bits = splitmix(x);
            left = 5;
        }
        const float v = gaussian_table()[bits & 4095];
        bits >>= 12;
        --left;
        return v;
    }
};

// The next block of a carrier with echoes: the tail of the last long block and the faded head of a
// new one.
void continued_block(source_state& s, gaussian_stream& g, echoed_part& part, float* out) {
    constexpr float kHalf = 0.70710678f;
    for (int k = 0; k < kLongBins; ++k) {
        const float a = part.amplitude[static_cast<size_t>(k)] * kHalf;
        s.long_spectrum[k][0] = a * g.next();
        s.long_spectrum[k][1] = a * g.next();
    }
    // The 0-Hz bin of real samples is real: its whole power on the real part.
    s.long_spectrum[0][0] *= 1.41421356f;
    s.long_spectrum[0][1] = s.long_spectrum[kLongBins - 1][1] = 0;
    fftwf_execute(s.long_plan);
    const auto& w = fade();
    for (int n = 0; n < kBlock; ++n) {
        out[n] = part.tail[static_cast<size_t>(n)] + s.long_samples[n] * w[static_cast<size_t>(n)];
        part.tail[static_cast<size_t>(n)] = s.long_samples[kBlock + n] * w[static_cast<size_t>(kBlock + n)];
    }
}

void inverse_block(source_state& s, gaussian_stream& g, const std::array<float, kBins>& amplitude,
                   const std::array<float, kBins>* tones) {
    constexpr float kHalf = 0.70710678f;
    for (int k = 0; k < kBins; ++k) {
        const float a = amplitude[static_cast<size_t>(k)] * kHalf;
        float re = a * g.next(), im = a * g.next();
        if (const float t = tones ? (*tones)[static_cast<size_t>(k)] : 0.0f; t > 0) {
            const double phase = static_cast<double>(splitmix(g.x) >> 11) * (kTwoPi / 9007199254740992.0);
            re += t * static_cast<float>(std::cos(phase));
            im += t * static_cast<float>(std::sin(phase));
        }
        s.spectrum[k][0] = re;
        s.spectrum[k][1] = im;
    }
    // The 0-Hz bin of real samples is real: its whole power on the real part.
    s.spectrum[0][0] *= 1.41421356f;
    s.spectrum[0][1] = s.spectrum[kBins - 1][1] = 0;
    fftwf_execute(s.plan);
}

// Makes the next block from the chain's spectrum: the plain part, plus each carrier with echoes
// through its delay line.
void synthesize(source_state& s, const chain& c) {
    ensure_plan(s);
    const uint32_t seed = rf_scene_get()->seed;
    const uint64_t block_key = (static_cast<uint64_t>(seed) << 32) ^ (s.blocks * 0xD1B54A32D192ED03ull);
    gaussian_stream plain{block_key};
    inverse_block(s, plain, s.noise_amplitude, &s.tone_amplitude);
    std::array<float, kBlock> sum{};
    std::copy_n(s.samples, kBlock, sum.begin());
    for (size_t p = 0; p < s.echoed.size(); ++p) {
        echoed_part& part = s.echoed[p];
        gaussian_stream own{block_key ^ ((p + 1) * 0xA24BAED4963EE407ull)};
        std::array<float, kBlock> signal{};
        continued_block(s, own, part, signal.data());
        const size_t size = part.memory.size();
        for (int n = 0; n < kBlock; ++n) {
            const float x = signal[static_cast<size_t>(n)];
            float y = part.direct * x;
            for (const auto& [delay, gain] : part.taps)
                y += gain * part.memory[(part.at + size - delay) % size];
            part.memory[part.at] = x;
            part.at = (part.at + 1) % size;
            sum[static_cast<size_t>(n)] += y;
        }
    }
    const float dc = c.satellite ? static_cast<float>(c.dc) : 0.0f;
    for (int n = 0; n < kBlock; ++n) {
        const float v = std::nearbyint(sum[static_cast<size_t>(n)] + dc);
        s.block[static_cast<size_t>(n)] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
    ++s.blocks;
}

void next_block(source_state& s) {
    if (s.scene_generation != rf_scene_generation()) {
        s.scene_generation = rf_scene_generation();
        s.blocks = 0;
        s.key_valid = false;
    }
    chain_state key;
    chain c = read_chain(&key, g_words.band_path == 0);
    if (!s.key_valid || !(key == s.key)) {
        spectrum_of(c, s.noise_amplitude, s.tone_amplitude, s.echoed);
        s.key = key;
        s.key_valid = true;
        s.last = c;
    }
    synthesize(s, c);
    s.block_at = 0;
}

}  // namespace

void adc_source_command(uint32_t word) {
    const int value = static_cast<int>(word & 0xFFFFFF);
    switch (word >> 24) {
        case FPGA_CMD_BAND:
            g_words.band_path = value;
            break;
        case FPGA_CMD_ATTENUATOR:
            g_words.attenuator = value;
            break;
        case FPGA_CMD_FILTER:
            g_words.filter = value;
            break;
        case FPGA_CMD_GAIN1:
        case FPGA_CMD_GAIN2: {
            const int which = (word >> 24) == FPGA_CMD_GAIN1 ? 0 : 1;
            g_words.gain_value[which] = (value >> 4) & 0x0F;
            g_words.gain_on[which] = value & 1;
            break;
        }
        case FPGA_CMD_ADC:
            g_words.capture = value & 0xFF;
            break;
        default:
            break;
    }
}

void adc_source_fill(int16_t* samples, size_t count) {
    source_state& s = state();
    std::lock_guard guard(s.lock);
    // Copied a run at a time: the capture reads tens of thousands of samples per pass.
    while (count > 0) {
        const int16_t* from;
        size_t available;
        if (!s.replay.empty()) {
            if (s.replay_at >= s.replay.size()) s.replay_at = 0;
            from = s.replay.data() + s.replay_at;
            available = s.replay.size() - s.replay_at;
        } else {
            if (s.block_at >= kBlock) next_block(s);
            from = s.block.data() + s.block_at;
            available = kBlock - s.block_at;
        }
        const size_t run = std::min(available, count);
        std::copy_n(from, run, samples);
        (s.replay.empty() ? s.block_at : s.replay_at) += run;
        samples += run;
        count -= run;
    }
}

void adc_source_replay(const std::vector<int16_t>& samples) {
    source_state& s = state();
    std::lock_guard guard(s.lock);
    s.replay = samples;
    s.replay_at = 0;
}

void adc_source_reset() {
    source_state& s = state();
    std::lock_guard guard(s.lock);
    g_words.reset();
    s.replay.clear();
    s.replay_at = 0;
    s.blocks = 0;
    s.block_at = kBlock;
    s.key_valid = false;
    s.scene_generation = ~0ull;
}

void adc_source_attach_tuners(std::shared_ptr<bench_ter_tuner> terrestrial,
                              std::shared_ptr<bench_stv6110> satellite) {
    std::lock_guard guard(models().lock);
    models().terrestrial = std::move(terrestrial);
    models().satellite = std::move(satellite);
}

void adc_source_attach_demodulator(std::shared_ptr<bench_si2183> demodulator) {
    std::lock_guard guard(models().lock);
    models().demodulator = std::move(demodulator);
}

double adc_source_path_gain_db() {
    return read_chain(nullptr, g_words.band_path == 0).gain_db;
}

int adc_source_agc_word(bool satellite, bool curve_a) {
    const chain c = read_chain(nullptr, satellite, false);
    if (!c.lo_hz) return -1;
    return settled_agc_word(satellite, curve_a, c.in_band_db + c.before_stage_db);
}

// "adc_replay DEVICE_PATH": the samples of a file under the root (16-bit little-endian) are served,
// cycled, in place of the scene's; "adc_replay off" returns to the scene.
BENCH_CONTROL(adc_replay) {
    if (args.size() != 1 || (args[0] != "off" && (args[0].empty() || args[0][0] != '/'))) {
        *reply = "usage: adc_replay DEVICE_PATH|off";
        return 1;
    }
    if (args[0] == "off") {
        adc_source_replay({});
        return 0;
    }
    FILE* f = fopen(plat_path(args[0]).c_str(), "rb");
    if (!f) {
        *reply = "cannot read " + args[0];
        return 1;
    }
    std::vector<int16_t> samples(1 << 20);
    samples.resize(fread(samples.data(), 2, samples.size(), f));
    fclose(f);
    if (samples.empty()) {
        *reply = "no samples in " + args[0];
        return 1;
    }
    adc_source_replay(samples);
    *reply = std::to_string(samples.size()) + " samples";
    return 0;
}
