// Web state export: the state files byte for byte for a table of channel states, the once-only and
// on-change files, the focused screen's data, and safe replacement of the files.
#include "remote/web_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/battery.h"
#include "core/channel.h"
#include "core/config.h"
#include "platform/platform.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "tests/support/bench_root.h"

namespace fs = std::filesystem;

namespace {

constexpr time_t kNow = 1772600767;  // 2026-03-04 05:06:07 UTC
constexpr const char* kDate = "Date;03/04/26|Time;05:06:07|";

int g_focus = 0;
web_spectrum_view g_spectrum{};
web_mpeg_view g_mpeg;
web_lplan_view g_lplan;
std::vector<uint16_t> g_points;

int focus() {
    return g_focus;
}
int spectrum(web_spectrum_view* out) {
    *out = g_spectrum;
    return 1;
}
int mpeg(web_mpeg_view* out) {
    *out = g_mpeg;
    return 1;
}
int lplan(web_lplan_view* out) {
    *out = g_lplan;
    return 1;
}
int points(std::vector<uint16_t>* out) {
    *out = g_points;
    return 1;
}
const char* video_name(int type) {
    return type == 0x1B ? "H.264" : "MPEG-2";
}
const char* audio_name(int codec) {
    return codec == 1 ? "AC3" : "MPEG";
}

class WebExportTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        timeval tv{kNow, 0};
        plat_set_wall_time(&tv);
        plan_store_clear();
        profile_store_clear();
        config_defaults(&config);
        config.band = BAND_TERRESTRIAL;
        config.pol_filter = POL_FILTER_ALL;
        config.mode = MODE_CHANNEL;
        channel_instances_reset();
        web_export_reset();
        ASSERT_GT(plans_load_dir(PLANS_DIR, &current_channel), 0);
        g_focus = 0;
        web_export_set_hooks({focus, nullptr, spectrum, mpeg, video_name, audio_name, lplan, points});
    }
    void TearDown() override {
        web_export_set_hooks({});
        plan_store_clear();
        profile_store_clear();
        BenchRootTest::TearDown();
    }
    static channel_record digital(int standard, int level) {
        channel_record c{};
        snprintf(c.name, sizeof c.name, "C21");
        c.frequency = 474000000;
        c.bandwidth = 8000000;
        c.kind = CHANNEL_KIND_DIGITAL;
        c.standard = code_from<channel_standard_code>(standard);
        c.level = level;
        c.cn = 305;
        c.mer = 284;
        c.lock = 1;
        c.constellation = CONSTELLATION_64QAM;
        c.symbol_rate = 1;
        c.id = 4;
        return c;
    }
    static channel_record analog(int video, int audio) {
        channel_record c{};
        snprintf(c.name, sizeof c.name, "E5");
        c.frequency = 175250000;
        c.kind = CHANNEL_KIND_ANALOG;
        c.analog_level = video;
        c.audio_level = audio;
        c.va = 130;
        c.analog_cn = 450;
        c.audio_offset = 5500;
        c.id = 2;
        return c;
    }
};

std::string header(const char* frequency, const char* channel) {
    return std::string("Frequency;") + frequency + " MHz;CCIR;" + channel + ";|" + kDate;
}

}  // namespace

// The measurement file of the web page for the kinds of channel and the ends of the level bar.
TEST_F(WebExportTest, DataFileByChannelState) {
    const std::string t2 = "Power;60.0;dBµV;-1|C/N;30.5;dB;-1|MER;28.4;dB;-1|PrBER;___;;-1|PtBER;___;;-1|";
    // A locked channel's ratios before and after correction are those of its standard.
    channel_record t2_ratios = digital(2, 600);
    t2_ratios.ldpc_ber = 435;
    t2_ratios.bch_ber = 910;
    channel_record t_ratios = digital(1, 600);
    t_ratios.cber = 612;
    t_ratios.vber = 830;
    struct {
        const char* what;
        channel_record channel;
        std::string expected;
    } cases[] = {
        {"DVB-T2 at 60 dBuV", digital(2, 600), header("474.000", "C21") + t2 + ";;;|Power;10;-1|;;|0;4;8|\n"},
        {"DVB-T2 with its LDPC and BCH ratios", t2_ratios,
         header("474.000", "C21") +
             "Power;60.0;dBµV;-1|C/N;30.5;dB;-1|MER;28.4;dB;-1|PrBER;3.5E-4;;-1|PtBER;<1.0E-8;;-1|" +
             ";;;|Power;10;-1|;;|0;4;8|\n"},
        {"DVB-T with its CBER and VBER", t_ratios,
         header("474.000", "C21") +
             "Power;60.0;dBµV;-1|C/N;30.5;dB;-1|MER;28.4;dB;-1|PrBER;1.2E-6;;-1|PtBER;3.0E-8;;-1|" +
             ";;;|Power;10;-1|;;|0;4;8|\n"},
        {"digital, standard 0, no level", digital(0, 0),
         header("474.000", "C21") +
             "Power;0.0;dBµV;-1|C/N;30.5;dB;-1|MER;>20.0;dB;-1|CBER;___;;-1|;;;|;;;|Power;1;-1|;;|0;4;8|\n"},
        // A channel just tuned, before its first pass: its level reads as missing, on the lowest bar.
        {"digital, not measured yet", digital(2, kLevelUnmeasured),
         header("474.000", "C21") +
             "Power;___;dBµV;-1|C/N;30.5;dB;-1|MER;28.4;dB;-1|PrBER;___;;-1|PtBER;___;;-1|" +
             ";;;|Power;1;-1|;;|0;4;8|\n"},
        {"digital above the bar", digital(2, 1300),
         header("474.000", "C21") +
             "Power;>120.0;dBµV;-1|C/N;30.5;dB;-1|MER;28.4;dB;-1|PrBER;___;;-1|PtBER;___;;-1|" +
             ";;;|Power;20;-1|;;|0;4;8|\n"},
        {"analog", analog(600, 1300),
         header("175.250", "E5") + "Video;60.0;dBµV;-1|Audio;>120.0;dBµV;-1|V/A;13.0;dB;-1|C/"
                                   "N;45.0;dB;-1|;;;|;;;|V;10;-1|A;20;-1|0;2;8|\n"},
    };
    for (auto& c : cases) {
        int written = web_export_data(c.channel);
        std::string text = read_text("/tmp/data");
        EXPECT_EQ(text, c.expected) << c.what;
        EXPECT_EQ(written, static_cast<int>(text.size())) << c.what;
    }
}

TEST_F(WebExportTest, MeasuresFileByChannelState) {
    channel_record unlocked = digital(0, 450);
    unlocked.lock = 0;
    channel_record locked = digital(2, 600);
    locked.packets_a = 1200;
    locked.packets_b = 34;
    locked.errored_packets = 5;
    struct {
        const char* what;
        channel_record channel;
        std::string expected;
    } cases[] = {
        {"locked DVB-T2", locked,
         header("474.000", "C21") + "\nDIGITAL|ANNEXB|Modulation;64QAM;SR;1|Power;60.0;dBµV;-1|C/"
                                    "N;30.5;dB;-1|MER;28.4;dB;-1|PrBER;___;;-1|"
                                    "PtBER;___;;-1|Packets;1200;34;5|"},
        {"unlocked, standard 0", unlocked,
         header("474.000", "C21") +
             "\nDIGITAL|ANNEXA|Modulation;;SR;0|Power;45.0;dBµV;-1|C/N;30.5;dB;-1|MER;>20.0;dB;-1|"
             "CBER;___;;2|"},
        {"analog", analog(600, 500),
         header("175.250", "E5") +
             "\nANALOG|Video;60.0;dBµV;-1|Audio;50.0;dBµV;-1|V/A;13.0;dB;-1|C/N;45.0;dB;-1|"},
    };
    for (auto& c : cases) {
        web_export_measures(c.channel);
        EXPECT_EQ(read_text("/tmp/data_measures"), c.expected) << c.what;
    }
}

// In frequency mode a satellite record's own field (kHz) shows in thousands of the unit, and no
// channel name: the record keeps the name of the channel chosen before it was tuned elsewhere.
TEST_F(WebExportTest, FrequencyModeShowsTheRecordsOwnField) {
    config.mode = MODE_FREQUENCY;
    channel_record c = digital(6, 600);
    c.satellite = CHANNEL_SATELLITE;
    c.frequency = 11000000;
    std::string out;
    web_channel_header(out, c);
    EXPECT_EQ(out, "Frequency;11.000 MHz;CCIR;;|");
    // A satellite IF above 2147 MHz must not print negative.
    config.mode = MODE_FREQUENCY;
    c.frequency = 2149500000u;
    out.clear();
    web_channel_header(out, c);
    EXPECT_EQ(out, "Frequency;2149.500 MHz;CCIR;;|");
}

// The first pass writes every list; later passes rewrite only what changed.
TEST_F(WebExportTest, ListsAreWrittenOnceAndOnChange) {
    ASSERT_GT(profiles_load_dir(PROFILES_DIR), 0);
    channel_record c = digital(2, 600);
    web_export(&c);
    EXPECT_EQ(read_text("/tmp/spans"),
              "0|5MHz|\n1|10MHz|\n2|20MHz|\n3|50MHz|\n4|100MHz|\n5|200MHz|\n6|500MHz|\n7|Full|\n8|Auto|");
    EXPECT_EQ(
        read_text("/tmp/plans"),
        "0|CCIR|fixed|0|\n1|CCIR+LTE|fixed|1|\n2|OIRT|fixed|2|\n3|Hotbird13|fixed|0|\n4|Astra19|fixed|1|\n"
        "5|Astra28|fixed|2|\n6|Eutelsat36B|fixed|3|\n7|Thor0|fixed|4|\n8|Hispasat30|fixed|5|");
    std::string channels = read_text("/tmp/channels");
    EXPECT_EQ(channels.substr(0, 12), "E2;E3;E4;S2;");
    EXPECT_EQ(channels.back(), '9');  // "...;CH69", no terminator
    // One line per profile: position, name and icon in the language, fixed/user, id.
    std::string profiles = read_text("/tmp/profiles");
    const quality_profile& first = *profile_store.profiles[0];
    EXPECT_EQ(profiles.substr(0, profiles.find('\n')), std::string("0|") + first.names[config.lang] + "|" +
                                                           first.icons[config.lang] + "|fixed|" +
                                                           std::to_string(first.id) + "|");
    EXPECT_EQ(std::count(profiles.begin(), profiles.end(), '\n'), profile_store.count - 1);

    // The lists were loaded within the second of that export: the next pass writes them once more
    // (they may have changed after it), the one after that leaves them as they are.
    timeval later{kNow + 5, 0};
    plat_set_wall_time(&later);
    for (const char* f : {"/tmp/spans", "/tmp/plans", "/tmp/profiles", "/tmp/channels"}) fs::remove(real(f));
    web_export(&c);
    EXPECT_TRUE(fs::exists(real("/tmp/plans")));
    EXPECT_TRUE(fs::exists(real("/tmp/profiles")));
    EXPECT_FALSE(fs::exists(real("/tmp/spans")));
    EXPECT_FALSE(fs::exists(real("/tmp/channels")));
    later.tv_sec = kNow + 6;
    plat_set_wall_time(&later);
    for (const char* f : {"/tmp/plans", "/tmp/profiles"}) fs::remove(real(f));
    web_export(&c);
    for (const char* f : {"/tmp/spans", "/tmp/plans", "/tmp/profiles", "/tmp/channels"})
        EXPECT_FALSE(fs::exists(real(f))) << f;
    EXPECT_TRUE(fs::exists(real("/tmp/data")));

    // Another current plan: its channels are written; a plan list changed within the second of the
    // last export is still picked up.
    ASSERT_EQ(plan_set_current(2), 2) << "OIRT";
    plan_store.changed = kNow + 5;
    web_export(&c);
    EXPECT_EQ(read_text("/tmp/channels").substr(0, 3), "R1;");
    EXPECT_TRUE(fs::exists(real("/tmp/plans")));
}

// A current plan without channels leaves the channel list of the last plan.
TEST_F(WebExportTest, PlanWithoutChannelsKeepsTheChannelList) {
    channel_record c = digital(2, 600);
    web_export(&c);
    std::string before = read_text("/tmp/channels");
    plan_record empty{};
    snprintf(empty.name, sizeof empty.name, "Empty");
    plan_record* saved = plan_store.current;
    plan_store.current = &empty;
    web_export(&c);
    EXPECT_EQ(read_text("/tmp/channels"), before);
    plan_store.current = saved;
}

// The Spectrum screen: measurements, trace, markers by span, span name, reference levels.
TEST_F(WebExportTest, GraphMarkersBySpan) {
    for (int i = 0; i < WEB_TRACE_POINTS; ++i) g_spectrum.display[i] = static_cast<int16_t>(i % 3 - 1);
    g_spectrum.reference_dbuv = 80;
    std::string trace;
    for (int i = 0; i < WEB_TRACE_POINTS; ++i) trace += (i ? ";" : "") + std::to_string(i % 3 - 1);
    channel_record sat = digital(6, 600);
    sat.satellite = CHANNEL_SATELLITE;
    sat.bandwidth = 36000000;  // half of it x 264 passes 32 bits
    struct {
        const char* what;
        channel_record channel;
        int span, dbdiv;
        std::string markers;
    } cases[] = {
        {"digital, 50 MHz", digital(2, 600), 3, 0, ";1;132;111;153|Span:50MHz|80;70;60|"},
        {"digital, terrestrial Auto has no width", digital(2, 600), 8, 0, ";1;132;-1;-1|Span:Auto|80;70;60|"},
        {"digital wider than the span", digital(2, 600), 0, 1, ";1;132;-1;-1|Span:5MHz|80;60;40|"},
        {"satellite, Full", sat, 7, 0, ";1;132;129;135|Span:Full|80;70;60|"},
        {"analog audio carrier", analog(600, 500), 3, 0, ";0;132;161|Span:50MHz|80;70;60|"},
        {"analog audio beyond the trace", analog(600, 500), 0, 0, ";0;132;-1|Span:5MHz|80;70;60|"},
        {"analog, terrestrial Auto", analog(600, 500), 8, 0, ";0;132;-1|Span:Auto|80;70;60|"},
    };
    for (auto& c : cases) {
        config.span = c.span;
        config.dbdiv = c.dbdiv;
        ASSERT_GT(web_export_graph(c.channel), 0);
        std::string text = read_text("/tmp/graph");
        size_t at = text.find(trace);
        ASSERT_NE(at, std::string::npos) << c.what;
        std::string selection = std::to_string(c.channel.id);
        EXPECT_EQ(text.substr(at + trace.size()), c.markers + "0;" + selection + ";8|") << c.what;
    }
    // The measurement items before the trace.
    config.span = 3;
    web_export_graph(digital(2, 600));
    EXPECT_EQ(read_text("/tmp/graph")
                  .substr(0, 120 + 0)
                  .find(header("474.000", "C21") + "Power;60.0;dBµV;-1|C/N;30.5;dB;-1|;;;|-1;0;1"),
              0u);
    web_export_graph(analog(600, 500));
    EXPECT_EQ(read_text("/tmp/graph")
                  .find(header("175.250", "E5") + "Video;60.0;dBµV;-1|V/A;13.0;dB;-1|C/N;45.0;dB;-1|-1;0;1"),
              0u);
}

// The focused screen decides which screen file follows; the binary files have their exact sizes.
TEST_F(WebExportTest, FocusedScreenFiles) {
    for (int i = 0; i < WEB_TRACE_POINTS; ++i) g_spectrum.source[i] = static_cast<int16_t>(-32 * i);
    g_points = {0x0102, 0xFF80, 0x7F00};
    channel_record c = digital(2, 600);
    g_focus = 4;  // Satellite Test: nothing more
    web_export(&c);
    for (const char* f : {"/tmp/graph", "/tmp/spectrum.bin", "/tmp/data_mpeg", "/tmp/data_scan",
                          "/tmp/data_lplan", "/tmp/constellation.bin"})
        EXPECT_FALSE(fs::exists(real(f))) << f;
    g_focus = WEB_SCREEN_SPECTRUM;
    web_export(&c);
    std::string bin = read_text("/tmp/spectrum.bin");
    ASSERT_EQ(bin.size(), 528u);
    EXPECT_EQ(std::memcmp(bin.data(), g_spectrum.source, 528), 0);
    EXPECT_TRUE(fs::exists(real("/tmp/graph")));
    g_focus = WEB_SCREEN_CONSTELLATION;
    web_export(&c);
    EXPECT_EQ(read_text("/tmp/constellation.bin"), std::string("\x02\x01\x80\xFF\x00\x7F", 6));
}

// The battery file: the gauge's figure, as the title bar shows it, and its state in meterlink's
// words, at every pass.
TEST_F(WebExportTest, BatteryFileFollowsTheGauge) {
    struct battery_case {
        int level, charge_code, charging, external;
        const char* file;
    };
    const battery_case cases[] = {
        {100, 4, 0, 1, "Battery;100;FULLCHARGE|"}, {35, 2, 1, 1, "Battery;35;CHARGING|"},
        {80, 1, 0, 0, "Battery;80;VBAT|"},         {0, 1, 0, 0, "Battery;0;VBAT|"},
        {50, 0, 0, 1, "Battery;50;EXT|"},
    };
    channel_record c = digital(1, 600);
    for (const battery_case& b : cases) {
        battery_state.level = b.level;
        battery_state.charge_code = b.charge_code;
        battery_state.charging = b.charging;
        battery_state.external_supply = b.external;
        web_export(&c);
        EXPECT_EQ(read_text("/tmp/battery"), b.file);
    }
    battery_state = {};
}

TEST_F(WebExportTest, MpegFile) {
    mpeg_service tv{};
    snprintf(tv.name, sizeof tv.name, "La 1|HD;");
    tv.service_id = 1025;
    tv.channel_number = 1;
    tv.service_class = 1;
    tv.video = mpeg_video_ref{101, 0x1B, 0};
    tv.audios = {{102, "spa", 0, 0}, {103, "eng", 1, 0}};
    mpeg_service radio{};
    snprintf(radio.name, sizeof radio.name, "RNE");
    radio.service_id = 1026;
    radio.channel_number = -1;
    radio.major_channel_number = 7;
    radio.minor_channel_number = 2;
    radio.scrambled = 1;
    mpeg_service other{};
    snprintf(other.name, sizeof other.name, "Data");
    other.channel_number = -1;
    other.service_class = -1;
    g_mpeg.bit_rate_kbps = 24130;
    g_mpeg.network_id = 12345;
    g_mpeg.network_name = "RTVE";
    g_mpeg.original_network_id = 8916;
    g_mpeg.transport_stream_id = 1000;
    g_mpeg.pat_services = 3;
    g_mpeg.services = {tv, radio, other};
    channel_record c = digital(1, 600);
    ASSERT_GT(web_export_mpeg(c), 0);
    EXPECT_EQ(
        read_text("/tmp/data_mpeg"),
        header("474.000", "C21") +
            "Modulation;64QAM;SR;1|CBRT;24.13Mbps|NIT;12345;RTVE|ONID;8916|PAT;3|TSID;1000|\n"
            "Service;La 1_HD_;1;0;1025;1;0|Video;101;H.264;0|Audio;102;MPEG;spa;0|Audio;103;AC3;eng;0|\n"
            "Service;RNE;0;1;1026;7.2;0|\n"
            "Service;Data;-1;0;0;-1;0|\n");
    // No bit rate, no NIT, no transport stream id; a rate below 1 Mbps.
    struct {
        int kbps;
        const char* text;
    } rates[] = {{0, "CBRT;---|NIT;;|"}, {640, "CBRT;640kbps|NIT;;|"}};
    for (auto& r : rates) {
        g_mpeg = {};
        g_mpeg.bit_rate_kbps = r.kbps;
        web_export_mpeg(c);
        std::string text = read_text("/tmp/data_mpeg");
        EXPECT_NE(text.find(std::string(r.text) + "ONID;0|PAT;0|TSID;|\n"), std::string::npos) << text;
    }
}

TEST_F(WebExportTest, ScanAndLearningFiles) {
    plan_record plan{};
    snprintf(plan.name, sizeof plan.name, "Mine");
    channel_record channels[2] = {digital(2, 600), analog(600, 500)};
    channels[0].frequency = 474166700;
    plan.channels = channels;
    plan.channel_count = 2;
    plan_record* saved = plan_store.current;
    plan_store.current = &plan;
    web_export_scan();
    EXPECT_EQ(
        read_text("/tmp/data_scan"),
        std::string("Mine;2;|") + kDate + "\n" +
            "Frequency;474.1667 MHz;C21;0|Frequency;474.166 MHz;C21;0|Power;60.0;dBµV;-1|C/N;30.5;dB;-1|"
            "MER;28.4;dB;-1|PrBER;___;;-1|PtBER;___;;-1|\n"
            "Frequency;175.2500 MHz;E5;1|Frequency;175.250 MHz;E5;1|Video;60.0;dBµV;-1|Audio;50.0;dBµV;-1|"
            "V/A;13.0;dB;-1|C/N;45.0;dB;-1|;;;|\n");
    g_lplan.progress = 42;
    g_lplan.learned = {channels[0], channels[1]};
    web_export_lplan();
    EXPECT_EQ(read_text("/tmp/data_lplan"), std::string("Mine;2;42;2;|") + kDate + "\n" +
                                                "Frequency;474.166 MHz;C21;0|Power;60.0;dBµV;-1|\n"
                                                "Frequency;175.250 MHz;E5;1|Video;60.0;dBµV;-1|\n");
    plan_store.current = saved;
}

// A file planted in /tmp (a link to another file) is replaced, never written through; the web
// server can read the result.
TEST_F(WebExportTest, PlantedLinksAreNotFollowed) {
    std::string victim = real("/etc/victim");
    std::ofstream(victim) << "keep";
    fs::create_symlink(victim, real("/tmp/data"));
    fs::create_symlink(victim, real("/tmp/data_measures.tmp"));
    channel_record c = digital(2, 600);
    EXPECT_GT(web_export_data(c), 0);
    EXPECT_GT(web_export_measures(c), 0);
    EXPECT_EQ(read_text("/etc/victim"), "keep");
    EXPECT_FALSE(fs::is_symlink(real("/tmp/data")));
    EXPECT_EQ(
        (fs::status(real("/tmp/data")).permissions() & fs::perms::all),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(real("/tmp/data_measures.tmp")));
}

// A file that cannot be created is skipped; the others are written.
TEST_F(WebExportTest, UnwritableFileIsSkipped) {
    fs::create_directories(real("/tmp/data.tmp/x"));  // the fresh file cannot be made
    channel_record c = digital(2, 600);
    EXPECT_EQ(web_export_data(c), -1);
    EXPECT_GT(web_export_measures(c), 0);
}

TEST_F(WebExportTest, AppendLine) {
    channel_record c = digital(2, 600);
    ASSERT_GT(web_append_line("/tmp/log", c), 0);
    ASSERT_GT(web_append_line("/tmp/log", analog(600, 500)), 0);
    EXPECT_EQ(read_text("/tmp/log"),
              std::string(kDate) +
                  "Frequency;474.000 MHz;CCIR;C21;|Power;60.0;dBµV;-1|C/N;30.5;dB;-1|MER;28.4;dB;-1|"
                  "PrBER;___;;-1|PtBER;___;;-1|PktErrs;0;;0|\n" +
                  kDate +
                  "Frequency;175.250 "
                  "MHz;CCIR;E5;|Video;60.0;dBµV;-1|Audio;50.0;dBµV;-1|V/A;13.0;dB;-1|C/N;45.0;dB;-1|\n");
}

// A composition longer than the export buffer is cut at its end; what it holds is written.
TEST_F(WebExportTest, LongServiceListIsCutAtTheBuffer) {
    mpeg_service service{};
    memset(service.name, 'N', sizeof service.name - 1);
    service.channel_number = -1;
    g_mpeg = {};
    g_mpeg.services.assign(100, service);
    EXPECT_EQ(web_export_mpeg(digital(2, 600)), 16384);
    std::string text = read_text("/tmp/data_mpeg");
    EXPECT_EQ(text.size(), 16384u);
    EXPECT_EQ(text.substr(text.size() - 4), "NNNN");
}
