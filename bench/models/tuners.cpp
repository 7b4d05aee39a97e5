#include "bench/models/tuners.h"

#include <algorithm>
#include <cmath>

#include "bench/models/adc_source.h"
#include "bench/models/rf_scene.h"
#include "bench/models/si2183.h"
#include "platform/board_i2c.h"

namespace {

constexpr int RF_BUS = 2;

// Registers the chip itself drives: writes to them are ignored.
bool ter_read_only(int reg) {
    switch (reg) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 5:
        case 7:
        case 8:
        case 44:
        case 45:
        case 46:
        case 65:
        case 66:
        case 67:
        case 68:
        case 70:
            return true;
        default:
            return false;
    }
}

// What the RF detector sees: the tuned 8 MHz channel and one channel either side.
constexpr int32_t kRfDetectorBandwidthHz = 24000000;

constexpr int64_t ter_dividers[9] = {8, 12, 16, 24, 32, 48, 64, 96, 128};

// The model's own idea of the tuner's gain in half dB by code: a flat 70 dB, less the steps of each
// stage (about 2.9 dB a step for AGC1, AGC4 and AGC5, 0.116 dB for AGC2).
double model_gain_half_db(const int c[4]) {
    return 140 + (c[0] - 11) * 5.8 + (c[1] - 141) * 0.2316 + (c[2] - 4) * 5.81 + (c[3] - 7) * 5.93;
}

}  // namespace

// ---- terrestrial tuner ------------------------------------------------------------------------------

void bench_ter_tuner::reset() {
    std::lock_guard guard(state_lock_);
    regs_.fill(0);
    regs_[0] = 0x0E;  // identity 3658 = 0x0E4A
    regs_[1] = 0x4A;
    regs_[2] = 0x10;  // revision 1.0
    regs_[3] = 25;    // temperature
    regs_[5] = 0x40;  // identity bit
    regs_[65] = 3 << 1;
    regs_[70] = 5;  // calibration code
    wake_failures_ = 0;
    calibration_stuck_ = pll_stuck_ = false;
    if_hz_ = -1;
    lo_hz_ = 0;
    detector_ = -1;
    std::fill(std::begin(auto_codes_), std::end(auto_codes_), -1);
    calibrations_.fill(0);
}

bool bench_ter_tuner::write(const uint8_t* bytes, size_t count) {
    if (!bench_si2183_passthrough_open()) return false;
    if (count > 1 && bytes[0] == 77) {
        std::lock_guard guard(state_lock_);
        if (wake_failures_ > 0) {
            --wake_failures_;
            return false;
        }
    }
    return bench_i2c_register_device::write(bytes, count);
}

int bench_ter_tuner::read(uint8_t* buffer, size_t count) {
    if (!bench_si2183_passthrough_open()) return -1;
    return bench_i2c_register_device::read(buffer, count);
}

int bench_ter_tuner::write_read(const uint8_t* bytes, size_t count, uint8_t* buffer, size_t read_count) {
    if (!bench_si2183_passthrough_open()) return -2;
    return bench_i2c_device::write_read(bytes, count, buffer, read_count);
}

void bench_ter_tuner::gain_codes(int codes[4]) {
    // The stages hold their written codes while the first two stages' manual bits (15.4, 18.2) are
    // set: the manual sequence sets them and the automatic one clears them, while bit 18.6 only
    // frames a change of the gains, so that a tuning (which clears 18.6) keeps manual gains for the
    // sweep steps that follow it.
    const bool held = (regs_[15] & 0x10) != 0 || (regs_[18] & 0x04) != 0;
    const bool manual[4] = {held, held, held, held};
    const int written[4] = {regs_[15] & 0x0F, regs_[17], (regs_[21] >> 1) & 7, regs_[23] & 7};
    // Automatic: the stages back off, the coarse ones first, to hold the detector near 200.
    const double level = rf_detector_level();
    double reduction = std::max(0.0, 2 * level - 60);
    auto back_off = [&](int max_code, double step) {
        int steps = std::min(max_code, static_cast<int>(reduction / step));
        reduction -= steps * step;
        return max_code - steps;
    };
    codes[3] = back_off(7, 5.93);
    codes[2] = back_off(4, 5.81);
    codes[0] = back_off(11, 5.8);
    codes[1] = 141 - std::min(141, static_cast<int>(std::lround(reduction / 0.2316)));
    for (int i = 0; i < 4; ++i) {
        if (auto_codes_[i] >= 0) codes[i] = auto_codes_[i];
        if (manual[i]) codes[i] = written[i];
    }
}

uint8_t bench_ter_tuner::read_register(uint8_t reg, size_t offset) {
    const size_t r = reg + offset;
    if (r >= regs_.size()) return 0;
    int codes[4];
    switch (r) {
        case 7: {
            ++detector_reads_;
            if (detector_ >= 0) return static_cast<uint8_t>(detector_);
            gain_codes(codes);
            const double level = rf_detector_level();
            return static_cast<uint8_t>(
                std::clamp(std::lround(2 * level + model_gain_half_db(codes)), 0L, 255L));
        }
        case 44:
            gain_codes(codes);
            return static_cast<uint8_t>(codes[0] & 0x0F);
        case 45:
            gain_codes(codes);
            return static_cast<uint8_t>(codes[1]);
        case 46:
            gain_codes(codes);
            return static_cast<uint8_t>((codes[2] & 7) | (codes[3] & 7) << 3);
        case 66:
        case 67:
        case 68: {
            // A VCO count per core (cores 0 to 2 run fastest to slowest).
            const uint32_t count = 0x12000 - 0x1800 * (regs_[62] & 3);
            return static_cast<uint8_t>(count >> (8 * (68 - r)));
        }
        default:
            return regs_[r];
    }
}

void bench_ter_tuner::write_register(uint8_t reg, size_t offset, uint8_t value) {
    const size_t r = reg + offset;
    if (r < regs_.size() && !ter_read_only(static_cast<int>(r))) regs_[r] = value;
}

void bench_ter_tuner::write_done(uint8_t reg, size_t count) {
    auto covers = [&](int r) { return reg <= r && r < reg + static_cast<int>(count); };
    if (covers(33) && (regs_[33] & 1)) {
        ++calibrations_[regs_[32] & 31];
        if (calibration_stuck_)
            regs_[8] &= 0x7F;
        else
            regs_[8] |= 0x80;
    }
    if (covers(56) && (regs_[56] & 1)) synthesizer_written();
}

void bench_ter_tuner::synthesizer_written() {
    // VCO / 32 MHz = n + 128 + 2 f / 2^23, with f the 23-bit fraction (its low byte is not sent).
    const double fraction = static_cast<double>((regs_[54] & 0x7F) << 16 | regs_[55] << 8) / (1 << 23);
    const double vco_khz = (regs_[53] + 128 + 2 * fraction) * 32000;
    const int code = regs_[52] & 0x0F;
    const int index = code > 7 ? code - 4 : code;
    if (index < 0 || index > 8) return;
    const int64_t lo = std::llround(vco_khz * 1000 / static_cast<double>(ter_dividers[index]));
    if (pll_stuck_)
        regs_[5] &= 0xFE;
    else
        regs_[5] |= 0x01;
    // The power-on calibrations also pulse the synthesizer; only a plan in the tuning range counts.
    if (lo < 40000000 || lo > 1020000000) return;
    lo_hz_ = lo;
    rf_scene_set_tuned(rf_input::terrestrial, rf_hz());
}

double bench_ter_tuner::rf_detector_level() const {
    // The RF detector sits ahead of the channel filter: it sees the tuned channel and the channels
    // beside it, so that a strong neighbour backs the gain off before it overdrives the ADC.
    return rf_scene_level_at(rf_input::terrestrial, rf_hz(), kRfDetectorBandwidthHz);
}

int64_t bench_ter_tuner::rf_hz() const {
    if (!lo_hz_) return 0;
    return lo_hz_ - (if_hz_ >= 0 ? if_hz_ : int64_t{bench_si2183_if_input_khz()} * 1000);
}

void bench_ter_tuner::set_identity_bit(bool on) {
    std::lock_guard guard(state_lock_);
    regs_[5] = static_cast<uint8_t>(on ? regs_[5] | 0x40 : regs_[5] & ~0x40);
}
void bench_ter_tuner::set_revision(int high, int low) {
    std::lock_guard guard(state_lock_);
    regs_[2] = static_cast<uint8_t>((high & 15) << 4 | (low & 7));
}
void bench_ter_tuner::set_temperature(int celsius) {
    std::lock_guard guard(state_lock_);
    regs_[3] = static_cast<uint8_t>(celsius & 0x7F);
}
void bench_ter_tuner::fail_wakeups(int count) {
    std::lock_guard guard(state_lock_);
    wake_failures_ = count;
}
void bench_ter_tuner::set_calibration_stuck(bool on) {
    std::lock_guard guard(state_lock_);
    calibration_stuck_ = on;
    if (on) regs_[8] &= 0x7F;
}
void bench_ter_tuner::set_pll_stuck(bool on) {
    std::lock_guard guard(state_lock_);
    pll_stuck_ = on;
    if (on) regs_[5] &= 0xFE;
}
void bench_ter_tuner::set_if_hz(int64_t if_hz) {
    std::lock_guard guard(state_lock_);
    if_hz_ = if_hz;
    if (lo_hz_) rf_scene_set_tuned(rf_input::terrestrial, rf_hz());
}
void bench_ter_tuner::if_input_changed() {
    std::lock_guard guard(state_lock_);
    if (lo_hz_ && if_hz_ < 0) rf_scene_set_tuned(rf_input::terrestrial, rf_hz());
}
void bench_ter_tuner::set_detector(int value) {
    std::lock_guard guard(state_lock_);
    detector_ = value;
}
void bench_ter_tuner::set_auto_codes(int a1, int a2, int a4, int a5) {
    std::lock_guard guard(state_lock_);
    auto_codes_[0] = a1;
    auto_codes_[1] = a2;
    auto_codes_[2] = a4;
    auto_codes_[3] = a5;
}
uint8_t bench_ter_tuner::reg(int index) {
    std::lock_guard guard(state_lock_);
    return index >= 0 && index < static_cast<int>(regs_.size()) ? regs_[index] : 0;
}
int64_t bench_ter_tuner::lo_hz() {
    std::lock_guard guard(state_lock_);
    return lo_hz_;
}
int64_t bench_ter_tuner::tuned_rf_hz() {
    std::lock_guard guard(state_lock_);
    return rf_hz();
}
void bench_ter_tuner::gain_codes_now(int codes[4]) {
    std::lock_guard guard(state_lock_);
    gain_codes(codes);
}
int bench_ter_tuner::calibrations(int code) {
    std::lock_guard guard(state_lock_);
    return code >= 0 && code < 32 ? calibrations_[code] : 0;
}

// ---- STV6110 ----------------------------------------------------------------------------------------

void bench_stv6110::reset() {
    std::lock_guard guard(state_lock_);
    regs_ = {0x5F, 0x33, 0x30, 0xC7, 0x12, 0x06, 0x00, 0x00};
    calibration_reads_ = 1;
    vco_reads_left_ = filter_reads_left_ = 0;
    tuned_khz_ = 0;
    vco_calibrations_ = 0;
}

bool bench_stv6110::write(const uint8_t* bytes, size_t count) {
    if (!bench_si2183_passthrough_open()) return false;
    return bench_i2c_register_device::write(bytes, count);
}

int bench_stv6110::read(uint8_t* buffer, size_t count) {
    if (!bench_si2183_passthrough_open()) return -1;
    return bench_i2c_register_device::read(buffer, count);
}

int bench_stv6110::write_read(const uint8_t* bytes, size_t count, uint8_t* buffer, size_t read_count) {
    if (!bench_si2183_passthrough_open()) return -2;
    return bench_i2c_device::write_read(bytes, count, buffer, read_count);
}

uint8_t bench_stv6110::read_register(uint8_t reg, size_t offset) {
    const size_t r = reg + offset;
    if (r >= regs_.size()) return 0;
    if (r == 5) {
        // The start bits clear themselves after the calibration's reads; the VCO's end brings lock.
        if (vco_reads_left_ > 0 && --vco_reads_left_ == 0)
            regs_[5] = static_cast<uint8_t>((regs_[5] & ~0x04) | 0x01);
        if (filter_reads_left_ > 0 && --filter_reads_left_ == 0) regs_[5] &= static_cast<uint8_t>(~0x02);
    }
    return regs_[r];
}

void bench_stv6110::write_register(uint8_t reg, size_t offset, uint8_t value) {
    const size_t r = reg + offset;
    if (r >= regs_.size()) return;
    regs_[r] = value;
    if (r != 5) return;
    if (value & 0x04) {
        vco_reads_left_ = calibration_reads_;
        regs_[5] &= 0xFE;
    }
    if (value & 0x02) filter_reads_left_ = calibration_reads_;
}

void bench_stv6110::write_done(uint8_t reg, size_t count) {
    if (!(reg <= 5 && 5 < reg + count) || !(regs_[5] & 0x04)) return;
    ++vco_calibrations_;
    const int64_t n = regs_[2] | (regs_[3] & 0x0F) << 8;
    const int r = regs_[3] >> 6, div4 = (regs_[3] >> 4) & 1;
    tuned_khz_ = n * 16000 / (int64_t{1} << (r + 1 + div4 + 1));
    rf_scene_set_tuned(rf_input::satellite, tuned_khz_ * 1000);
}

void bench_stv6110::set_calibration_reads(int reads) {
    std::lock_guard guard(state_lock_);
    calibration_reads_ = reads;
}
uint8_t bench_stv6110::reg(int index) {
    std::lock_guard guard(state_lock_);
    return index >= 0 && index < 8 ? regs_[index] : 0;
}
int64_t bench_stv6110::tuned_khz() {
    std::lock_guard guard(state_lock_);
    return tuned_khz_;
}
int bench_stv6110::vco_calibrations() {
    std::lock_guard guard(state_lock_);
    return vco_calibrations_;
}

namespace {

// The terrestrial tuner of the board, for the demodulator's IF changes.
std::weak_ptr<bench_ter_tuner> g_terrestrial;

void terrestrial_if_changed() {
    if (auto tuner = g_terrestrial.lock()) tuner->if_input_changed();
}

}  // namespace

std::shared_ptr<bench_ter_tuner> bench_ter_tuner_get() {
    return bench_i2c_bus_get(RF_BUS)->device_as<bench_ter_tuner>(TER_TUNER_ADDRESS);
}
std::shared_ptr<bench_stv6110> bench_stv6110_get() {
    return bench_i2c_bus_get(RF_BUS)->device_as<bench_stv6110>(STV6110_ADDRESS);
}

BENCH_BOARD_PART(tuners) {
    auto terrestrial = std::make_shared<bench_ter_tuner>();
    auto satellite = std::make_shared<bench_stv6110>();
    bench_i2c_attach(RF_BUS, TER_TUNER_ADDRESS, terrestrial);
    bench_i2c_attach(RF_BUS, STV6110_ADDRESS, satellite);
    adc_source_attach_tuners(terrestrial, satellite);
    g_terrestrial = terrestrial;
    bench_si2183_set_if_listener(terrestrial_if_changed);
}
