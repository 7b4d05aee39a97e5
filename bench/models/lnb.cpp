// LNB supply model and the RF cable's DiSEqC decode.
#include "bench/models/lnb.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/models/fpga.h"
#include "bench/models/rf_scene.h"
#include "platform/fpga_device.h"
#include "platform/platform.h"
#include "platform/power_micro.h"

namespace {

// The potentiometer's wiper against the supply voltage (tenths of a volt), wiper falling.
struct wiper_point {
    uint8_t wiper;
    int tenths;
};
constexpr wiper_point kCurve[] = {{150, 93}, {145, 100}, {127, 110}, {105, 120}, {87, 130}, {78, 135},
                                  {73, 140}, {62, 150},  {52, 160},  {44, 170},  {37, 180}, {31, 190},
                                  {25, 200}, {21, 210},  {17, 220},  {13, 230},  {9, 240},  {6, 250}};

int tenths_of_wiper(uint8_t wiper) {
    if (wiper >= kCurve[0].wiper) return kCurve[0].tenths;
    for (size_t i = 1; i < std::size(kCurve); ++i) {
        const auto& hi = kCurve[i - 1];
        const auto& lo = kCurve[i];
        if (wiper >= lo.wiper)
            return lo.tenths + (hi.tenths - lo.tenths) * (wiper - lo.wiper) / (hi.wiper - lo.wiper);
    }
    return std::end(kCurve)[-1].tenths;
}

bool gpio_high(int line) {
    std::ifstream in(plat_path("/sys/class/gpio/gpio" + std::to_string(line) + "/value"));
    int value = 0;
    return (in >> value) && value != 0;
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char cell[4];
        snprintf(cell, sizeof cell, " %02X", bytes[i]);
        text += cell;
    }
    return text;
}

}  // namespace

void bench_lnb::reset() {
    std::lock_guard guard(lock_);
    wipers_.clear();
    ranges_.clear();
    range_on_ = false;
    last_range_ = 0;
    load_ma_ = 150;
    external_mv_ = 0;
    measured_mv_ = -1;
    short_ = short_passes_ = over_current_ = false;
    signature_ = true;
    tone_ = 0;
    port_ = -1;
    code_ = 0;
    bands_ = {};
}

bool bench_lnb::write(const uint8_t* bytes, size_t count) {
    if (count != 2) return false;
    std::lock_guard guard(lock_);
    wipers_.push_back(bytes[1]);
    publish_locked();
    return true;
}

int bench_lnb::read(uint8_t*, size_t) {
    return -1;
}

void bench_lnb::set_load_ma(int ma) {
    std::lock_guard guard(lock_);
    load_ma_ = ma;
}
void bench_lnb::set_short(bool on) {
    {
        std::lock_guard guard(lock_);
        short_ = on;
        short_passes_ = false;
        publish_locked();
    }
    if (auto fpga = bench_fpga_get()) fpga->set_status(on ? 2 : 0);
}
void bench_lnb::set_passing_short() {
    set_short(true);
    std::lock_guard guard(lock_);
    short_passes_ = true;
}
void bench_lnb::set_over_current(bool on) {
    std::lock_guard guard(lock_);
    over_current_ = on;
}
void bench_lnb::set_external_mv(int mv) {
    std::lock_guard guard(lock_);
    external_mv_ = mv;
    publish_locked();
}
void bench_lnb::set_measured_mv(int mv) {
    std::lock_guard guard(lock_);
    measured_mv_ = mv;
}
void bench_lnb::set_signature(bool good) {
    std::lock_guard guard(lock_);
    signature_ = good;
}

std::vector<uint8_t> bench_lnb::wipers() {
    std::lock_guard guard(lock_);
    return wipers_;
}
std::vector<uint8_t> bench_lnb::range_bytes() {
    std::lock_guard guard(lock_);
    return ranges_;
}
int bench_lnb::output_mv() {
    std::lock_guard guard(lock_);
    return output_mv_locked();
}
int bench_lnb::tone() {
    std::lock_guard guard(lock_);
    return tone_;
}
int bench_lnb::committed_port() {
    std::lock_guard guard(lock_);
    return port_;
}
int bench_lnb::committed_code() {
    std::lock_guard guard(lock_);
    return code_;
}
bench_scr_band bench_lnb::scr_band(int band) {
    std::lock_guard guard(lock_);
    return band >= 0 && band < 32 ? bands_[static_cast<size_t>(band)] : bench_scr_band{};
}

// Tells the RF scene the voltage on the cable, which decides what the LNB delivers.
void bench_lnb::publish_locked() {
    rf_scene_set_lnb_supply(output_mv_locked() / 100);
}

void bench_lnb::publish() {
    std::lock_guard guard(lock_);
    publish_locked();
}

// The supply is on when the microcontroller was given a range and the FPGA enable, the output and
// the power line are all on.
int bench_lnb::output_mv_locked() {
    auto fpga = bench_fpga_get();
    const bool on = range_on_ && fpga && fpga->last_value(FPGA_CMD_LNB_ENABLE) == 1 &&
                    fpga->last_value(FPGA_CMD_LNB_OUTPUT) == 1 && gpio_high(164) && !wipers_.empty();
    if (!on) return external_mv_;
    if (short_) return 0;
    // The lowest range is regulated to 5.0 V by the microcontroller, whatever the wiper.
    if (last_range_ == SH16_LNB_RANGE_5V) return 5000;
    return tenths_of_wiper(wipers_.back()) * 100;
}

bool bench_lnb::sh16_command(uint8_t command, std::vector<uint8_t>* reply) {
    std::lock_guard guard(lock_);
    auto value = [&](int v) {
        *reply = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v),
                  signature_ ? SH16_SIGNATURE_HI : uint8_t(0), signature_ ? SH16_SIGNATURE_LO : uint8_t(0)};
    };
    if (command >= SH16_LNB_RANGE_5V && command <= SH16_LNB_RANGE_HIGH) {
        ranges_.push_back(command);
        last_range_ = command;
        reply->clear();
        return true;
    }
    if (command == SH16_LNB_SUPPLY_ON || command == SH16_LNB_SUPPLY_OFF) {
        ranges_.push_back(command);
        range_on_ = command == SH16_LNB_SUPPLY_ON;
        if (!range_on_ && short_passes_) {
            short_ = short_passes_ = false;
            if (auto fpga = bench_fpga_get()) fpga->set_status(0);
        }
        publish_locked();
        reply->clear();
        return true;
    }
    if (command == SH16_LNB_CURRENT) {
        const int mv = output_mv_locked();
        value(short_ ? 0 : (mv > 0 && range_on_ ? load_ma_ : 0));
        return true;
    }
    if (command == SH16_LNB_VOLTAGE) {
        const int mv = output_mv_locked();
        value(measured_mv_ >= 0 && mv > 0 ? measured_mv_ : mv);
        return true;
    }
    return false;
}

uint8_t bench_lnb::sh16_flags() {
    std::lock_guard guard(lock_);
    return over_current_ ? SH16_OVER_CURRENT_BIT : 0x00;
}

void bench_lnb::diseqc_command(const uint8_t* bytes, size_t count) {
    if (count < 8) return;
    std::lock_guard guard(lock_);
    const uint8_t flags = bytes[1];
    const int length = flags >> 5;
    tone_ = (flags >> 1) & 1;
    const int mv = output_mv_locked();
    bench_log("rfcable.log", "diseqc " + std::to_string(mv) + " tone=" + std::to_string(tone_) +
                                 hex_bytes(bytes + 2, static_cast<size_t>(length)));
    if (length > 0) decode(bytes + 2, length, mv);
}

// The switches on the cable act on what they understand, and only with enough supply: a committed
// switch from 11.5 V, a single-cable multiswitch during its 18 V command window.
void bench_lnb::decode(const uint8_t* m, int length, int mv) {
    if (length == 4 && m[0] == 0xE0 && m[2] == 0x38 && mv >= 11500) {
        port_ = (m[3] >> 2) & 3;
        code_ = m[3] & 3;
        return;
    }
    if (mv < 18000) return;
    bench_scr_band b;
    int band = -1;
    if (length == 5 && m[0] == 0xE0 && m[2] == 0x5A) {
        band = m[3] >> 5;
        const int word = (m[3] & 3) << 8 | m[4];
        b = {word != 0 || (m[3] & 0x1C) != 0, 0, (word + 350) * 4, (m[3] >> 2) & 3, (m[3] >> 4) & 1};
    } else if (length == 4 && m[0] == 0x70) {
        band = m[1] >> 3;
        const int word = (m[1] & 7) << 8 | m[2];
        b = {m[3] != 0, 1, word + 100, m[3] & 3, (m[3] >> 2) & 3};
    } else if (length == 3 && (m[0] == 0xC1 || m[0] == 0xC3)) {
        band = (m[1] >> 3) - 1;
        const int high = (m[1] >> 1) & 1, pol = (m[1] >> 2) & 1;
        const int d = (m[1] & 1) << 9 | m[2] << 1;
        b = {m[0] == 0xC1, 2, d + (high ? 1124 : 950), pol << 1 | high, 0};
    }
    if (band < 0 || band >= 32) return;
    bands_[static_cast<size_t>(band)] = b;
    // The switch puts the transponder of a switched-on band onto the cable at the band's frequency:
    // the RF scene learns which transponder (its IF plus the LO of the bank's band) and where.
    rf_lnb_inputs inputs = rf_scene_lnb_inputs();
    if (b.on) {
        const auto scene = rf_scene_get();
        // An EN50494 word carries the transponder's IF plus the band's own frequency.
        int if_mhz = b.if_mhz;
        if (b.standard == 0 && band < static_cast<int>(scene->scr.user_bands_mhz.size()))
            if_mhz -= scene->scr.user_bands_mhz[static_cast<size_t>(band)];
        inputs.scr_user_band = band;
        inputs.scr_transponder_hz =
            int64_t{if_mhz} * 1000000 + ((b.bank & 1) ? scene->lnb.lo_high_hz : scene->lnb.lo_low_hz);
    } else if (inputs.scr_user_band == band) {
        inputs.scr_user_band = -1;
    }
    rf_scene_set_lnb_inputs(inputs);
}

namespace {
// The model of the attached root, reached without the bus: the hooks run inside a bus transfer,
// which holds the bus.
std::mutex g_model_lock;
std::weak_ptr<bench_lnb> g_model;
}  // namespace

std::shared_ptr<bench_lnb> bench_lnb_get() {
    std::lock_guard guard(g_model_lock);
    return g_model.lock();
}

bool bench_lnb_sh16_command(uint8_t command, std::vector<uint8_t>* reply) {
    auto lnb = bench_lnb_get();
    return lnb && lnb->sh16_command(command, reply);
}

uint8_t bench_lnb_sh16_flags() {
    auto lnb = bench_lnb_get();
    return lnb ? lnb->sh16_flags() : 0;
}

void bench_lnb_publish() {
    if (auto lnb = bench_lnb_get()) lnb->publish();
}

void bench_lnb_diseqc(const uint8_t* bytes, size_t count) {
    if (auto lnb = bench_lnb_get()) lnb->diseqc_command(bytes, count);
}

BENCH_BOARD_PART(lnb) {
    auto model = std::make_shared<bench_lnb>();
    {
        std::lock_guard guard(g_model_lock);
        g_model = model;
    }
    bench_i2c_attach(1, LNB_POT_ADDRESS, model);
}
