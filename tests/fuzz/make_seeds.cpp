// make_seeds: writes the seed corpora of the fuzz targets (corpus/NAME/seed-*) with the system's own
// writers (records, messages, frames, packages), the test forge of transport streams and the data
// files the meter ships. Run by `make fuzz-seeds`; the seeds are kept in the tree, beside the
// regression cases that the targets found (corpus/NAME/regress-*), which it leaves alone.
//
// Usage: make_seeds CORPUS_FOLDER
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/lnb_state.h"
#include "core/plan_record.h"
#include "core/quality_profile.h"
#include "core/scr_record.h"
#include "core/serial.h"
#include "frontend/scr_store.h"
#include "platform/platform.h"
#include "protobuf/convert.h"
#include "records/profile_store.h"
#include "remote/monitor.h"
#include "remote/monitor_link.h"
#include "remote/package_sign.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/player/ts_forge.h"

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

namespace {

fs::path g_corpus;

void seed(const std::string& target, const std::string& name, const bytes& content) {
    fs::create_directories(g_corpus / target);
    std::ofstream out(g_corpus / target / ("seed-" + name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}
void seed(const std::string& target, const std::string& name, const std::string& text) {
    seed(target, name, bytes(text.begin(), text.end()));
}

bytes source_file(const std::string& relative) {
    std::ifstream in(std::string(QV7_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

bytes frame(const bytes& payload) {
    bytes out(payload.size() + MONITOR_FRAME_OVERHEAD);
    frame_build(payload.data(), static_cast<int>(payload.size()), out.data(), static_cast<int>(out.size()));
    return out;
}

bytes config_image(const config_record& record) {
    bytes image(kConfigFileMax);
    image.resize(static_cast<size_t>(serialize_config(&record, image.data())));
    return image;
}

channel_record measured_channel(int standard, bool satellite) {
    channel_record c{};
    c.id = 3;
    c.frequency = satellite ? 11778000 : 474000000;
    c.bandwidth = satellite ? 27500000 : 8000000;
    c.satellite = satellite ? CHANNEL_SATELLITE : CHANNEL_TERRESTRIAL;
    c.polarisation = satellite ? POL_VERTICAL_HIGH : POL_ANY;
    snprintf(c.name, sizeof c.name, "%s", satellite ? "V11778" : "C21");
    snprintf(c.plan_name, sizeof c.plan_name, "%s", satellite ? "Astra19" : "CCIR");
    c.kind = standard == 0 ? CHANNEL_KIND_ANALOG : CHANNEL_KIND_DIGITAL;
    c.level = 654;
    c.cn = standard == 0 ? 452 : -300;
    c.cber = 435;
    c.vber = 620;
    c.mer = 312;
    c.link_margin = 45;
    c.symbol_rate = satellite ? 27500 : 1;
    c.lock = 1;
    c.standard = code_from<channel_standard_code>(standard);
    c.va = 120;
    for (int layer = 0; layer < 3; ++layer) {
        c.isdbt_cber[layer] = 500 + layer;
        c.isdbt_vber[layer] = 700 + layer;
    }
    return c;
}

// A plan of two channels of the kind.
struct small_plan {
    plan_record plan{};
    channel_record channels[2];
    explicit small_plan(bool satellite, int standard) {
        channels[0] = measured_channel(standard, satellite);
        channels[1] = measured_channel(standard, satellite);
        channels[1].id = 4;
        channels[1].frequency += satellite ? 19000 : 8000000;
        snprintf(plan.name, sizeof plan.name, "%s", satellite ? "Astra19" : "CCIR");
        snprintf(plan.orbital, sizeof plan.orbital, "%s", satellite ? "19.2E" : "");
        plan.flags = satellite ? PLAN_FLAG_SATELLITE : 0;
        plan.band = satellite ? PLAN_BAND_KU : PLAN_BAND_UNKNOWN;
        plan.channel_count = 2;
        plan.channels = channels;
    }
};

void frame_seeds() {
    seed("frame", "getconfig", frame({0x63}));
    seed("frame", "setchannel", cat({frame({0x0d, 3}), frame({0x23, 1})}));
    seed("frame", "garbage-before-start", cat({bytes{'x', 'y'}, frame({0x2e})}));
    seed("frame", "discovery-all", frame({}));
    seed("frame", "discovery-mac", frame({'@', 0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
    bytes serial = {'A'};
    for (char c : std::string("QV7-FUZZ-0000001")) serial.push_back(static_cast<uint8_t>(c));
    seed("frame", "discovery-serial", frame(serial));
}

void monitor_seeds() {
    // One request per command of the table, with data of its length.
    for (const monitor_cmd& command : monitor_cmd_table) {
        if (!command.handler) continue;
        int length = command.data_length == MONITOR_ANY_LENGTH ? 1 : command.data_length;
        bytes request = {static_cast<uint8_t>(command.code)};
        for (int i = 0; i < length; ++i) request.push_back(static_cast<uint8_t>(i + 1));
        char name[32];
        snprintf(name, sizeof name, "command-%02x", static_cast<unsigned>(command.code));
        seed("monitor", name, frame(request));
    }
    config_record record{};
    config_defaults(&record);
    bytes setconfig = {0x64};
    bytes image = config_image(record);
    setconfig.insert(setconfig.end(), image.begin(), image.end());
    seed("monitor", "setconfig-getconfig", cat({frame(setconfig), frame({0x63})}));
    seed("monitor", "settime", frame({0x50, 0x00, 0x5E, 0x0B, 0x67, 0, 0, 0, 0}));
    seed("monitor", "plans", cat({frame({0x0e, 1}), frame({0x0d, 2}), frame({0x54, 0}), frame({0x1a, 50})}));
    seed("monitor", "zone", cat({frame({0x2d, 1}), frame({0x2e})}));
    seed(
        "monitor", "factory",
        cat({frame({0x13, 0, 'Q', 'V', '7', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1'}),
             frame({0x14, 0}), frame({0x16})}));
}

void config_seeds() {
    config_record record{};
    config_defaults(&record);
    seed("config", "defaults", config_image(record));
    record.band = BAND_SATELLITE;
    record.lang = LANG_POLISH;
    snprintf(record.ter_plan_name, sizeof record.ter_plan_name, "CCIR+LTE");
    snprintf(record.ip_address, sizeof record.ip_address, "192.168.1.20");
    record.scan_channels = 4;
    for (int i = 0; i < 16; ++i) record.scan_channel_list[i] = i * 3;
    seed("config", "satellite-polish", config_image(record));
}

void record_seeds() {
    uint8_t out[1024];
    channel_record channel = measured_channel(1, false);
    seed("record", "channel-measures", bytes(out, out + serialize_channel_measures(&channel, out)));
    channel = measured_channel(6, true);
    seed("record", "channel", bytes(out, out + serialize_channel(&channel, out)));
    std::unique_ptr<quality_profile> profile(profile_default());
    seed("record", "profile", bytes(out, out + serialize_profile(profile.get(), 0, out)));
    seed("record", "qmark", bytes(out, out + serialize_qmark(&profile->marks[3], out)));
    lnb_state lnb{};
    seed("record", "lnb", bytes(out, out + serialize_lnb(&lnb, out)));
    ser_plan_header header{};
    header.kind = 2;
    snprintf(header.name, sizeof header.name, "CCIR");
    header.count = 1;
    seed("record", "plan-header", bytes(out, out + serialize_plan_header(&header, out)));
}

void plan_seeds() {
    for (const char* name : {"01-CCIR.dat", "E019-Astra19.dat", "W001-Thor0.dat"})
        seed("plan", name, source_file(std::string("data/plans/") + name));
    bytes file;
    plan_to_buffer(small_plan(true, 6).plan, true, file);
    seed("plan", "user-satellite", file);
    // A legacy framed file: the plan header and its channel records.
    uint8_t out[256];
    ser_plan_header header{};
    header.kind = 1;
    snprintf(header.name, sizeof header.name, "LEGACY");
    header.count = 2;
    bytes legacy(out, out + serialize_plan_header(&header, out));
    for (const channel_record& c : small_plan(false, 1).channels) {
        int n = serialize_channel(&c, out);
        legacy.insert(legacy.end(), out, out + n);
    }
    seed("plan", "legacy", legacy);
}

void profile_seeds() {
    seed("profile_xml", "headend.xml", source_file("data/profiles/01-headend.xml"));
    seed("profile_xml", "small.xml",
         "<profile id=\"51\" name=\"Mine\" name_es=\"Mio\" icon_name=\"MY\" version=\"1.2\" units=\"dBm\">"
         "<analog><cn><min>35.0</min><tolerance>8</tolerance></cn><va><max>25</max></va></analog>"
         "<dvbt><ber><min>2.0E-6</min><tolerance threshold=\"max\">5</tolerance></ber></dvbt>"
         "<dvbs2><lm><min>1.5</min></lm></dvbs2></profile>");
    std::unique_ptr<quality_profile> profile(profile_default());
    bytes stored;
    profile_to_buffer(*profile, stored);
    seed("profile_qpr", "default", stored);
    std::unique_ptr<quality_profile> headend;
    bytes xml = source_file("data/profiles/01-headend.xml");
    fuzz_write("/tmp/fuzz-seed-headend.xml", xml.data(), xml.size());
    headend.reset(profile_file_parse("/tmp/fuzz-seed-headend.xml"));
    if (headend) {
        profile_to_buffer(*headend, stored);
        seed("profile_qpr", "headend", stored);
    }
}

void scr_seeds() {
    for (const char* name : {"unicable4.scr", "jess16.scr"})
        seed("scr", name, source_file(std::string("data/scr/") + name));
    bytes file;
    scr_multiswitch_to_buffer(scr_default_multiswitch(), file);
    seed("scr", "default", file);
}

void datalog_seeds() {
    small_plan terrestrial(false, 1), satellite(true, 6), isdbt(false, 7), analog(false, 0);
    bytes log;
    log_channel_to_buffer(terrestrial.plan, terrestrial.channels[0], log);
    seed("datalog", "single-dvbt", log);
    log_plan_to_buffer(satellite.plan, log);
    seed("datalog", "scan-dvbs2", log);
    log_plan_to_buffer(isdbt.plan, log);
    seed("datalog", "scan-isdbt", log);
    log_channel_to_buffer(analog.plan, analog.channels[1], log);
    seed("datalog", "single-analog", log);
    // Damaged values: the most negative C/N ("more than" the most negative number) and level.
    channel_record damaged = terrestrial.channels[0];
    damaged.cn = INT32_MIN;
    damaged.level = INT32_MIN;
    damaged.mer = INT32_MAX;
    log_channel_to_buffer(terrestrial.plan, damaged, log);
    seed("datalog", "single-damaged-values", log);
}

void battery_seeds() {
    // The logger's own lines: "time,date-time,level,centivolts".
    std::string discharge = "time,time,level,vBat\n", charge = "time,time,level,vBat\n";
    for (int i = 0; i < 12; ++i) {
        char line[64];
        snprintf(line, sizeof line, "%d,01-02-24-10:%02d:00,%d,%d\n", 1700000000 + 600 * i, i * 5,
                 100 - 8 * i, 820 - 12 * i);
        discharge += line;
        snprintf(line, sizeof line, "%d,01-02-24-12:%02d:00,%d,%d\n", 1700010000 + 600 * i, i * 5, 8 * i,
                 700 + 14 * i);
        charge += line;
    }
    seed("battery_curve", "discharge", discharge);
    bytes both(discharge.begin(), discharge.end());
    both.push_back(0);
    both.insert(both.end(), charge.begin(), charge.end());
    seed("battery_curve", "discharge-charge", both);
}

void psi_seeds() {
    using namespace forge;
    bytes pat_section = pat(0x0401, {{0, 0x10}, {101, 0x100}, {102, 0x110}});
    bytes pmt_section = pmt(101, 0x101,
                            {{0x02, 0x101, {}},
                             {0x04, 0x102, descriptor(0x0A, {'s', 'p', 'a', 0})},
                             {0x06, 0x103, descriptor(0x6A, {0x00})}});
    bytes sdt_section = sdt(0x0401, 0x0001,
                            {{101, 0, service_descriptor(0x01, "QV7", "Uno")},
                             {102, 1, service_descriptor(0x02, "QV7", "\x05Radio")}});
    bytes nit_section =
        nit(0x0001, descriptor(0x40, text("Red QV7")),
            descriptor(0x43, {0x01, 0x17, 0x78, 0x00, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00, 0x03}));
    seed("psi", "pat", pat_section);
    seed("psi", "pmt", pmt_section);
    seed("psi", "sdt", sdt_section);
    seed("psi", "nit", nit_section);
    std::vector<bytes> packets;
    for (auto [pid, section] : std::vector<std::pair<int, bytes>>{
             {0x00, pat_section}, {0x100, pmt_section}, {0x11, sdt_section}, {0x10, nit_section}})
        for (const bytes& p : packetise(pid, {section})) packets.push_back(p);
    seed("psi", "stream", join(packets));
}

void s19_seeds() {
    std::string file = "S0030000FC\n";
    for (unsigned address = 0xC000; address < 0xC080; address += 16) {
        unsigned sum = 0x13 + (address >> 8) + (address & 0xFF);
        char line[64];
        int n = snprintf(line, sizeof line, "S113%04X", address);
        for (unsigned i = 0; i < 16; ++i) {
            unsigned byte = (address + i * 7) & 0xFF;
            sum += byte;
            n += snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X", byte);
        }
        snprintf(line + n, sizeof line - static_cast<size_t>(n), "%02X\n", (~sum) & 0xFF);
        file += line;
    }
    // The model name in the data, as the tool looks for it.
    file += "S10BEF005156374152494100E9\n";
    file += "S9030000FC\n";
    seed("s19", "firmware", file);
}

bytes container(uint8_t type, const bytes& payload, EVP_PKEY* key) {
    unsigned char* signature = nullptr;
    size_t length = 0;
    if (key) signature_create(key, payload.data(), payload.size(), &signature, &length);
    bytes out = {kPackageMark, type, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
    out.insert(out.end(), signature, signature + length);
    OPENSSL_free(signature);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void package_seeds() {
    bytes key_text = source_file("tests/fuzz/package_key.pem");
    EVP_PKEY* key =
        private_key_from_pem(reinterpret_cast<const char*>(key_text.data()), key_text.size(), nullptr);
    bytes payload = source_file("data/plans/version");
    seed("package", "firmware-signed", container(kPackageFirmware, payload, key));
    seed("package", "clone-unsigned", container(kPackageClone, payload, nullptr));
    seed("package", "clone-signed", container(kPackageClone, payload, key));
    EVP_PKEY_free(key);
}

void versions_seeds() {
    seed("versions", "package",
         "ALL 1.31.00006\nQV7ARIA 1.31.00006\nFPGA 2.1\nFREESCALE 1.02.00003\nWEB 1.00.00001\n"
         "PLANES 1.04\nSCR 1.00\nPROFILES 1.02\nICONS 1.00\nFILESYSTEM 1.00\n"
         "KERNEL 4.1.15 1584000000\nUBOOT 2017.03 1583000000\n");
}

// The Mpeg screen's input as fuzz_mpeg_screen reads it: the services (a count, then each name in
// its 256-byte field, class and scrambled mark), the chosen service, playing, the status text; the
// tuning mode and frequency display, the channel's band, lock, frequency, orbital position, name and
// network name; then the keys (a count, then each as an index of OK, UP, DOWN, BACK).
struct mpeg_screen_seed {
    struct service {
        const char* name;
        int8_t service_class;
        uint8_t scrambled;
    };
    std::vector<service> services;
    int8_t chosen;
    uint8_t playing, mode, display, satellite, lock;
    uint32_t frequency;
    int32_t orbital;
    const char* channel;
    const char* network;
    bytes keys;
};

bytes mpeg_screen_input(const mpeg_screen_seed& s) {
    bytes out = {static_cast<uint8_t>(s.services.size())};
    auto text = [&out](const char* value, size_t field) {
        bytes b(field, 0);
        memcpy(b.data(), value, std::min(strlen(value), field - 1));
        out.insert(out.end(), b.begin(), b.end());
    };
    auto word = [&out](const void* value, size_t size) {
        const auto* b = static_cast<const uint8_t*>(value);
        out.insert(out.end(), b, b + size);
    };
    for (const auto& service : s.services) {
        text(service.name, 256);
        out.push_back(static_cast<uint8_t>(service.service_class));
        out.push_back(service.scrambled);
    }
    out.insert(out.end(), {static_cast<uint8_t>(s.chosen), s.playing});
    text("", 29);
    out.insert(out.end(), {s.mode, s.display, s.satellite, s.lock});
    word(&s.frequency, sizeof s.frequency);
    word(&s.orbital, sizeof s.orbital);
    text(s.channel, 11);
    text(s.network, 32);
    out.push_back(static_cast<uint8_t>(s.keys.size()));
    out.insert(out.end(), s.keys.begin(), s.keys.end());
    return out;
}

void mpeg_screen_seeds() {
    const std::vector<mpeg_screen_seed::service> mux1 = {
        {"Canal Uno", 1, 0}, {"Canal Dos", 1, 1}, {"Música FM", 0, 0}};
    seed(
        "mpeg_screen", "mux1-list",
        mpeg_screen_input({mux1, 0, 1, 0, 0, 0, 1, 474000000, kOrbitalUnknown, "C21", "QV7 TDT", {0, 2, 2}}));
    std::vector<mpeg_screen_seed::service> many;
    static const char* const kNames[] = {"PROG 1", "PROG 2", "Ελληνική", "Радио", "Data",
                                         "PROG 6", "PROG 7", "PROG 8",   "PROG 9"};
    for (int i = 0; i < 9; ++i) many.push_back({kNames[i], static_cast<int8_t>(i % 3 == 2 ? 4 : i % 2), 0});
    seed("mpeg_screen", "satellite-scrolled",
         mpeg_screen_input(
             {many, 7, 0, 1, 1, 1, 1, 11778000, 192, "S1", "Televisión Española", {0, 1, 2, 2, 2, 3}}));
    seed("mpeg_screen", "empty-unlocked",
         mpeg_screen_input({{}, 0, 0, 0, 0, 0, 0, 474000000, kOrbitalUnknown, "C21", "", {1, 2, 3}}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
        return 2;
    }
    g_corpus = argv[1];
    fuzz_init();
    // A fixed clock, so that the datalogs' dates (and so the seeds) stay the same from run to run.
    const timeval seed_time{1704189600, 0};  // 2 January 2024, 10:00 UTC
    plat_set_wall_time(&seed_time);
    crypto_init();
    frame_seeds();
    monitor_seeds();
    config_seeds();
    record_seeds();
    plan_seeds();
    profile_seeds();
    scr_seeds();
    datalog_seeds();
    battery_seeds();
    psi_seeds();
    s19_seeds();
    package_seeds();
    versions_seeds();
    mpeg_screen_seeds();
    return 0;
}
