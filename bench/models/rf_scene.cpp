// RF scene: the JSON reader, the current scene with the meter's side of the cable, and the queries
// that the models make.
#include "bench/models/rf_scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "bench/seam/bench.h"

using json = nlohmann::json;

namespace {

struct scene_state {
    std::mutex lock;
    std::shared_ptr<const rf_scene> scene = std::make_shared<rf_scene>();
    rf_lnb_inputs inputs;
    int64_t tuned[2] = {0, 0};
};

scene_state& state() {
    static scene_state s;
    return s;
}

std::atomic<uint64_t> g_generation{0};

// ---- reading -------------------------------------------------------------------------------------

struct standard_name {
    const char* name;
    rf_standard standard;
    rf_input input;
};
const standard_name kStandards[] = {
    {"analog", rf_standard::analog, rf_input::terrestrial},
    {"DVB-T", rf_standard::dvbt, rf_input::terrestrial},
    {"DVB-T2", rf_standard::dvbt2, rf_input::terrestrial},
    {"DVB-C", rf_standard::dvbc, rf_input::terrestrial},
    {"J.83B", rf_standard::mcns, rf_input::terrestrial},
    {"ISDB-T", rf_standard::isdbt, rf_input::terrestrial},
    {"DVB-S", rf_standard::dvbs, rf_input::satellite},
    {"DVB-S2", rf_standard::dvbs2, rf_input::satellite},
    {"DSS", rf_standard::dss, rf_input::satellite},
};

// A scene error: which carrier and what is wrong.
struct scene_error {
    std::string text;
};

template <typename T>
T get_or(const json& j, const char* key, T fallback) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return fallback;
    return it->get<T>();
}

int64_t mhz_to_hz(double mhz) {
    return static_cast<int64_t>(std::llround(mhz * 1e6));
}

// Default parameters of a standard, where the scene leaves them out.
void standard_defaults(rf_carrier& c) {
    switch (c.standard) {
        case rf_standard::dvbt:
            c.constellation = "64QAM", c.code_rate = "2/3", c.guard_interval = "1/4", c.fft = "8K";
            break;
        case rf_standard::dvbt2:
            c.constellation = "256QAM", c.code_rate = "2/3", c.guard_interval = "1/128", c.fft = "32K";
            break;
        case rf_standard::isdbt:
            c.constellation = "64QAM", c.code_rate = "3/4", c.guard_interval = "1/8", c.fft = "8K";
            c.bandwidth_hz = 6000000;
            break;
        case rf_standard::dvbc:
            c.constellation = "256QAM", c.symbol_rate = 6900000;
            break;
        case rf_standard::mcns:
            c.constellation = "256QAM", c.symbol_rate = 5360537, c.bandwidth_hz = 6000000;
            break;
        case rf_standard::dvbs:
        case rf_standard::dss:
            c.constellation = "QPSK", c.code_rate = "3/4", c.symbol_rate = 27500000;
            break;
        case rf_standard::dvbs2:
            c.constellation = "8PSK", c.code_rate = "2/3", c.symbol_rate = 27500000, c.roll_off = "0.20";
            c.pilots = true;
            break;
        case rf_standard::analog:
            break;
    }
}

// A carrier's stream file: relative paths lie next to the scene file. The scenes of the source
// tree name streams that the build generates (bench/streams/make_streams.py): when the file is not
// next to such a scene, the build's copy is taken.
std::string resolve_stream(const std::filesystem::path& base, const std::string& stream) {
    namespace fs = std::filesystem;
    const fs::path p(stream);
    if (p.is_absolute()) return p.lexically_normal().string();
    const fs::path beside = (base / p).lexically_normal();
#ifdef QV7_STREAM_DIR
    const fs::path scenes = fs::path(QV7_SOURCE_DIR) / "bench" / "scenes";
    const fs::path within = base.lexically_normal().lexically_relative(scenes);
    std::error_code error;
    if (!fs::exists(beside, error) && !within.empty() && *within.begin() != "..") {
        const fs::path generated = (fs::path(QV7_STREAM_DIR) / within / p).lexically_normal();
        if (fs::exists(generated, error)) return generated.string();
    }
#endif
    return beside.string();
}

rf_carrier read_carrier(const json& j, rf_input input, const std::filesystem::path& base, size_t index) {
    rf_carrier c;
    c.input = input;
    const std::string where = (input == rf_input::terrestrial ? "terrestrial" : "satellite") +
                              std::string(" carrier ") + std::to_string(index);
    std::string standard = get_or<std::string>(j, "standard", "");
    auto found = std::find_if(std::begin(kStandards), std::end(kStandards),
                              [&](const standard_name& s) { return standard == s.name; });
    if (found == std::end(kStandards)) throw scene_error{where + ": unknown standard \"" + standard + "\""};
    if (found->input != input) throw scene_error{where + ": " + standard + " is not carried on this input"};
    c.standard = found->standard;
    standard_defaults(c);
    if (!j.contains("frequency_mhz")) throw scene_error{where + ": no frequency_mhz"};
    c.frequency_hz = mhz_to_hz(j.at("frequency_mhz").get<double>());
    c.name = get_or<std::string>(j, "name", standard + " " + std::to_string(c.frequency_hz / 1000000));
    if (j.contains("bandwidth_mhz"))
        c.bandwidth_hz = static_cast<int32_t>(mhz_to_hz(j["bandwidth_mhz"].get<double>()));
    if (j.contains("symbol_rate_ksps"))
        c.symbol_rate = static_cast<int32_t>(std::lround(j["symbol_rate_ksps"].get<double>() * 1000));
    std::string pol = get_or<std::string>(j, "polarisation", "V");
    if (pol != "H" && pol != "V" && pol != "L" && pol != "R")
        throw scene_error{where + ": polarisation is H, V, L or R"};
    c.polarisation = pol == "H" || pol == "L" ? 'H' : 'V';
    c.diseqc_port = get_or(j, "diseqc_port", 0);
    if (c.diseqc_port < 0 || c.diseqc_port > 3) throw scene_error{where + ": diseqc_port is 0 to 3"};
    c.constellation = get_or(j, "constellation", c.constellation);
    c.code_rate = get_or(j, "code_rate", c.code_rate);
    c.code_rate_lp = get_or(j, "code_rate_lp", c.code_rate);
    c.guard_interval = get_or(j, "guard_interval", c.guard_interval);
    c.fft = get_or(j, "fft", c.fft);
    c.hierarchy = get_or(j, "hierarchy", c.hierarchy);
    c.roll_off = get_or(j, "roll_off", c.roll_off);
    c.pilots = get_or(j, "pilots", c.pilots);
    c.plp_count = get_or(j, "plp_count", c.plp_count);
    c.plp_id = get_or(j, "plp_id", c.plp_id);
    c.pilot_pattern = get_or(j, "pilot_pattern", c.pilot_pattern);
    c.rotated = get_or(j, "rotated", c.rotated);
    c.t2_lite = get_or(j, "t2_lite", c.t2_lite);
    c.t2_version = get_or(j, "t2_version", c.t2_version);
    c.cell_id = get_or(j, "cell_id", 0);
    c.network_id = get_or(j, "network_id", 0);
    c.t2_system_id = get_or(j, "t2_system_id", 0);
    c.level_dbuv = get_or(j, "level_dbuv", c.level_dbuv);
    c.cn_db = get_or(j, "cn_db", c.cn_db);
    c.mer_db = get_or(j, "mer_db", c.cn_db);
    c.offset_khz = get_or(j, "offset_khz", 0.0);
    c.cber = get_or(j, "cber", -1.0);
    c.ber = get_or(j, "ber", -1.0);
    c.per = get_or(j, "per", -1.0);
    c.uncorrectables_per_s = get_or(j, "uncorrectables_per_s", 0.0);
    c.locks = get_or(j, "locks", true);
    c.va_db = get_or(j, "va_db", c.va_db);
    c.sound_offset_mhz = get_or(j, "sound_offset_mhz", c.sound_offset_mhz);
    for (const auto& e : get_or(j, "echoes", json::array()))
        c.echoes.push_back({get_or(e, "delay_us", 0.0), get_or(e, "level_db", 0.0)});
    for (const auto& l : get_or(j, "layers", json::array()))
        c.layers.push_back({get_or(l, "segments", 0), get_or<std::string>(l, "constellation", "64QAM"),
                            get_or<std::string>(l, "code_rate", "3/4"), get_or(l, "interleaving", 0)});
    if (c.standard == rf_standard::isdbt && c.layers.empty())
        c.layers.push_back({13, c.constellation, c.code_rate, 2});
    std::string stream = get_or<std::string>(j, "stream", "");
    if (!stream.empty()) c.stream = resolve_stream(base, stream);
    if (c.frequency_hz <= 0) throw scene_error{where + ": frequency_mhz must be positive"};
    if ((c.standard == rf_standard::dvbc || c.standard == rf_standard::mcns ||
         input == rf_input::satellite) &&
        c.symbol_rate <= 0)
        throw scene_error{where + ": symbol_rate_ksps must be positive"};
    return c;
}

rf_scene read_scene(const json& j, const std::string& path) {
    if (!j.is_object()) throw scene_error{"a scene is a JSON object"};
    rf_scene s;
    s.path = path;
    s.name = get_or<std::string>(j, "name", "");
    s.seed = get_or<uint32_t>(j, "seed", s.seed);
    std::filesystem::path base =
        path.empty() ? std::filesystem::current_path() : std::filesystem::absolute(path).parent_path();
    if (j.contains("terrestrial")) {
        const json& t = j["terrestrial"];
        s.terrestrial_noise_dbuv = get_or(t, "noise_floor_dbuv", s.terrestrial_noise_dbuv);
        size_t i = 0;
        for (const auto& c : get_or(t, "carriers", json::array()))
            s.carriers.push_back(read_carrier(c, rf_input::terrestrial, base, i++));
    }
    if (j.contains("satellite")) {
        const json& sat = j["satellite"];
        s.satellite_noise_dbuv = get_or(sat, "noise_floor_dbuv", s.satellite_noise_dbuv);
        s.satellite_dc_lsb = get_or(sat, "dc_offset_lsb", s.satellite_dc_lsb);
        if (sat.contains("lnb")) {
            const json& l = sat["lnb"];
            s.lnb.lo_low_hz = mhz_to_hz(get_or(l, "lo_low_mhz", 9750.0));
            s.lnb.lo_high_hz = mhz_to_hz(get_or(l, "lo_high_mhz", 10600.0));
            s.lnb.switch_hz = mhz_to_hz(get_or(l, "switch_mhz", 11700.0));
        }
        if (sat.contains("scr")) {
            const json& r = sat["scr"];
            s.scr.present = true;
            std::string standard = get_or<std::string>(r, "standard", "EN50494");
            if (standard != "EN50494" && standard != "EN50607")
                throw scene_error{"scr: standard is EN50494 or EN50607"};
            s.scr.standard = standard == "EN50607" ? 1 : 0;
            s.scr.user_bands_mhz = get_or(r, "user_bands_mhz", std::vector<int>{});
        }
        size_t i = 0;
        for (const auto& c : get_or(sat, "carriers", json::array()))
            s.carriers.push_back(read_carrier(c, rf_input::satellite, base, i++));
    }
    return s;
}

int install(const std::string& text, const std::string& path, std::string* error) {
    try {
        auto scene = std::make_shared<rf_scene>(read_scene(json::parse(text), path));
        std::lock_guard guard(state().lock);
        state().scene = std::move(scene);
        ++g_generation;
        return 0;
    } catch (const scene_error& e) {
        if (error) *error = e.text;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return -1;
}

// ---- the cable -------------------------------------------------------------------------------------

// The band a carrier occupies around its centre.
int64_t occupied_hz(const rf_carrier& c) {
    if (c.symbol_rate > 0 && c.standard != rf_standard::dvbt && c.standard != rf_standard::dvbt2 &&
        c.standard != rf_standard::isdbt) {
        double roll = std::atof(c.roll_off.c_str());
        if (c.standard != rf_standard::dvbs2) roll = c.standard == rf_standard::mcns ? 0.12 : 0.35;
        if (c.standard == rf_standard::dvbc) roll = 0.15;
        return static_cast<int64_t>(c.symbol_rate * (1.0 + roll));
    }
    return c.bandwidth_hz;
}

// Where a satellite carrier arrives at the meter, or false when the cable's state keeps it away.
bool satellite_if(const rf_scene& s, const rf_lnb_inputs& in, const rf_carrier& c, int64_t* if_hz) {
    if (in.supply_dv < kLnbPoweredDv) return false;  // the LNB is not powered
    if (s.scr.present) {
        // A single-cable switch puts only the transponder of the last command onto its user band.
        if (in.scr_user_band < 0 || in.scr_user_band >= static_cast<int>(s.scr.user_bands_mhz.size()))
            return false;
        if (std::llabs(c.frequency_hz - in.scr_transponder_hz) > c.symbol_rate / 2) return false;
        *if_hz = static_cast<int64_t>(s.scr.user_bands_mhz[static_cast<size_t>(in.scr_user_band)]) * 1000000;
        return true;
    }
    const char pol = in.supply_dv >= 155 ? 'H' : 'V';
    const bool high = c.frequency_hz >= s.lnb.switch_hz;
    if (c.polarisation != pol || high != in.tone || c.diseqc_port != in.diseqc_port) return false;
    int64_t f = c.frequency_hz - (high ? s.lnb.lo_high_hz : s.lnb.lo_low_hz);
    if (f < s.lnb.if_min_hz || f > s.lnb.if_max_hz) return false;
    *if_hz = f;
    return true;
}

std::vector<rf_seen_carrier> seen(rf_input input) {
    std::shared_ptr<const rf_scene> s;
    rf_lnb_inputs in;
    {
        std::lock_guard guard(state().lock);
        s = state().scene;
        in = state().inputs;
    }
    std::vector<rf_seen_carrier> out;
    for (const auto& c : s->carriers) {
        if (c.input != input) continue;
        int64_t at = c.frequency_hz;
        if (input == rf_input::satellite && !satellite_if(*s, in, c, &at)) continue;
        out.push_back({c, at});
    }
    return out;
}

double db_sum(double a_db, double b_db) {
    return 10.0 * std::log10(std::pow(10.0, a_db / 10.0) + std::pow(10.0, b_db / 10.0));
}

}  // namespace

// ---- the scene ------------------------------------------------------------------------------------

int rf_scene_load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return -1;
    }
    std::stringstream text;
    text << in.rdbuf();
    return install(text.str(), std::filesystem::absolute(path).lexically_normal().string(), error);
}

int rf_scene_load_text(const std::string& json_text, std::string* error) {
    return install(json_text, "", error);
}

std::string rf_scene_default_path() {
    const char* path = getenv("QV7_SCENE");
    if (path && *path) return path;
    return std::string(QV7_SOURCE_DIR) + "/bench/scenes/default.json";
}

std::shared_ptr<const rf_scene> rf_scene_get() {
    std::lock_guard guard(state().lock);
    return state().scene;
}

uint64_t rf_scene_generation() {
    return g_generation.load();
}

// ---- what an input sees -----------------------------------------------------------------------------

std::vector<rf_seen_carrier> rf_scene_carriers_at(rf_input input, int64_t frequency_hz,
                                                  int64_t half_width_hz) {
    std::vector<rf_seen_carrier> out;
    for (auto& s : seen(input)) {
        int64_t half = occupied_hz(s.carrier) / 2;
        if (s.input_hz + half > frequency_hz - half_width_hz &&
            s.input_hz - half < frequency_hz + half_width_hz)
            out.push_back(std::move(s));
    }
    return out;
}

bool rf_scene_carrier_near(rf_input input, int64_t frequency_hz, int64_t tolerance_hz, rf_seen_carrier* out) {
    bool found = false;
    int64_t best = 0;
    for (auto& s : seen(input)) {
        int64_t distance = std::llabs(s.input_hz - frequency_hz);
        if (distance > tolerance_hz || (found && distance >= best)) continue;
        best = distance;
        found = true;
        if (out) *out = s;
    }
    return found;
}

namespace {

// The last level asked on a thread, with what it depends on: the sample source and the tuner
// models ask the same band for every block they make, and it changes only with the scene, the
// cable's state or the band.
struct level_asked {
    rf_input input;
    int64_t frequency_hz;
    int32_t bandwidth_hz;
    uint64_t generation;
    int64_t cable[5];
    double level;
};

void cable_key(const rf_lnb_inputs& inputs, int64_t out[5]) {
    out[0] = inputs.supply_dv, out[1] = inputs.tone, out[2] = inputs.diseqc_port,
    out[3] = inputs.scr_user_band;
    out[4] = inputs.scr_transponder_hz;
}

// The noise floor in the band plus every carrier's share of it.
double level_in_band(rf_input input, int64_t frequency_hz, int32_t bandwidth_hz) {
    double total = rf_scene_noise_floor(input) + 10.0 * std::log10(std::max<int32_t>(bandwidth_hz, 1) / 8e6);
    const int64_t lo = frequency_hz - bandwidth_hz / 2, hi = frequency_hz + bandwidth_hz / 2;
    for (const auto& s : rf_scene_carriers_at(input, frequency_hz, bandwidth_hz / 2)) {
        int64_t half = occupied_hz(s.carrier) / 2;
        int64_t overlap = std::min(hi, s.input_hz + half) - std::max(lo, s.input_hz - half);
        if (overlap <= 0) continue;
        double share = static_cast<double>(overlap) / static_cast<double>(2 * half);
        total = db_sum(total, s.carrier.level_dbuv + 10.0 * std::log10(share));
    }
    return total;
}

}  // namespace

double rf_scene_level_at(rf_input input, int64_t frequency_hz, int32_t bandwidth_hz) {
    thread_local std::optional<level_asked> last;
    level_asked now{input, frequency_hz, bandwidth_hz, g_generation.load(), {}, 0};
    cable_key(rf_scene_lnb_inputs(), now.cable);
    if (last && last->input == input && last->frequency_hz == frequency_hz &&
        last->bandwidth_hz == bandwidth_hz && last->generation == now.generation &&
        std::equal(now.cable, now.cable + 5, last->cable))
        return last->level;
    now.level = level_in_band(input, frequency_hz, bandwidth_hz);
    last = now;
    return now.level;
}

double rf_scene_noise_floor(rf_input input) {
    auto scene = rf_scene_get();
    if (input == rf_input::terrestrial) return scene->terrestrial_noise_dbuv;
    return rf_scene_lnb_inputs().supply_dv >= kLnbPoweredDv ? scene->satellite_noise_dbuv
                                                            : kThermalNoiseDbuvPer8Mhz;
}

// ---- the meter's side of the cable ----------------------------------------------------------------

rf_lnb_inputs rf_scene_lnb_inputs() {
    std::lock_guard guard(state().lock);
    return state().inputs;
}
void rf_scene_set_lnb_inputs(const rf_lnb_inputs& inputs) {
    std::lock_guard guard(state().lock);
    state().inputs = inputs;
}
void rf_scene_set_lnb_supply(int supply_dv) {
    std::lock_guard guard(state().lock);
    state().inputs.supply_dv = supply_dv;
}
void rf_scene_set_tone(bool on) {
    std::lock_guard guard(state().lock);
    state().inputs.tone = on;
}
void rf_scene_set_diseqc_port(int port) {
    std::lock_guard guard(state().lock);
    state().inputs.diseqc_port = port;
}
void rf_scene_set_tuned(rf_input input, int64_t frequency_hz) {
    std::lock_guard guard(state().lock);
    state().tuned[input == rf_input::satellite] = frequency_hz;
}
int64_t rf_scene_tuned(rf_input input) {
    std::lock_guard guard(state().lock);
    return state().tuned[input == rf_input::satellite];
}

const char* rf_standard_name(rf_standard standard) {
    for (const auto& s : kStandards)
        if (s.standard == standard) return s.name;
    return "?";
}

// ---- the bench ----------------------------------------------------------------------------------------

// A fresh board starts with the default scene and a cable with nothing on it.
BENCH_BOARD_PART(rf_scene) {
    {
        std::lock_guard guard(state().lock);
        state().inputs = {};
        state().tuned[0] = state().tuned[1] = 0;
    }
    std::string error;
    std::string path = rf_scene_default_path();
    if (rf_scene_load(path, &error) != 0) {
        fprintf(stderr, "bench: scene %s: %s\n", path.c_str(), error.c_str());
        rf_scene_load_text("{}", nullptr);
    }
}

// "tuned": the frequency each input's tuner is on, as the tuner models decoded it from their
// registers, and what the satellite cable carries to the LNB: "terrestrial HZ satellite HZ supply DV
// tone 0|1" (0 before a tuner said; the supply in tenths of a volt, 0 when off).
BENCH_CONTROL(tuned) {
    (void)args;
    const rf_lnb_inputs lnb = rf_scene_lnb_inputs();
    *reply = "terrestrial " + std::to_string(rf_scene_tuned(rf_input::terrestrial)) + " satellite " +
             std::to_string(rf_scene_tuned(rf_input::satellite)) + " supply " +
             std::to_string(lnb.supply_dv) + " tone " + std::to_string(lnb.tone ? 1 : 0);
    return 0;
}

BENCH_CONTROL(scene) {
    if (args.size() != 1) {
        *reply = "usage: scene PATH";
        return 1;
    }
    std::string error;
    if (rf_scene_load(args[0], &error) != 0) {
        *reply = error;
        return 1;
    }
    auto s = rf_scene_get();
    *reply = "scene " + (s->name.empty() ? s->path : s->name) + " with " +
             std::to_string(s->carriers.size()) + " carriers";
    bench_log("scene.log", "load " + s->path);
    return 0;
}
