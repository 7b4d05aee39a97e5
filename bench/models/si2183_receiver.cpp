// The demodulator model's receiver: the scene's carriers turned into the chip's replies.
#include "bench/models/si2183_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/models/adc_source.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"
#include "platform/si2183_commands.h"

namespace {

// Property words the receiver reads.
constexpr uint16_t DD_MODE = Si2183_DD_MODE_PROP, SCAN_FMIN = Si2183_SCAN_FMIN_PROP,
                   SCAN_FMAX = Si2183_SCAN_FMAX_PROP, SCAN_SR_MIN = Si2183_SCAN_SYMB_RATE_MIN_PROP,
                   SCAN_SR_MAX = Si2183_SCAN_SYMB_RATE_MAX_PROP;

uint16_t prop(const bench_si2183_receiver::property_map& p, uint16_t code) {
    auto it = p.find(code);
    return it == p.end() ? 0 : it->second;
}
int mode_modulation(const bench_si2183_receiver::property_map& p) {
    return (prop(p, DD_MODE) >> 4) & 0xF;
}
int mode_auto_detect(const bench_si2183_receiver::property_map& p) {
    return (prop(p, DD_MODE) >> 9) & 0x7;
}
int mode_bw(const bench_si2183_receiver::property_map& p) {
    return prop(p, DD_MODE) & 0xF;
}

// The DD_MODE modulation code of a scene standard.
int chip_modulation(rf_standard s) {
    switch (s) {
        case rf_standard::mcns:
            return 1;
        case rf_standard::dvbt:
            return 2;
        case rf_standard::dvbc:
            return 3;
        case rf_standard::isdbt:
            return 4;
        case rf_standard::dvbt2:
            return 7;
        case rf_standard::dvbs:
            return 8;
        case rf_standard::dvbs2:
            return 9;
        case rf_standard::dss:
            return 10;
        default:
            return 0;
    }
}

// Whether DD_MODE lets the chip lock a standard.
bool mode_allows(const bench_si2183_receiver::property_map& p, rf_standard s) {
    const int m = mode_modulation(p), code = chip_modulation(s);
    if (code == 0) return false;
    if (m != 15) return m == code;
    switch (mode_auto_detect(p)) {
        case 1:
            return code == 2 || code == 7;
        case 2:
            return code == 8 || code == 9;
        case 3:
            return code == 8 || code == 9 || code == 10;
        default:
            return false;
    }
}

// The modulation DD_STATUS reports while nothing is locked: the one DD_MODE sets, or under auto-detect
// the standard the chip starts its search with. The chip always runs one of its demodulators, so it
// never reports "auto": the status read takes the path's AGC level by this code, and an empty input
// must still give the AGC word of the path the chip listens on.
int searching_modulation(const bench_si2183_receiver::property_map& p) {
    const int m = mode_modulation(p);
    if (m != Si2183_DD_MODE_AUTO_DETECT) return m;
    switch (mode_auto_detect(p)) {
        case Si2183_DD_AUTO_DETECT_T_T2:
            return Si2183_DD_MODE_DVBT;
        case Si2183_DD_AUTO_DETECT_S_S2:
        case Si2183_DD_AUTO_DETECT_S_S2_DSS:
            return Si2183_DD_MODE_DVBS;
        default:
            return m;
    }
}

struct name_code {
    const char* name;
    uint8_t code;
};
uint8_t code_of(const name_code* table, size_t n, const std::string& name, uint8_t fallback) {
    for (size_t i = 0; i < n; ++i)
        if (name == table[i].name) return table[i].code;
    return fallback;
}
#define CODE_OF(table, name, fallback) code_of(table, sizeof(table) / sizeof(table[0]), name, fallback)

const name_code kConstellations[] = {{"QPSK", 3},    {"8PSK", 14},   {"16QAM", 7},
                                     {"32QAM", 8},   {"64QAM", 9},   {"128QAM", 10},
                                     {"256QAM", 11}, {"16APSK", 20}, {"32APSK", 21}};
const name_code kCodeRates[] = {{"1/2", 1}, {"2/3", 2},  {"3/4", 3},  {"4/5", 4},  {"5/6", 5},  {"7/8", 7},
                                {"8/9", 8}, {"9/10", 9}, {"1/3", 10}, {"1/4", 11}, {"2/5", 12}, {"3/5", 13}};
// The chip's FFT codes 10 to 15 are the sizes 1K to 32K (the front end maps them to 0 to 5).
const name_code kFfts[] = {{"1K", 10}, {"2K", 11}, {"4K", 12}, {"8K", 13}, {"16K", 14}, {"32K", 15}};
const name_code kGuards[] = {{"1/32", 1},  {"1/16", 2},   {"1/8", 3},   {"1/4", 4},
                             {"1/128", 5}, {"19/128", 6}, {"19/256", 7}};
const name_code kHierarchies[] = {{"none", 1}, {"1", 2}, {"2", 3}, {"4", 5}};
const name_code kRollOffs[] = {{"0.35", 0}, {"0.25", 1}, {"0.20", 2}, {"0.15", 4}, {"0.10", 5}, {"0.05", 6}};
const name_code kT2Versions[] = {{"1.1.1", 0}, {"1.2.1", 1}, {"1.3.1", 2}};

// The C/N a constellation needs for a lock.
double lock_threshold_db(const std::string& constellation) {
    const name_code kNeeds[] = {{"QPSK", 4},   {"8PSK", 7},   {"16APSK", 10}, {"32APSK", 13}, {"16QAM", 11},
                                {"32QAM", 14}, {"64QAM", 17}, {"128QAM", 20}, {"256QAM", 23}};
    return CODE_OF(kNeeds, constellation, 10);
}

// The C/N (dB) a DVB-T or DVB-T2 carrier needs for a quasi error-free reception in a Gaussian
// channel, by constellation and code rate, as the standards' performance tables give it (DVB-T after
// its inner code and Reed-Solomon, DVB-T2 after LDPC and BCH); 0 when they name no such carrier.
struct ofdm_need {
    const char* constellation;
    const char* code_rate;
    double cn_db;
};
constexpr ofdm_need kDvbtNeeds[] = {{"QPSK", "1/2", 3.1},   {"QPSK", "2/3", 4.9},   {"QPSK", "3/4", 5.9},
                                    {"QPSK", "5/6", 6.9},   {"QPSK", "7/8", 7.7},   {"16QAM", "1/2", 8.8},
                                    {"16QAM", "2/3", 11.1}, {"16QAM", "3/4", 12.5}, {"16QAM", "5/6", 13.5},
                                    {"16QAM", "7/8", 13.9}, {"64QAM", "1/2", 14.4}, {"64QAM", "2/3", 16.5},
                                    {"64QAM", "3/4", 18.0}, {"64QAM", "5/6", 19.3}, {"64QAM", "7/8", 20.1}};
constexpr ofdm_need kDvbt2Needs[] = {
    {"QPSK", "1/2", 1.0},    {"QPSK", "3/5", 2.2},    {"QPSK", "2/3", 3.1},    {"QPSK", "3/4", 4.1},
    {"QPSK", "4/5", 4.7},    {"QPSK", "5/6", 5.2},    {"16QAM", "1/2", 6.2},   {"16QAM", "3/5", 7.6},
    {"16QAM", "2/3", 8.9},   {"16QAM", "3/4", 10.0},  {"16QAM", "4/5", 10.8},  {"16QAM", "5/6", 11.3},
    {"64QAM", "1/2", 9.9},   {"64QAM", "3/5", 11.5},  {"64QAM", "2/3", 13.1},  {"64QAM", "3/4", 14.6},
    {"64QAM", "4/5", 15.5},  {"64QAM", "5/6", 16.1},  {"256QAM", "1/2", 12.9}, {"256QAM", "3/5", 14.8},
    {"256QAM", "2/3", 17.1}, {"256QAM", "3/4", 19.2}, {"256QAM", "4/5", 20.4}, {"256QAM", "5/6", 21.2}};

double ofdm_need_db(const rf_carrier& c) {
    auto look_up = [&](const auto& table) {
        for (const ofdm_need& n : table)
            if (c.constellation == n.constellation && c.code_rate == n.code_rate) return n.cn_db;
        return 0.0;
    };
    if (c.standard == rf_standard::dvbt) return look_up(kDvbtNeeds);
    if (c.standard == rf_standard::dvbt2) return look_up(kDvbt2Needs);
    return 0;
}

// The C/N a carrier needs for a lock: a DVB-T or DVB-T2 carrier's by its constellation and code
// rate (a low code rate carries a weak multiplex far under its constellation's figure), any other's
// by its constellation.
double lock_threshold_db(const rf_carrier& c) {
    if (const double need = ofdm_need_db(c); need > 0) return need;
    return lock_threshold_db(c.constellation);
}

// An error ratio as the chip's counter reply. CBER: value = mantissa / 10 x 10^-exponent (exponent
// 1-15); BER, PER and FER carry the exponent less one (value = mantissa / 10 x 10^-(exponent + 1)),
// so that they reach down a decade further and top out at 9.9E-2.
void put_ratio(double value, bool exponent_less_one, uint8_t* exponent, uint8_t* mantissa) {
    const int lowest = exponent_less_one ? 2 : 1;
    if (value <= 0 || value < 1e-15) {
        *exponent = static_cast<uint8_t>(15 - (exponent_less_one ? 1 : 0)), *mantissa = 0;
        return;
    }
    int e = 1;
    double m = value * 100.0;  // mantissa/10 x 10^-1
    while ((m < 10.0 || e < lowest) && e < 15) m *= 10.0, ++e;
    *exponent = static_cast<uint8_t>(e - (exponent_less_one ? 1 : 0));
    *mantissa = static_cast<uint8_t>(std::clamp(std::lround(m), 10L, 99L));
}

// The ratios of a carrier: the scene's, or a waterfall below the lock threshold's margin.
struct ratios {
    double cber, ber, per;
};
ratios ratios_of(const rf_carrier& c) {
    const double margin = c.cn_db - lock_threshold_db(c);
    ratios r{};
    r.cber = c.cber >= 0 ? c.cber : std::clamp(std::pow(10.0, -(2.0 + margin * 0.3)), 1e-9, 0.1);
    r.ber = c.ber >= 0 ? c.ber : std::clamp(std::pow(10.0, -(3.0 + margin * 0.6)), 1e-12, 0.05);
    r.per = c.per >= 0 ? c.per : std::clamp(r.ber * 100.0, 1e-12, 1.0);
    return r;
}

void put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Bytes 1-7 of every standard's status reply: interrupts, locks, CNR, AFC, timing offset. The chip
// estimates its C/N from the spread of the equalised constellation: that is the carrier's MER.
void put_common(uint8_t* r, bool locked, const rf_carrier& c, int afc) {
    r[0] = locked ? 0x06 : 0;
    r[1] = locked ? 0x06 : 0;
    r[2] = static_cast<uint8_t>(std::clamp(std::lround(c.mer_db * 4), 0L, 255L));
    put16(r + 3, afc);
    put16(r + 5, 0);
}

// ---- constellations ---------------------------------------------------------------------------

// The points of a constellation in the signed-byte units of the meter's ring, and their mean power.
struct iq_lattice {
    std::vector<std::pair<int, int>> points;
    double power = 0;
};

iq_lattice square_lattice(std::initializer_list<int> levels, int corners_cut = 0) {
    iq_lattice l;
    const std::vector<int> v(levels);
    const int n = static_cast<int>(v.size());
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b) {
            // Cross constellations leave out corners_cut x corners_cut points at each corner.
            const bool edge_a = a < corners_cut || a >= n - corners_cut;
            const bool edge_b = b < corners_cut || b >= n - corners_cut;
            if (edge_a && edge_b) continue;
            l.points.push_back({v[static_cast<size_t>(a)], v[static_cast<size_t>(b)]});
        }
    return l;
}

iq_lattice ring_lattice(std::initializer_list<std::pair<int, double>> rings) {
    iq_lattice l;
    for (auto [count, radius] : rings)
        for (int k = 0; k < count; ++k) {
            const double angle = 6.283185307179586 * (k + 0.5) / count;
            l.points.push_back({static_cast<int>(std::lround(radius * std::cos(angle))),
                                static_cast<int>(std::lround(radius * std::sin(angle)))});
        }
    return l;
}

iq_lattice with_power(iq_lattice l) {
    double sum = 0;
    for (auto [i, q] : l.points) sum += static_cast<double>(i) * i + static_cast<double>(q) * q;
    l.power = sum / static_cast<double>(l.points.size());
    return l;
}

// The chip's lattice of each constellation (the square ones on the meter's ideal coordinates).
const iq_lattice& iq_lattice_of(const std::string& constellation) {
    static const std::map<std::string, iq_lattice> kLattices = {
        {"QPSK", with_power(square_lattice({-42, 44}))},
        {"16QAM", with_power(square_lattice({-76, -25, 27, 78}))},
        {"64QAM", with_power(square_lattice({-100, -70, -42, -13, 15, 44, 72, 101}))},
        {"256QAM", with_power(square_lattice(
                       {-112, -97, -82, -67, -52, -37, -22, -7, 9, 24, 39, 54, 69, 84, 99, 114}))},
        {"32QAM", with_power(square_lattice({-85, -51, -17, 17, 51, 85}, 1))},
        {"128QAM", with_power(square_lattice({-94, -77, -60, -43, -26, -9, 9, 26, 43, 60, 77, 94}, 2))},
        {"8PSK", with_power(ring_lattice({{8, 90.0}}))},
        {"16APSK", with_power(ring_lattice({{4, 40.0}, {12, 95.0}}))},
        {"32APSK", with_power(ring_lattice({{4, 30.0}, {12, 65.0}, {16, 100.0}}))},
    };
    auto it = kLattices.find(constellation);
    return it != kLattices.end() ? it->second : kLattices.at("QPSK");
}

uint64_t iq_uniform(uint64_t& x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Two independent standard normal values (Box-Muller).
void iq_gaussian_pair(uint64_t& x, double* a, double* b) {
    const double u1 = (static_cast<double>(iq_uniform(x) >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(iq_uniform(x) >> 11) / 9007199254740992.0;
    const double r = std::sqrt(-2.0 * std::log(u1));
    *a = r * std::cos(6.283185307179586 * u2);
    *b = r * std::sin(6.283185307179586 * u2);
}

}  // namespace

void bench_si2183_receiver::reset() {
    *this = bench_si2183_receiver{};
}

uint64_t bench_si2183_receiver::now_us() const {
    return plat_monotonic_us();
}

rf_input bench_si2183_receiver::input_of(const property_map& props) const {
    const int m = mode_modulation(props);
    if (m == 8 || m == 9 || m == 10 || (m == 15 && mode_auto_detect(props) >= 2)) return rf_input::satellite;
    return rf_input::terrestrial;
}

// Where the chip listens: the tuner's frequency when a tuner model said, else the frequency the scan
// engine was given, else the middle of the scan limits (in units of 65536 Hz).
int64_t bench_si2183_receiver::receiver_hz(const property_map& props) const {
    if (int64_t tuned = rf_scene_tuned(input_of(props))) return tuned;
    if (tuned_hz_) return tuned_hz_;
    const int64_t lo = prop(props, SCAN_FMIN), hi = prop(props, SCAN_FMAX);
    return ((lo + hi) * 65536 + 65536) / 2;
}

bench_si2183_receiver::locked bench_si2183_receiver::find(const property_map& props, int64_t hz,
                                                          int64_t tolerance) const {
    locked out;
    for (const auto& s : rf_scene_carriers_at(input_of(props), hz, tolerance)) {
        if (std::llabs(s.input_hz - hz) > tolerance || !mode_allows(props, s.carrier.standard)) continue;
        if (out.present && std::llabs(s.input_hz - hz) >= std::llabs(out.seen.input_hz - hz)) continue;
        out.present = true;
        out.seen = s;
    }
    return out;
}

int bench_si2183_receiver::decision(const property_map& props, locked* out) const {
    const int64_t hz = receiver_hz(props);
    const int64_t tolerance = input_of(props) == rf_input::satellite ? 2000000 : 500000;
    *out = find(props, hz, tolerance);
    const uint64_t since_ms = (now_us() - restart_us_) / 1000;
    if (out->present) {
        const rf_carrier& c = out->seen.carrier;
        if (!c.locks) return -1;
        if (c.cn_db >= lock_threshold_db(c) && since_ms >= lock_delay_ms) return 1;
    }
    return since_ms >= no_lock_delay_ms ? 0 : -1;
}

bool bench_si2183_receiver::locked_carrier(const property_map& props, rf_carrier* out) const {
    locked l;
    if (decision(props, &l) != 1) return false;
    *out = l.seen.carrier;
    return true;
}

void bench_si2183_receiver::scan_ctrl(const uint8_t* cmd, const property_map& props) {
    const uint8_t action = cmd[1];
    const uint32_t khz =
        static_cast<uint32_t>(cmd[4] | cmd[5] << 8 | cmd[6] << 16) | static_cast<uint32_t>(cmd[7]) << 24;
    if (action == 3) {
        scan_event_ = 0;
        return;
    }
    if (action == 1) {
        // Start: the firmware first asks for the tuner to be set to the start frequency.
        scan_event_ = 4;
        scan_rf_khz_ = khz;
        tuned_hz_ = static_cast<int64_t>(khz) * 1000;
        return;
    }
    // Continue: decide on the frequency the tuner was set to.
    if (scan_reported_ == 5 || scan_reported_ == 2) {
        scan_event_ = 2;  // one channel per seek over one frequency: the scan has ended
        return;
    }
    tuned_hz_ = static_cast<int64_t>(khz) * 1000;
    const int64_t lo = static_cast<int64_t>(prop(props, SCAN_FMIN)) * 65536;
    const int64_t hi = static_cast<int64_t>(prop(props, SCAN_FMAX)) * 65536 + 65536;
    const int64_t tolerance = input_of(props) == rf_input::satellite ? 2000000 : 500000;
    locked l = find(props, (lo + hi) / 2, (hi - lo) / 2 + tolerance);
    const uint16_t sr_min = prop(props, SCAN_SR_MIN), sr_max = prop(props, SCAN_SR_MAX);
    if (l.present) {
        const rf_carrier& c = l.seen.carrier;
        const int ksps = c.symbol_rate / 1000;
        const bool rate_ok = sr_max == 0 || (ksps >= sr_min && ksps <= sr_max);
        if (!c.locks) {
            scan_event_ = 0;  // the firmware never decides: the seek runs into its time-out
            return;
        }
        if (rate_ok && c.cn_db >= lock_threshold_db(c)) {
            scan_event_ = 5;
            scan_rf_khz_ =
                static_cast<uint32_t>((l.seen.input_hz + std::llround(c.offset_khz * 1000)) / 1000);
            scan_symb_ksps_ = static_cast<uint16_t>(ksps);
            scan_modulation_ = static_cast<uint8_t>(chip_modulation(c.standard));
            tuned_hz_ = l.seen.input_hz;
            restart_us_ = now_us() - static_cast<uint64_t>(lock_delay_ms) * 1000;  // locked by the scan
            return;
        }
    }
    scan_event_ = 2;
}

void bench_si2183_receiver::agc_levels(bool satellite, bool curve_a, const property_map& props, uint8_t* agc1,
                                       uint8_t* agc2) {
    // The AGC loop settles where the IF power at the ADC meets its target; with no tuner tuned, it
    // closes about 3 steps a dB as the level where the chip listens rises.
    int word = adc_source_agc_word(satellite, curve_a);
    if (word < 0) {
        const rf_input input = satellite ? rf_input::satellite : rf_input::terrestrial;
        const double level = rf_scene_level_at(input, receiver_hz(props), satellite ? 36000000 : 8000000);
        word = static_cast<int>(std::clamp(255.0 - 3.0 * (level - 20.0), 0.0, 255.0));
    }
    const uint8_t v = static_cast<uint8_t>(word);
    *agc1 = v;
    *agc2 = v;
}

// ---- the answers, one per command the receiver computes -----------------------------------------

// One command as an answer sees it.
struct bench_si2183_receiver::request {
    uint8_t opcode;
    const uint8_t* cmd;  // the command bytes, opcode first
    size_t count;
    const property_map& props;
    uint64_t now;
};

struct receiver_answers {
    using receiver = bench_si2183_receiver;
    using request = receiver::request;

    static void dd_restart(receiver& rx, const request& q, uint8_t*) { rx.restart_us_ = q.now; }

    static void dd_status(receiver& rx, const request& q, uint8_t* r) {
        receiver::locked l;
        const int d = rx.decision(q.props, &l);
        if (d == 1) {
            r[0] = 0x06;
            r[1] = 0x06;  // PCL, DL
            r[2] = static_cast<uint8_t>(chip_modulation(l.seen.carrier.standard));
            put16(r + 3, 3800);  // 38 Mbit/s in 10 kbit/s
            put16(r + 5, 4800);
            return;
        }
        if (d == 0) r[1] = 0x20;  // RSQSTAT bit 5: no channel
        r[2] = static_cast<uint8_t>(searching_modulation(q.props));
    }

    static void scan_status(receiver& rx, const request& q, uint8_t* r) {
        if (q.count >= 2 && (q.cmd[1] & 1)) {
            rx.scan_reported_ = rx.scan_event_;
            rx.scan_event_ = 0;
        }
        r[2] = static_cast<uint8_t>(rx.scan_event_ ? rx.scan_event_ : rx.scan_reported_);
        const uint32_t f = rx.scan_rf_khz_;
        r[3] = static_cast<uint8_t>(f), r[4] = static_cast<uint8_t>(f >> 8),
        r[5] = static_cast<uint8_t>(f >> 16), r[6] = static_cast<uint8_t>(f >> 24);
        put16(r + 7, rx.scan_symb_ksps_);
        r[9] = rx.scan_modulation_;
    }

    static void scan_ctrl(receiver& rx, const request& q, uint8_t*) {
        rx.scan_ctrl(q.cmd, q.props);
        if (q.cmd[1] == 1) rx.scan_reported_ = 0;
    }

    static void dd_uncor(receiver& rx, const request& q, uint8_t* r) {
        if (q.count >= 2 && (q.cmd[1] & 1)) rx.uncor_reset_us_ = q.now;
        receiver::locked l;
        if (rx.decision(q.props, &l) != 1) return;
        const double s = static_cast<double>(q.now - std::max(rx.uncor_reset_us_, rx.restart_us_)) / 1e6;
        put16(r, static_cast<int>(std::min(65535.0, l.seen.carrier.uncorrectables_per_s * s)));
    }

    // DD_CBER, DD_BER, DD_PER and DD_FER (which counts as the packets do).
    static void error_ratio(receiver& rx, const request& q, uint8_t* r) {
        receiver::locked l;
        if (rx.decision(q.props, &l) != 1) return;
        const ratios v = ratios_of(l.seen.carrier);
        put_ratio(q.opcode == Si2183_DD_CBER_CMD  ? v.cber
                  : q.opcode == Si2183_DD_BER_CMD ? v.ber
                                                  : v.per,
                  q.opcode != Si2183_DD_CBER_CMD, &r[0], &r[1]);
    }

    static void dd_ssi_sqi(receiver& rx, const request& q, uint8_t* r) {
        receiver::locked l;
        if (rx.decision(q.props, &l) != 1) return;
        r[0] = 60, r[1] = static_cast<uint8_t>(std::clamp(l.seen.carrier.cn_db * 3, 0.0, 100.0));
    }

    static void diseqc_status(receiver& rx, const request& q, uint8_t* r) {
        const bool busy = rx.diseqc_busy_ms_per_byte < 0 || q.now < rx.diseqc_busy_until_us_;
        r[0] = busy ? 0 : 1;
    }

    static void diseqc_send(receiver& rx, const request& q, uint8_t*) {
        const uint8_t* cmd = q.cmd;
        const int length = (cmd[1] >> 5) & 7;
        const bool cont_tone = cmd[1] & 2, burst = cmd[1] & 4;
        std::string line = "diseqc";
        for (int i = 0; i < length && i < 6; ++i) {
            char hex[4];
            snprintf(hex, sizeof hex, " %02X", cmd[2 + i]);
            line += hex;
        }
        line += std::string(" tone=") + (cont_tone ? "1" : "0") + " burst=" + (burst ? "1" : "0");
        line += " supply=" + std::to_string(rf_scene_lnb_inputs().supply_dv);
        bench_log("rf_cable.log", line);
        rf_scene_set_tone(cont_tone);
        // A committed-switch message (E0/E2 10 38 Fx) picks the port.
        if (length >= 4 && cmd[3] == 0x10 && cmd[4] == 0x38) rf_scene_set_diseqc_port((cmd[5] >> 2) & 3);
        if (rx.diseqc_busy_ms_per_byte >= 0)
            rx.diseqc_busy_until_us_ =
                q.now + static_cast<uint64_t>(rx.diseqc_busy_ms_per_byte) * 1000 * (length + 1);
    }

    // ---- the standards' status replies: the locked carrier (none: an empty one) and its AFC ----

    struct seen {
        bool locked;
        rf_carrier c;
        int afc;
    };
    static seen carrier(receiver& rx, const request& q) {
        receiver::locked l;
        const bool locked_now = rx.decision(q.props, &l) == 1;
        const rf_carrier c = locked_now ? l.seen.carrier : rf_carrier{};
        return {locked_now, c, static_cast<int>(std::lround(c.offset_khz))};
    }

    static void dvbt_status(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        const rf_carrier& c = s.c;
        put_common(r, s.locked, c, s.afc);
        r[7] = CODE_OF(kConstellations, c.constellation, 9);
        r[8] = static_cast<uint8_t>(CODE_OF(kCodeRates, c.code_rate, 2) |
                                    CODE_OF(kCodeRates, c.code_rate_lp, 2) << 4);
        r[9] = static_cast<uint8_t>(CODE_OF(kFfts, c.fft, 13) | CODE_OF(kGuards, c.guard_interval, 4) << 4);
        r[10] = CODE_OF(kHierarchies, c.hierarchy, 1);
        r[11] = 68;
    }

    static void dvbt_tps_extra(receiver& rx, const request& q, uint8_t* r) {
        put16(r + 1, carrier(rx, q).c.cell_id);
    }

    static void dvbt2_status(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        const rf_carrier& c = s.c;
        put_common(r, s.locked, c, s.afc);
        r[7] = CODE_OF(kConstellations, c.constellation, 11);
        r[8] = static_cast<uint8_t>(CODE_OF(kFfts, c.fft, 15) | CODE_OF(kGuards, c.guard_interval, 5) << 4);
        r[9] = static_cast<uint8_t>(c.plp_count);
        r[10] = static_cast<uint8_t>(((c.pilot_pattern - 1) & 0xF) | (c.rotated ? 0x20 : 0) |
                                     (c.t2_lite ? 0x80 : 0));
        r[11] = static_cast<uint8_t>(CODE_OF(kCodeRates, c.code_rate, 2) |
                                     CODE_OF(kT2Versions, c.t2_version, 2) << 4);
        r[12] = static_cast<uint8_t>(c.plp_id);
    }

    static void dvbt2_tx_id(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        r[0] = s.locked ? 1 : 0;
        put16(r + 1, s.c.cell_id);
        put16(r + 3, s.c.network_id);
        put16(r + 5, s.c.t2_system_id);
    }

    // DVBC_STATUS and MCNS_STATUS.
    static void cable_status(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        put_common(r, s.locked, s.c, s.afc);
        r[7] = CODE_OF(kConstellations, s.c.constellation, 11);
    }

    static void dvbs_status(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        put_common(r, s.locked, s.c, s.afc * 15 / 10);
        r[7] = CODE_OF(kConstellations, s.c.constellation, 3);
        r[8] = CODE_OF(kCodeRates, s.c.code_rate, 3);
    }

    static void dvbs2_status(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        const rf_carrier& c = s.c;
        put_common(r, s.locked, c, s.afc * 15 / 10);
        r[7] = static_cast<uint8_t>(CODE_OF(kConstellations, c.constellation, 14) | (c.pilots ? 0x80 : 0));
        r[8] = CODE_OF(kCodeRates, c.code_rate, 2);
        r[9] = CODE_OF(kRollOffs, c.roll_off, 0);
        r[10] = 1;
    }

    static void isdbt_status(receiver& rx, const request& q, uint8_t* r) {
        const seen s = carrier(rx, q);
        const rf_carrier& c = s.c;
        put_common(r, s.locked, c, s.afc);
        r[7] = static_cast<uint8_t>(CODE_OF(kFfts, c.fft, 13) | CODE_OF(kGuards, c.guard_interval, 3) << 4);
        int seg[3] = {0, 0, 0};
        for (size_t i = 0; i < c.layers.size() && i < 3; ++i) seg[i] = c.layers[i].segments;
        r[8] = static_cast<uint8_t>(seg[0] | seg[1] << 4);
        r[9] = static_cast<uint8_t>(seg[2]);
        r[12] = static_cast<uint8_t>(s.locked ? ((seg[0] ? 4 : 0) | (seg[1] ? 2 : 0) | (seg[2] ? 1 : 0)) : 0);
    }

    static void isdbt_layer_info(receiver& rx, const request& q, uint8_t* r) {
        const rf_carrier c = carrier(rx, q).c;
        const size_t layer = q.count >= 2 ? q.cmd[1] : 0;
        if (layer >= c.layers.size()) return;
        const auto& L = c.layers[layer];
        r[0] = static_cast<uint8_t>(CODE_OF(kConstellations, L.constellation, 9) |
                                    (CODE_OF(kCodeRates, L.code_rate, 3) & 7) << 4);
        r[1] = static_cast<uint8_t>((L.interleaving & 7) | (L.segments & 0xF) << 3);
    }
};

namespace {

using answer_fn = void (*)(bench_si2183_receiver&, const receiver_answers::request&, uint8_t*);
struct answer_entry {
    uint8_t opcode;
    answer_fn answer;
};

const answer_entry kAnswers[] = {
    {Si2183_DD_RESTART_CMD, receiver_answers::dd_restart},
    {Si2183_DD_STATUS_CMD, receiver_answers::dd_status},
    {Si2183_SCAN_STATUS_CMD, receiver_answers::scan_status},
    {Si2183_SCAN_CTRL_CMD, receiver_answers::scan_ctrl},
    {Si2183_DD_UNCOR_CMD, receiver_answers::dd_uncor},
    {Si2183_DD_CBER_CMD, receiver_answers::error_ratio},
    {Si2183_DD_BER_CMD, receiver_answers::error_ratio},
    {Si2183_DD_PER_CMD, receiver_answers::error_ratio},
    {Si2183_DD_FER_CMD, receiver_answers::error_ratio},
    {Si2183_DD_SSI_SQI_CMD, receiver_answers::dd_ssi_sqi},
    {Si2183_DD_DISEQC_STATUS_CMD, receiver_answers::diseqc_status},
    {Si2183_DD_DISEQC_SEND_CMD, receiver_answers::diseqc_send},
    {Si2183_DVBT_STATUS_CMD, receiver_answers::dvbt_status},
    {Si2183_DVBT_TPS_EXTRA_CMD, receiver_answers::dvbt_tps_extra},
    {Si2183_DVBT2_STATUS_CMD, receiver_answers::dvbt2_status},
    {Si2183_DVBT2_TX_ID_CMD, receiver_answers::dvbt2_tx_id},
    {Si2183_DVBC_STATUS_CMD, receiver_answers::cable_status},
    {Si2183_MCNS_STATUS_CMD, receiver_answers::cable_status},
    {Si2183_DVBS_STATUS_CMD, receiver_answers::dvbs_status},
    {Si2183_DVBS2_STATUS_CMD, receiver_answers::dvbs2_status},
    {Si2183_ISDBT_STATUS_CMD, receiver_answers::isdbt_status},
    {Si2183_ISDBT_LAYER_INFO_CMD, receiver_answers::isdbt_layer_info},
};

}  // namespace

bool bench_si2183_receiver::reply(uint8_t opcode, const uint8_t* cmd, size_t count, const property_map& props,
                                  reply_bytes* out) {
    out->fill(0);
    for (const answer_entry& entry : kAnswers) {
        if (entry.opcode != opcode) continue;
        entry.answer(*this, request{opcode, cmd, count, props, now_us()}, out->data());
        return true;
    }
    return false;
}

bool bench_si2183_receiver::read_register(uint32_t key, const property_map& props, uint32_t* value) {
    auto reg = [](uint8_t lsb, uint8_t mid, uint8_t msb) {
        return static_cast<uint32_t>(lsb) | static_cast<uint32_t>(mid) << 8 |
               static_cast<uint32_t>(msb) << 16;
    };
    locked l;
    const bool locked_now = decision(props, &l) == 1;
    const double mer = locked_now ? l.seen.carrier.mer_db : 0;
    const double ratio = std::pow(10.0, mer / 10.0);
    if (key == reg(23, 28, 6))
        return *value = locked_now ? static_cast<uint32_t>(std::lround(ratio)) : 0, true;
    if (key == reg(15, 126, 11))
        return *value = locked_now ? static_cast<uint32_t>(std::lround(4 * ratio)) : 0, true;
    if (key == reg(15, 128, 11)) return *value = 17672, true;
    if (key == reg(3, 130, 11)) return *value = 1, true;
    // Constellation points: one symbol of the carrier's constellation with the noise of its MER, per
    // read. Each field is offset binary: the middle of its span is 0, and one unit of the meter's
    // signed-byte points is 2^(bits - 8) of the field.
    struct iq_reg {
        uint32_t key;
        int bits, shift;  // field width and the position of I
    };
    const iq_reg kIq[] = {{reg(31, 232, 8), 16, 16}, {reg(31, 184, 7), 16, 16}, {reg(31, 60, 7), 16, 16},
                          {reg(19, 44, 7), 10, 10},  {reg(19, 104, 6), 10, 10}, {reg(15, 60, 6), 10, 10},
                          {reg(15, 248, 5), 8, 8},   {reg(15, 184, 5), 8, 8},   {reg(15, 160, 5), 8, 8},
                          {reg(15, 152, 5), 8, 8}};
    for (const auto& q : kIq) {
        if (q.key != key) continue;
        const rf_carrier& c = l.seen.carrier;
        // The chip delivers no points while unlocked, nor for a rotated DVB-T2 constellation.
        if (!locked_now || (c.standard == rf_standard::dvbt2 && c.rotated)) return *value = 0, true;
        const iq_lattice& lattice = iq_lattice_of(c.constellation);
        const uint64_t n = ++iq_counter_;
        uint64_t stream = (static_cast<uint64_t>(rf_scene_get()->seed) << 32) ^ (n * 0x9E3779B97F4A7C15ull);
        const auto& point = lattice.points[static_cast<size_t>(iq_uniform(stream) % lattice.points.size())];
        // The MER is the lattice's mean symbol power over the noise power of both axes.
        const double sigma = std::sqrt(lattice.power / (2.0 * std::pow(10.0, c.mer_db / 10.0)));
        double gi = 0, gq = 0;
        iq_gaussian_pair(stream, &gi, &gq);
        const double unit = static_cast<double>(1 << (q.bits - 8)),
                     middle = static_cast<double>(1 << (q.bits - 1));
        auto field = [&](double v) {
            return static_cast<uint32_t>(std::clamp(std::lround(middle + v * unit), 0L, (1L << q.bits) - 1));
        };
        *value = field(point.first + sigma * gi) << q.shift | field(point.second + sigma * gq);
        return true;
    }
    (void)mode_bw;
    return false;
}
