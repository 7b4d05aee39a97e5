// Record and message conversions: protoc reads what we write, we read what protoc writes, and
// every conversion survives the round trip.
#include "protobuf/convert.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/plan_record.h"
#include "core/quality_profile.h"
#include "core/scr_record.h"
#include "platform/platform.h"
#include "tests/protobuf/protoc_reader.h"

namespace {

// ---- fixtures -------------------------------------------------------------------------------------

// A plan that owns its channel array.
struct test_plan {
    plan_record plan{};
    explicit test_plan(const char* name, bool satellite, std::vector<channel_record> channels = {}) {
        strncpy(plan.name, name, sizeof plan.name - 1);
        plan.flags = satellite ? PLAN_FLAG_SATELLITE : 0;
        plan.band = PLAN_BAND_UNKNOWN;
        plan.channel_count = static_cast<uint16_t>(channels.size());
        plan.channels = plan_channels_new(channels.size());
        std::copy(channels.begin(), channels.end(), plan.channels);
    }
    ~test_plan() { plan_channels_free(plan.channels); }
};

channel_record channel(const char* name, uint16_t id, uint32_t frequency, uint32_t bandwidth,
                       uint32_t pol = 4) {
    channel_record c{};
    strncpy(c.name, name, sizeof c.name - 1);
    c.id = id;
    c.frequency = frequency;
    c.bandwidth = bandwidth;
    c.polarisation = code_from<channel_pol_code>(pol);
    return c;
}

// Sources: every verdict is its measurement index, so the messages show which index judged what.
int g_band = 0, g_filter = 4, g_units = 0, g_lang = 0;
std::string g_serial = "QV7-000123";
const quality_profile* g_active = nullptr;

conv_hooks test_sources() {
    conv_hooks s{};
    s.units = [] { return g_units; };
    s.band = [] { return g_band; };
    s.polarisation_filter = [] { return g_filter; };
    s.language = [] { return g_lang; };
    s.verdict = [](const channel_record&, int index) { return index; };
    s.serial = [](char out[16]) {
        memset(out, 0, 16);
        memcpy(out, g_serial.data(), std::min<size_t>(g_serial.size(), 16));
        return 16;
    };
    s.active_profile = [] { return g_active; };
    return s;
}

class Convert : public ::testing::Test {
  protected:
    void SetUp() override {
        g_band = 0, g_filter = 4, g_units = 0, g_lang = 0;
        g_serial = "QV7-000123";
        g_active = nullptr;
        conv_set_hooks(test_sources());
    }
    ProtocReader protoc;
};

std::string captured_stdout(const std::function<void()>& work) {
    testing::internal::CaptureStdout();
    work();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// A Channel with measures, packed, as protoc prints it.
std::string channel_with_measures_text(const ProtocReader& protoc, const channel_record& c) {
    msg_arena arena;
    auto* message = arena.message(qv7__channel__init);
    channel_to_message(c, true, false, message, arena);
    std::vector<uint8_t> bytes(qv7__channel__get_packed_size(message));
    qv7__channel__pack(message, bytes.data());
    return protoc.decode("QV7.Channel", bytes);
}

// ---- plans and channels ------------------------------------------------------------------------------

TEST_F(Convert, TerrestrialPlanFileIsReadByProtocAndReadsBack) {
    test_plan source("CCIR", false,
                     {channel("E21", 21, 474000000, 8000000), channel("E22", 22, 482000000, 7000000)});
    source.plan.id = 3;
    source.plan.channels[0].level = 700;  // measures never reach a plan file
    std::vector<uint8_t> bytes;
    int size = plan_to_buffer(source.plan, true, bytes);
    EXPECT_EQ(size, static_cast<int>(bytes.size()));
    EXPECT_EQ(protoc.decode("QV7.Plan", bytes),
              "name: \"CCIR\"\nid: 3\ntipo: 0\nuserplan: true\n"
              "channels {\n  name: \"E21\"\n  id: 21\n  freq: 474000000\n  bw: 8000\n  satellite: false\n"
              "  polarity: 4\n}\n"
              "channels {\n  name: \"E22\"\n  id: 22\n  freq: 482000000\n  bw: 7000\n  satellite: false\n"
              "  polarity: 4\n}\n");

    plan_record read{};
    ASSERT_EQ(message_to_plan(&read, bytes.data(), bytes.size()), 1);
    EXPECT_STREQ(read.name, "CCIR");
    EXPECT_EQ(read.id, 3);
    EXPECT_EQ(read.flags, 0);
    EXPECT_EQ(read.band, PLAN_BAND_UNKNOWN);
    EXPECT_STREQ(read.orbital, "");
    ASSERT_EQ(read.channel_count, 2);
    EXPECT_STREQ(read.channels[1].name, "E22");
    EXPECT_EQ(read.channels[1].id, 22);
    EXPECT_EQ(read.channels[1].frequency, 482000000u);
    EXPECT_EQ(read.channels[1].bandwidth, 7000000u);
    EXPECT_EQ(code_value(read.channels[1].polarisation), 4u);
    EXPECT_EQ(read.channels[0].level, 0);
    plan_channels_free(read.channels);
}

TEST_F(Convert, SatellitePlanCarriesOrbitalBandAndCircular) {
    test_plan source("Astra", true, {channel("H10744", 1, 10744000, 22000000, 1)});
    strcpy(source.plan.orbital, "19.2W");
    source.plan.band = PLAN_BAND_KU;
    source.plan.circular = 1;
    std::vector<uint8_t> bytes;
    plan_to_buffer(source.plan, false, bytes);
    std::string text = protoc.decode("QV7.Plan", bytes);
    EXPECT_NE(text.find("tipo: 1\nuserplan: false\norbital: 32960\n"), std::string::npos) << text;  // 0x80C0
    EXPECT_NE(text.find("satellite: true\n  polarity: 1\n}\nband: 0\ncircular: true\n"), std::string::npos)
        << text;

    plan_record read{};
    ASSERT_EQ(message_to_plan(&read, bytes.data(), bytes.size()), 1);
    EXPECT_EQ(read.flags, PLAN_FLAG_SATELLITE);
    EXPECT_STREQ(read.orbital, "19.2W");
    EXPECT_EQ(read.band, PLAN_BAND_KU);
    EXPECT_EQ(read.circular, 1);
    EXPECT_EQ(code_value(read.channels[0].polarisation), 1u);
    EXPECT_EQ(read.channels[0].bandwidth, 22000000u);
    plan_channels_free(read.channels);
}

TEST_F(Convert, FullRecordNamesAreWrittenCutBetweenCharacters) {
    test_plan source("", false, {channel("", 1, 474000000, 8000000)});
    std::string e14;
    for (int i = 0; i < 14; ++i) e14 += "\xC3\xA9";  // 14 x "é": fills all 28 bytes, no terminator
    memcpy(source.plan.name, e14.data(), sizeof source.plan.name);
    memcpy(source.plan.channels[0].name, "ABCDEFGHIJK", sizeof source.plan.channels[0].name);
    std::vector<uint8_t> bytes;
    plan_to_buffer(source.plan, false, bytes);
    QV7__Plan* read = qv7__plan__unpack(nullptr, bytes.size(), bytes.data());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::string(read->name), e14.substr(0, 26));
    EXPECT_STREQ(read->channels[0]->name, "ABCDEFGHIJ");
    qv7__plan__free_unpacked(read, nullptr);
}

TEST_F(Convert, OrbitalTextParse) {
    struct {
        const char* text;
        uint32_t packed;
    } cases[] = {
        {"19.2E", 192},  {"5.0W", 0x8032}, {"13.0E", 130}, {"30.0W", 0x8000 | 300}, {"180.0W", 0x8000 | 1800},
        {"19.25E", 192}, {"    ", 0},      {"28E", 280}};
    for (const auto& c : cases) EXPECT_EQ(orbital_text_parse(c.text), c.packed) << c.text;
}

// Awkward plan messages that protoc writes, and what the reader makes of them.
TEST_F(Convert, PlanMessagesFromProtoc) {
    const std::string e13 =
        "\\303\\251\\303\\251\\303\\251\\303\\251\\303\\251\\303\\251\\303\\251\\303\\251"
        "\\303\\251\\303\\251\\303\\251\\303\\251\\303\\251";  // 13 x "é", 26 bytes
    struct {
        const char* label;
        std::string text;
        const char* name;
        uint8_t id;
        uint8_t band;
        const char* orbital;
        uint16_t channels;
        const char* first_channel;
    } cases[] = {
        {"no optional fields", "name: \"T\" id: 1 tipo: 1 userplan: false", "T", 1, 0xFF, "", 0, nullptr},
        {"orbital 0 is four blanks", "name: \"S\" id: 2 tipo: 1 userplan: true orbital: 0 band: 1", "S", 2, 1,
         "    ", 0, nullptr},
        {"orbital East", "name: \"S\" id: 2 tipo: 1 userplan: true orbital: 192", "S", 2, 0xFF, "19.2E", 0,
         nullptr},
        {"id keeps its low byte", "name: \"T\" id: 300 tipo: 0 userplan: false", "T", 44, 0xFF, "", 0,
         nullptr},
        {"long name is cut to 27 bytes",
         "name: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\" id: 0 tipo: 0 userplan: false",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0", 0, 0xFF, "", 0, nullptr},
        {"UTF-8 name is cut between characters",
         "name: \"" + e13 + "\\303\\261\" id: 0 tipo: 0 userplan: false", "ééééééééééééé", 0, 0xFF, "", 0,
         nullptr},
        {"long channel name is cut to 10 bytes",
         "name: \"T\" id: 0 tipo: 0 userplan: false channels { name: \"ABCDEFGHIJKL\" id: 5 freq: 1 bw: 8000 "
         "satellite: false }",
         "T", 0, 0xFF, "", 1, "ABCDEFGHIJ"},
        {"UTF-8 channel name keeps whole characters",
         "name: \"T\" id: 0 tipo: 0 userplan: false channels { name: "
         "\"\\303\\221\\303\\221\\303\\221\\303\\221\\303"
         "\\221\\303\\221\" id: 5 freq: 1 bw: 8000 satellite: false }",
         "T", 0, 0xFF, "", 1, "ÑÑÑÑÑ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto bytes = protoc.encode("QV7.Plan", c.text);
        plan_record read{};
        ASSERT_EQ(message_to_plan(&read, bytes.data(), bytes.size()), 1);
        EXPECT_STREQ(read.name, c.name);
        EXPECT_EQ(read.id, c.id);
        EXPECT_EQ(read.band, c.band);
        EXPECT_STREQ(read.orbital, c.orbital);
        ASSERT_EQ(read.channel_count, c.channels);
        if (c.first_channel) {
            EXPECT_STREQ(read.channels[0].name, c.first_channel);
        }
        plan_channels_free(read.channels);
    }
}

TEST_F(Convert, RefusedPlanMessagesLeaveTheRecordAlone) {
    auto tipo2 = protoc.encode("QV7.Plan", "name: \"X\" id: 1 tipo: 2 userplan: false");
    const std::vector<uint8_t> garbage = {0x0A, 0x05, 'C', 'C'};
    plan_record read{};
    read.id = 77;
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(message_to_plan(&read, tipo2.data(), tipo2.size()), 0); }),
              "Plan no terrestre ni satelite\n");
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(message_to_plan(&read, garbage.data(), garbage.size()), 0); }),
              "Error al deserializar con protobuf\n");
    EXPECT_EQ(read.id, 77);
    EXPECT_EQ(read.channels, nullptr);
    captured_stdout([&] { EXPECT_EQ(message_to_plan(nullptr, tipo2.data(), tipo2.size()), 0); });
}

TEST_F(Convert, SingleChannelRoundTrip) {
    test_plan sat("Hispasat", true);
    channel_record source = channel("V11000", 9, 11000000, 30000000, 1);
    std::vector<uint8_t> bytes;
    channel_to_buffer(sat.plan, source, bytes);
    EXPECT_EQ(protoc.decode("QV7.Channel", bytes),
              "name: \"V11000\"\nid: 9\nfreq: 11000000\nbw: 30000\nsatellite: true\npolarity: 1\n");
    channel_record read{};
    read.level = 5;
    ASSERT_EQ(message_to_channel(&read, bytes.data(), bytes.size()), 1);
    EXPECT_STREQ(read.name, "V11000");
    EXPECT_EQ(read.id, 9);
    EXPECT_EQ(code_value(read.polarisation), 1u);
    EXPECT_EQ(read.bandwidth, 30000000u);
    EXPECT_EQ(read.satellite, CHANNEL_TERRESTRIAL);  // the flag follows the plan, not the channel message
    EXPECT_EQ(read.level, 0);
    EXPECT_EQ(message_to_channel(&read, bytes.data(), 3), 0);
}

// ---- measures -----------------------------------------------------------------------------------------

channel_record digital(int standard, bool locked) {
    channel_record c = channel("C", 1, 474000000, 8000000);
    c.kind = CHANNEL_KIND_DIGITAL;
    c.standard = code_from<channel_standard_code>(standard);
    c.lock = locked ? 1 : 0;
    c.level = 650;
    c.cn = -250;
    c.mer = 312;
    c.link_margin = 45;
    c.dvbc_ber = 435;
    c.cber = 520;
    c.vber = 899;
    c.ldpc_ber = 610;
    c.bch_ber = 799;
    c.j83b_ber1 = 411;
    c.j83b_ber2 = 722;
    c.constellation = CONSTELLATION_64QAM;  // 64QAM
    c.symbol_rate = 6875;
    c.isdbt_cber[0] = 501, c.isdbt_cber[1] = 502, c.isdbt_cber[2] = 503;
    c.isdbt_vber[0] = 601, c.isdbt_vber[1] = 602, c.isdbt_vber[2] = 603;
    c.isdbt_constellation[0] = 3, c.isdbt_constellation[1] = -1, c.isdbt_constellation[2] = 5;
    return c;
}

TEST_F(Convert, MeasuresByKindAndStandard) {
    const std::string head = "name: \"C\"\nid: 1\nfreq: 474000000\nbw: 8000\nsatellite: false\npolarity: 4\n";
    const std::string units = "  units: \"dB\\302\\265V\"\n";
    channel_record analog = channel("C", 1, 474000000, 8000000);
    analog.kind = CHANNEL_KIND_ANALOG;
    analog.analog_level = 710, analog.analog_cn = 480, analog.audio_level = 580, analog.va = 130;
    channel_record unclassified = digital(1, true);
    unclassified.kind = CHANNEL_KIND_UNCLASSIFIED;
    struct {
        const char* label;
        channel_record record;
        std::string measure;
        std::string params;
    } cases[] = {
        {"digital not locked", digital(1, false),
         "  type: 100\n  lock: false\n  level: 650\n  cn: -250\n  checkLevel: 0\n  checkCn: 4\n" + units,
         "  bw: 8000000\n"},
        {"DVB-T", digital(1, true),
         "  type: 1\n  lock: true\n  level: 650\n  cn: -250\n  mer: 312\n  cber: 520\n  vber: 899\n"
         "  checkLevel: 0\n  checkCn: 4\n  checkMer: 5\n  checkCber: 8\n  checkVber: 12\n" +
             units,
         "  bw: 8000000\n  modulation: \"64QAM\"\n"},
        {"DVB-T2", digital(2, true),
         "  type: 2\n  lock: true\n  level: 650\n  cn: -250\n  mer: 312\n  cber: 610\n  vber: 799\n  lm: 45\n"
         "  checkLevel: 0\n  checkCn: 4\n  checkMer: 5\n  checkCber: 16\n  checkVber: 17\n  checkLm: 6\n" +
             units,
         "  bw: 8000000\n  modulation: \"64QAM\"\n"},
        {"DVB-C has no vber", digital(3, true),
         "  type: 3\n  lock: true\n  level: 650\n  cn: -250\n  mer: 312\n  cber: 435\n"
         "  checkLevel: 0\n  checkCn: 4\n  checkMer: 5\n  checkCber: 7\n" +
             units,
         "  bw: 8000000\n  modulation: \"64QAM\"\n  sr: 6875\n"},
        {"DVB-S2", digital(6, true),
         "  type: 6\n  lock: true\n  level: 650\n  cn: -250\n  mer: 312\n  cber: 610\n  vber: 799\n  lm: 45\n"
         "  checkLevel: 0\n  checkCn: 4\n  checkMer: 5\n  checkCber: 16\n  checkVber: 17\n  checkLm: 6\n" +
             units,
         "  bw: 8000000\n  modulation: \"64QAM\"\n  sr: 6875\n"},
        {"J.83 annex B", digital(9, true),
         "  type: 9\n  lock: true\n  level: 650\n  cn: -250\n  mer: 312\n  cber: 411\n  vber: 722\n"
         "  checkLevel: 0\n  checkCn: 4\n  checkMer: 5\n  checkCber: 18\n  checkVber: 19\n" +
             units,
         "  bw: 8000000\n  modulation: \"64QAM\"\n"},
        {"ISDB-T without layer B", digital(7, true),
         "  type: 7\n  lock: true\n  level: 650\n  cn: -250\n  mer: 312\n  checkLevel: 0\n  checkCn: 4\n"
         "  checkMer: 5\n" +
             units +
             "  cber_isdbt: 501\n  cber_isdbt: 0\n  cber_isdbt: 503\n"
             "  vber_isdbt: 601\n  vber_isdbt: 0\n  vber_isdbt: 603\n"
             "  checkCber_isdbt: 9\n  checkCber_isdbt: 10\n  checkCber_isdbt: 11\n"
             "  checkVber_isdbt: 13\n  checkVber_isdbt: 14\n  checkVber_isdbt: 15\n",
         "  bw: 8000000\n  modulation: \"64QAM\"\n"},
        {"analog", analog,
         "  type: 0\n  lock: false\n  level: 710\n  cn: 480\n  va: 130\n  checkLevel: 1\n  checkCn: 4\n"
         "  checkVa: 3\n" +
             units + "  audio: 580\n  checkAudio: 2\n",
         "  bw: 8000000\n"},
        {"not classified", unclassified,
         "  type: 100\n  lock: true\n  level: 650\n  cn: -250\n  checkLevel: 0\n  checkCn: 4\n" + units,
         "  bw: 8000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(channel_with_measures_text(protoc, c.record),
                  head + "measure {\n" + c.measure + "}\nparams {\n" + c.params + "}\n");
    }
}

TEST_F(Convert, UnitTextFollowsTheSettingAndAnUnknownModulationIsLeftOut) {
    g_units = 2;
    channel_record c = digital(1, true);
    c.constellation = code_from<channel_constellation_code>(9);
    std::string text = channel_with_measures_text(protoc, c);
    EXPECT_NE(text.find("units: \"dBm\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("params {\n  bw: 8000000\n}\n"), std::string::npos) << text;
    g_units = 7;  // out of range: the first unit
    EXPECT_NE(channel_with_measures_text(protoc, c).find("units: \"dB\\302\\265V\"\n"), std::string::npos);
}

// ---- datalogs -------------------------------------------------------------------------------------------

class ConvertLog : public Convert {
  protected:
    void SetUp() override {
        Convert::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        timeval when{1797586020, 0};  // 2026-12-18 09:27:00 UTC
        plat_set_wall_time(&when);
    }
};

TEST_F(ConvertLog, SingleChannelLogHasThePlanHeadAndOneMeasuredChannel) {
    test_plan sat("Astra", true, {channel("A", 0, 10744000, 0, 1), channel("B", 1, 10773000, 0, 0)});
    strcpy(sat.plan.orbital, "19.2E");
    sat.plan.band = PLAN_BAND_KU;
    channel_record measured = digital(5, true);
    std::vector<uint8_t> bytes;
    int size = log_channel_to_buffer(sat.plan, measured, bytes);
    ASSERT_EQ(size, static_cast<int>(bytes.size()));
    std::string text = protoc.decode("QV7.Log", bytes);
    EXPECT_EQ(text.substr(0, text.find("    channels {")),
              "date: \"18/12/26 09:27\"\ntype: 0\nserial: \"QV7-000123\"\nlog_channels {\n  plans {\n"
              "    name: \"Astra\"\n    id: 0\n    tipo: 1\n    userplan: false\n    orbital: 192\n")
        << text;
    EXPECT_NE(text.find("      satellite: true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("checkCber: 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("        sr: 6875\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("name: \"A\""), std::string::npos) << "the plan's own channels stay out";
    EXPECT_EQ(text.find("spectrum"), std::string::npos);
}

TEST_F(ConvertLog, SerialIsBoundedAndAnErasedSlotIsEmpty) {
    test_plan ter("CCIR", false);
    channel_record c = channel("E21", 21, 474000000, 8000000);
    struct {
        std::string slot;
        const char* shown;
    } cases[] = {{"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOP"}, {std::string(16, '\xFF'), ""}, {"", ""}};
    for (const auto& s : cases) {
        g_serial = s.slot;
        std::vector<uint8_t> bytes;
        log_channel_to_buffer(ter.plan, c, bytes);
        QV7__Log* log = qv7__log__unpack(nullptr, bytes.size(), bytes.data());
        ASSERT_NE(log, nullptr);
        EXPECT_STREQ(log->serial, s.shown);
        qv7__log__free_unpacked(log, nullptr);
    }
}

TEST_F(ConvertLog, ScanLogKeepsTheChannelsOfThePolarisationFilter) {
    test_plan sat("Astra", true,
                  {channel("H1", 0, 10744000, 0, 1), channel("V1", 1, 10773000, 0, 0),
                   channel("H2", 2, 11954000, 0, 3), channel("H3", 3, 10832000, 0, 1)});
    struct {
        int band, filter;
        std::vector<std::string> names;
    } cases[] = {
        {1, 1, {"H1", "H3"}}, {1, 4, {"H1", "V1", "H2", "H3"}}, {0, 1, {"H1", "V1", "H2", "H3"}}, {1, 2, {}}};
    for (const auto& c : cases) {
        g_band = c.band, g_filter = c.filter;
        std::vector<uint8_t> bytes;
        log_plan_to_buffer(sat.plan, bytes);
        QV7__Log* log = qv7__log__unpack(nullptr, bytes.size(), bytes.data());
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->type, 1u);
        ASSERT_EQ(log->log_case, QV7__LOG__LOG_LOG_CHANNELS);
        const QV7__Plan* plan = log->log_channels->plans[0];
        std::vector<std::string> names;
        for (size_t i = 0; i < plan->n_channels; ++i) {
            names.emplace_back(plan->channels[i]->name);
            EXPECT_NE(plan->channels[i]->measure, nullptr);
        }
        EXPECT_EQ(names, c.names) << "band " << c.band << " filter " << c.filter;
        qv7__log__free_unpacked(log, nullptr);
    }
}

// ---- quality profiles ------------------------------------------------------------------------------------

quality_profile sample_profile() {
    quality_profile p{};
    p.id = 51;
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        snprintf(p.names[lang], sizeof p.names[lang], "Perfil %d", lang);
        snprintf(p.icons[lang], sizeof p.icons[lang], "P%d", lang);
    }
    p.units = PROFILE_UNITS_DBMV;
    for (int m = 0; m < kProfileMarks; ++m) {
        if (m == MARK_DVBC_UNUSED) continue;
        p.marks[m] = {m * 10 + 1, m == 4 ? 0 : m * 10 + 2, -(m + 1), m % 3};
    }
    return p;
}

TEST_F(Convert, ProfileFileIsReadByProtocAndReadsBack) {
    quality_profile source = sample_profile();
    source.marks[MARK_DVBC_UNUSED] = {9, 9, 9, 9};  // no field carries mark 18
    source.version = 12;                            // not kept in the stored form
    std::vector<uint8_t> bytes;
    ASSERT_GT(profile_to_buffer(source, bytes), 0);
    std::string text = protoc.decode("QV7.CheckMark", bytes);
    EXPECT_NE(text.find("id: 51\nname: \"Perfil 0\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("units: \"dBmV\"\n"), std::string::npos);
    // DVB-T C/N (mark 4): max 0 is left out; th_min -5 travels as its unsigned bit pattern.
    EXPECT_NE(text.find("checkDVBT {\n  level {\n    min: 31\n    max: 32\n    th_min: 4294967292\n  }\n"
                        "  cn {\n    min: 41\n    th_min: 4294967291\n    th_max: 1\n  }\n"),
              std::string::npos)
        << text;
    // DVB-C: level, cn, mer, cber only.
    size_t dvbc = text.find("checkDVBC {");
    ASSERT_NE(dvbc, std::string::npos);
    std::string dvbc_block = text.substr(dvbc, text.find("checkDVBS {") - dvbc);
    EXPECT_NE(dvbc_block.find("cber {"), std::string::npos);
    EXPECT_EQ(dvbc_block.find("vber {"), std::string::npos);
    EXPECT_EQ(dvbc_block.find("lm {"), std::string::npos);
    EXPECT_EQ(text.find("checkDVBC2"), std::string::npos);

    quality_profile read{};
    ASSERT_EQ(message_to_profile(&read, bytes.data(), bytes.size()), 1);
    quality_profile expected = sample_profile();
    EXPECT_EQ(read.id, expected.id);
    EXPECT_EQ(read.units, PROFILE_UNITS_DBMV);
    EXPECT_EQ(read.version, 0);
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        EXPECT_STREQ(read.names[lang], expected.names[lang]);
        EXPECT_STREQ(read.icons[lang], expected.icons[lang]);
    }
    for (int m = 0; m < kProfileMarks; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(read.marks[m].min, expected.marks[m].min);
        EXPECT_EQ(read.marks[m].max, expected.marks[m].max);
        EXPECT_EQ(read.marks[m].th_min, expected.marks[m].th_min);
        EXPECT_EQ(read.marks[m].th_max, expected.marks[m].th_max);
    }
}

std::string check_mods() {
    std::string mods;
    for (const char* field :
         {"checkAnalogico", "checkDVBT", "checkDVBT2", "checkDVBC", "checkDVBS", "checkDVBS2"})
        mods += std::string(" ") + field + " { level { } cn { } }";
    return mods;
}

TEST_F(Convert, ProfileMessagesFromProtoc) {
    struct {
        const char* label;
        std::string fields;
        std::vector<std::string> names;  // expected per language (one entry: all the same)
        const char* icon0;
        int units;
    } cases[] = {
        {"a single name fills every slot",
         "name: \"Solo\" icon_name: \"SO\" units: \"dBm\"",
         {"Solo"},
         "SO",
         2},
        {"no name at all gives empty names", "units: \"dBmV\"", {""}, "", 1},
        {"unknown unit text gives dBuV", "name: \"A\" icon_name: \"A\" units: \"dBW\"", {"A"}, "A", 0},
        {"long texts are cut",
         "name: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123\" icon_name: \"ABCDEFGHIJKL\" units: \"dBm\"",
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0"},
         "ABCDEFGHI",
         2},
        {"twelve names keep the first eleven",
         "name: \"0\" name: \"1\" name: \"2\" name: \"3\" name: \"4\" name: \"5\" name: \"6\" name: \"7\" "
         "name: \"8\" name: \"9\" name: \"10\" name: \"11\" units: \"dBm\"",
         {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},
         "",
         2},
        {"two names: the rest get the first",
         "name: \"En\" name: \"Es\" units: \"dBm\"",
         {"En", "Es", "En", "En", "En", "En", "En", "En", "En", "En", "En"},
         "",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto bytes = protoc.encode("QV7.CheckMark", "id: 60 " + c.fields + check_mods());
        quality_profile read{};
        ASSERT_EQ(message_to_profile(&read, bytes.data(), bytes.size()), 1);
        EXPECT_EQ(read.id, 60);
        EXPECT_EQ(read.units, c.units);
        for (int lang = 0; lang < kLanguageCount; ++lang)
            EXPECT_EQ(read.names[lang], c.names.size() == 1 ? c.names[0] : c.names[lang]) << lang;
        EXPECT_STREQ(read.icons[0], c.icon0);
        EXPECT_STREQ(read.icons[10], c.icon0[0] ? c.icon0 : "");
        for (const quality_mark& mark : read.marks)
            EXPECT_EQ(mark.min | mark.max | mark.th_min | mark.th_max, 0);
    }
    const std::vector<uint8_t> not_a_profile = {0x08, 0x01};  // id only: required fields missing
    quality_profile untouched{};
    untouched.id = 5;
    EXPECT_EQ(message_to_profile(&untouched, not_a_profile.data(), not_a_profile.size()), 0);
    EXPECT_EQ(untouched.id, 5);
}

TEST_F(Convert, MissingQualityMarkReadsAsZeros) {
    quality_mark mark{1, 2, 3, 4};
    message_to_quality_mark(&mark, nullptr);
    EXPECT_EQ(mark.min | mark.max | mark.th_min | mark.th_max, 0);
}

TEST_F(Convert, ProfileIconNameKeepsWholeCharacters) {
    EXPECT_EQ(profile_icon_name(), nullptr);
    quality_profile p{};
    strcpy(p.icons[0], "DEFAULT");
    strcpy(p.icons[10], "\xCE\x95\xCE\x9B\xCE\x9B\xCE\x97");  // 4 Greek letters, 8 bytes
    g_active = &p;
    EXPECT_STREQ(profile_icon_name(), "DEFAUL");
    g_lang = 10;
    EXPECT_STREQ(profile_icon_name(), "\xCE\x95\xCE\x9B\xCE\x9B");
    g_lang = 42;  // out of range: the first language
    EXPECT_STREQ(profile_icon_name(), "DEFAUL");
}

// ---- SCR multiswitch definitions
// ---------------------------------------------------------------------------

TEST_F(Convert, ScrDefinitionRoundTrip) {
    scr_multiswitch source{};
    source.id = 4;
    strcpy(source.name, "Unicable II");
    source.standard = SCR_STANDARD_EN50607;
    source.band_count = 3;
    source.frequencies[0] = 1210, source.frequencies[1] = 1420, source.frequencies[2] = 1680;
    source.enabled[1] = 1;  // lives only in memory
    std::vector<uint8_t> bytes;
    scr_multiswitch_to_buffer(source, bytes);
    EXPECT_EQ(protoc.decode("QV7.SCRSwitch", bytes),
              "id: 4\nname: \"Unicable II\"\nstandard: 1\nfreqs: 1210\nfreqs: 1420\nfreqs: 1680\n");
    scr_multiswitch read{};
    std::string printed =
        captured_stdout([&] { ASSERT_EQ(message_to_scr_multiswitch(&read, bytes.data(), bytes.size()), 1); });
    EXPECT_EQ(printed, "Deserializo multiswitch Id:4 name Unicable II standard 1 num_freqs: 3 \n");
    EXPECT_STREQ(read.name, "Unicable II");
    EXPECT_EQ(read.band_count, 3);
    EXPECT_EQ(read.frequencies[2], 1680u);
    EXPECT_EQ(read.enabled[1], 0);
}

TEST_F(Convert, ScrDefinitionFromProtocIsBoundedToTheRecord) {
    std::string text = "id: 9 name: \"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\" standard: 2";
    for (int band = 0; band < 40; ++band) text += " freqs: " + std::to_string(1000 + band);
    auto bytes = protoc.encode("QV7.SCRSwitch", text);
    scr_multiswitch read{};
    captured_stdout([&] { ASSERT_EQ(message_to_scr_multiswitch(&read, bytes.data(), bytes.size()), 1); });
    EXPECT_STREQ(read.name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(read.band_count, SCR_MAX_BANDS);
    EXPECT_EQ(read.frequencies[31], 1031u);

    scr_multiswitch untouched{};
    EXPECT_EQ(message_to_scr_multiswitch(&untouched, bytes.data(), 2), 0);
    EXPECT_EQ(captured_stdout([&] { EXPECT_EQ(scr_multiswitch_deserialize(&untouched, nullptr), 0); }),
              "Error al deserializar multiswitch scr\n");
}

}  // namespace
