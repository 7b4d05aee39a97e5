// Every command of the remote-control protocol against the running meter: QV7 on a bench root with a
// scene of the test's own, in a private network namespace, driven with raw frames. Each command's
// reply is checked byte for byte or by its layout, and its effect where the meter shows it: the live
// configuration (CMD_GETCONFIG), the FPGA's command words and the clock in the bench's logs, the
// factory flash images, the plan, profile and datalog folders, and the web state files of remote mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/config_settings.h"
#include "core/crc32.h"
#include "core/factory.h"
#include "core/serial.h"
#include "records/profile_store.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/support/client_link.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScene = R"({"name": "remote commands",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "bandwidth_mhz": 8, "constellation": "64QAM",
     "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K", "level_dbuv": 65.0, "cn_db": 32.0,
     "mer_db": 31.0}]}})";

// CCIR plan index of channel 21 (474 MHz); the remote-mode items of the screens.
constexpr int kCh21 = 51;
constexpr int kSpan50MHz = 3;

bytes u16le(int v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
bytes u32le(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
bytes join(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
bytes text_bytes(const std::string& text, size_t size) {
    bytes out(size, 0);
    std::copy_n(text.begin(), std::min(size, text.size()), out.begin());
    return out;
}

class RemoteCommandsE2ETest : public RemoteMeterTest {
  protected:
    void SetUp() override {
        RemoteMeterTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    }
    void TearDown() override {
        // The meter's console tells why a command went unanswered.
        if (HasFailure()) {
            const std::string console = read_text("/tmp/qv7.out");
            std::cout << "QV7 console (end):\n"
                      << console.substr(console.size() > 4000 ? console.size() - 4000 : 0);
        }
        RemoteMeterTest::TearDown();
    }
    // The whole reply frame of one request (empty when none came).
    bytes exchange(const bytes& payload) { return live_client().exchange(payload); }
    // The acknowledgement frame of a code: its reply code and no data.
    static bytes ack(uint8_t code) { return frame({static_cast<uint8_t>(code + 0x30)}); }
    bool acknowledged(const bytes& payload) { return exchange(payload) == ack(payload[0]); }
    config_record live_config() {
        config_record record{};
        const bytes image = request(0x63);
        EXPECT_EQ(image.size(), 945u);
        EXPECT_GE(deserialize_config(image.data(), image.size(), &record), 0);
        return record;
    }
    // Waits until the FPGA has been given the command word (8 hex digits) after the first `from`
    // words of its log.
    bool fpga_word_after(size_t from, const std::string& word) {
        return wait_until([&] {
            const auto words = bench_log_lines("fpga.log");
            return words.size() > from &&
                   std::find(words.begin() + static_cast<long>(from), words.end(), word) != words.end();
        });
    }
    size_t fpga_words() { return bench_log_lines("fpga.log").size(); }
    // A state file of remote mode once it holds text that satisfies the test.
    std::string state_file(const std::string& path, const std::function<bool(const std::string&)>& ok) {
        std::string text;
        wait_until([&] {
            text = read_text(path);
            return ok(text);
        });
        return text;
    }
};

TEST_F(RemoteCommandsE2ETest, ReadingsAndFixedRepliesHaveTheirLayouts) {
    bytes version = join(bytes{0x53}, text_bytes("1.31.00006", 15));
    bytes fpga_version = join(bytes{0x53}, text_bytes("2.3", 15));
    struct row {
        const char* what;
        bytes request;
        bytes reply;       // the whole reply frame, when it is known to the byte
        size_t data_size;  // otherwise: the reply's data bytes after the reply code
    } rows[] = {
        {"CMD_GETVERSION", {0x23}, frame(version), 0},
        {"CMD_GETVERSION 1, the FPGA", {0x23, 1}, frame(fpga_version), 0},
        {"CMD_GETVERSION 7", {0x23, 7}, frame(join(bytes{0x53}, bytes(15, 0))), 0},
        {"code 0x40 without a handler", {0x40}, frame({0x71}), 0},
        {"code 0x00", {0x00}, frame({0x31}), 0},
        {"code 0xCF", {0xCF}, frame({0x00}), 0},
        {"CMD_GETADCSAT", {0x06}, frame({0x36, 0x00}), 0},
        {"CMD_GETVCAG", {0x19}, frame({0x49, 0x00}), 0},
        {"0x65", {0x65}, frame({0x95, 0x00, 0x00}), 0},
        {"0x68", {0x68}, frame({0x98, 0x01}), 0},
        {"CMD_GETUPDATEVERSION", {0x69}, frame(join(bytes{0x99}, bytes(15, 0))), 0},
        {"CMD_SETFI 1094", {0x09, 0x46, 0x04}, ack(0x09), 0},
        {"CMD_SETPREAMP", {0x0b, 3}, ack(0x0b), 0},
        {"0x29", {0x29, 1}, ack(0x29), 0},
        {"0x2a", {0x2a, 1}, ack(0x2a), 0},
        {"0x66", {0x66, 1, 2}, ack(0x66), 0},
        {"CMD_SETTRACES 100", {0x2f, 100, 0}, ack(0x2f), 0},
        {"CMD_GETPWR", {0x05}, {}, 2},
        {"CMD_GETRFPWR", {0x18}, {}, 2},
        {"CMD_GETPOWERSTATUS", {0x21}, {}, 10},
        {"CMD_GETTEMP", {0x22}, {}, 1},
        {"CMD_GETCHANNEL", {0x1e}, {}, 32},
        {"CMD_GETZONE", {0x2e}, {}, 1},
        {"CMD_GETMAC", {0x16}, {}, 6},
        {"CMD_GETSERIAL 0", {0x14, 0}, {}, 16},
        {"CMD_GETSERIAL 9, a kind without data", {0x14, 9}, frame(join(bytes{0x44}, bytes(16, 0))), 0},
        {"CMD_GETESPECTRO 0..255", join(join({0x07}, u16le(0)), u16le(255)), {}, 514},
        {"CMD_GETESPECTRO 1000..1023", join(join({0x07}, u16le(1000)), u16le(1023)), {}, 50},
        {"CMD_GETPLOT", {0x52}, {}, 533},
        {"CMD_GETCONFIG", {0x63}, {}, 945},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const bytes reply = exchange(r.request);
        if (!r.reply.empty()) {
            EXPECT_EQ(reply, r.reply);
            continue;
        }
        ASSERT_EQ(reply.size(), r.data_size + 5);
        EXPECT_EQ(reply[3], r.request[0] + 0x30);
    }
    // Refusals: no reply, and the connection stays.
    const bytes refused[] = {
        {0x09, 0x47, 0x04},                         // CMD_SETFI 1095
        join(join({0x07}, u16le(10)), u16le(9)),    // CMD_GETESPECTRO first above last
        join(join({0x07}, u16le(0)), u16le(1024)),  // ... past the last index
        {0x06, 0},                                  // a reading with data
        {0x23, 1, 2},                               // CMD_GETVERSION with two bytes
        {0x51, 'l', 's', 0x43, 0xC9, 0x67, 0xD3},   // CMD_EXEC with a bad check value
        {0x51, 'l', 's', 0x43, 0xC9, 0x67, 0xD2},   // ... and a good one: service mode is off
    };
    for (const bytes& r : refused) EXPECT_TRUE(live_client().refuses(r)) << static_cast<int>(r[0]);

    // The plot: 264 points (08 01), the trace, the reference level and the span.
    const bytes plot = request(0x52);
    ASSERT_EQ(plot.size(), 533u);
    EXPECT_EQ(plot[0], 0x08);
    EXPECT_EQ(plot[1], 0x01);
    EXPECT_EQ(plot[532], live_config().span);
    // The configuration record: type 5, L 940.
    const bytes record = request(0x63);
    ASSERT_EQ(record.size(), 945u);
    EXPECT_EQ(record[0], 0x05);
    EXPECT_EQ(record[1], 0xAC);
    EXPECT_EQ(record[2], 0x03);
    // The remote spectrum past its 512 entries reads as zeros; the reply ends in two zero bytes.
    const bytes high = request(0x07, join(u16le(1000), u16le(1023)));
    EXPECT_EQ(high, bytes(50, 0));
    // The zone answers the flash's byte, 0 for the unset 255.
    const auto zone = static_cast<uint8_t>(read_text("/dev/mtdblock3").at(kFactoryZoneOffset));
    EXPECT_EQ(request(0x2e), (bytes{static_cast<uint8_t>(zone == 255 ? 0 : zone)}));
}

TEST_F(RemoteCommandsE2ETest, SettersChangeTheLiveConfigurationWithinTheirRanges) {
    struct row {
        const char* what;
        bytes request;
        size_t field;  // the offset of an int field
        int32_t expected;
    } rows[] = {
        {"CMD_SETADMODE 2", {0x1b, 2}, offsetof(config_record, admode), 2},
        {"CMD_SETADMODE 3 is out of range", {0x1b, 3}, offsetof(config_record, admode), 2},
        {"CMD_SETDFE 1", {0x1f, 1}, offsetof(config_record, dfe), 1},
        {"CMD_SETSPAN 7", {0x25, 7}, offsetof(config_record, span), 7},
        {"CMD_SETSPAN 9 is out of range", {0x25, 9}, offsetof(config_record, span), 7},
        {"CMD_SETREFLEV 7", {0x55, 7}, offsetof(config_record, spect_reflev), 7},
        {"CMD_SETREFLEV 9 is out of range", {0x55, 9}, offsetof(config_record, spect_reflev), 7},
        {"CMD_SETBW 2", {0x56, 2}, offsetof(config_record, bw), 2},
        {"CMD_SETSR 27500: manual", join({0x57}, u16le(27500)), offsetof(config_record, sr), 10},
        {"CMD_SETSR 27500: the rate", join({0x57}, u16le(27500)), offsetof(config_record, sr_manual), 27500},
        {"CMD_SETSR 0: automatic", join({0x57}, u16le(0)), offsetof(config_record, sr), 0},
        {"CMD_SETMODULATION 7", {0x58, 7}, offsetof(config_record, modulation), 7},
        {"CMD_SETSTANDARD 2", {0x59, 2}, offsetof(config_record, standard), 2},
        {"CMD_SETUNITS 2", {0x62, 2}, offsetof(config_record, units), 2},
        {"CMD_SETUNITS 3 is out of range", {0x62, 3}, offsetof(config_record, units), 2},
        {"CMD_SETAUTOOFF 0x35: suspend", {0x61, 0x35}, offsetof(config_record, autosuspend), 5},
        {"CMD_SETAUTOOFF 0x35: power-off", {0x61, 0x35}, offsetof(config_record, autopoweroff), 3},
        {"CMD_SETMODE 1", {0x60, 1}, offsetof(config_record, mode), 1},
        {"CMD_SETPROFILE 1", {0x24, 1}, offsetof(config_record, qprofile), 1},
        {"CMD_SETPLAN 0", {0x0e, 0}, offsetof(config_record, plan), 0},
        {"CMD_SETCHANNEL: channel mode", {0x0d, kCh21}, offsetof(config_record, mode), 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(acknowledged(r.request));
        EXPECT_EQ(config_int_field(live_config(), r.field), r.expected);
    }
    // Span 8 ("Auto") and the terrestrial reference level 8 are taken, though the record's own range
    // stops at 7: the span shows in the plot's last byte.
    EXPECT_TRUE(acknowledged({0x25, 8}));
    EXPECT_EQ(request(0x52).at(532), 8);
    EXPECT_TRUE(acknowledged({0x55, 8}));
    // The defaults come back with CMD_RESETCONFIG, not saved.
    config_record defaults{};
    config_defaults(&defaults);
    EXPECT_TRUE(acknowledged({0x27}));
    const config_record reset = live_config();
    EXPECT_EQ(reset.admode, defaults.admode);
    EXPECT_EQ(reset.span, defaults.span);
    EXPECT_EQ(reset.units, defaults.units);

    // CMD_SETCONFIG replaces the record whole; a damaged one changes nothing and gets no reply.
    config_record mine = live_config();
    mine.dbdiv = 1;
    mine.lang = LANG_SPANISH;
    bytes image(kConfigFileMax);
    image.resize(static_cast<size_t>(serialize_config(&mine, image.data())));
    EXPECT_TRUE(acknowledged(join({0x64}, image)));
    EXPECT_EQ(live_config().dbdiv, 1);
    EXPECT_EQ(live_config().lang, LANG_SPANISH);
    bytes damaged = image;
    damaged.resize(damaged.size() / 2);
    EXPECT_TRUE(live_client().refuses(join({0x64}, damaged)));
    EXPECT_EQ(live_config().lang, LANG_SPANISH);
}

// The setters and the record take a setting's legal values (core/config_settings.h) and refuse the
// value above them, leaving the setting as it was.
TEST_F(RemoteCommandsE2ETest, TheSettersAndTheRecordRefuseAValueOutsideTheSettingsRow) {
    const struct {
        uint8_t code;
        const config_setting& row;
    } setters[] = {
        {CMD_SETADMODE, CONFIG_SETTING(admode)},
        {CMD_SETDFE, CONFIG_SETTING(dfe)},
        {CMD_SETBW, CONFIG_SETTING(bw)},
        {CMD_SETMODULATION, CONFIG_SETTING(modulation)},
        {CMD_SETSTANDARD, CONFIG_SETTING(standard)},
        {CMD_SETMODE, CONFIG_SETTING(mode)},
        {CMD_SETUNITS, CONFIG_SETTING(units)},
    };
    auto field = [](const config_record& record, const config_setting& row) {
        int32_t value;
        memcpy(&value, reinterpret_cast<const uint8_t*>(&record) + row.offset, sizeof value);
        return value;
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.row.name);
        EXPECT_TRUE(acknowledged({s.code, static_cast<uint8_t>(s.row.last)}));
        EXPECT_EQ(field(live_config(), s.row), s.row.last);
        EXPECT_TRUE(acknowledged({s.code, static_cast<uint8_t>(s.row.first)}));
        EXPECT_TRUE(acknowledged({s.code, static_cast<uint8_t>(s.row.last + 1)}));
        EXPECT_EQ(field(live_config(), s.row), s.row.first);
    }
    // A record whose bandwidth is no bandwidth code is taken with the bandwidth kept.
    EXPECT_TRUE(acknowledged({CMD_SETBW, BANDWIDTH_6MHZ}));
    config_record mine = live_config();
    mine.bw = code_from<config_bandwidth_code>(BANDWIDTH_8MHZ + 1);
    mine.dbdiv = 0;
    bytes image(kConfigFileMax);
    image.resize(static_cast<size_t>(serialize_config(&mine, image.data())));
    EXPECT_TRUE(acknowledged(join({CMD_SETCONFIG}, image)));
    EXPECT_EQ(live_config().dbdiv, 0);
    EXPECT_EQ(live_config().bw, BANDWIDTH_6MHZ);
}

TEST_F(RemoteCommandsE2ETest, FrontEndCommandsReachTheFpgaAndTheTuners) {
    struct row {
        const char* what;
        bytes request;
        const char* word;  // the FPGA command word that follows
    } rows[] = {
        {"CMD_SETGAINPATH 3: attenuator 1", {0x04, 3}, "03000001"},
        {"CMD_SETGAINPATH 0: attenuator 6", {0x04, 0}, "03000006"},
        {"CMD_SETFILTER 2: filter 5", {0x03, 2}, "04000005"},
        {"CMD_SETPOSTAMP 0x34: CAG 3", {0x0c, 0x34}, "12000031"},
        {"CMD_INIT_FREESCALE: CAG 1", {0x11}, "12000011"},
        {"CMD_SETFILTER 4: the satellite tuner's filter 1", {0x03, 4}, "04000001"},
        {"CMD_SETAGC2 5 on the satellite tuner's path: CAG2 5", {0x02, 5}, "13000051"},
        {"CMD_SETFILTER 1: back on the terrestrial filter 6", {0x03, 1}, "04000006"},
        {"CMD_SETFILTER 3: the start-up filter 2", {0x03, 3}, "04000002"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const size_t before = fpga_words();
        EXPECT_TRUE(acknowledged(r.request));
        EXPECT_TRUE(fpga_word_after(before, r.word));
    }
    // The filter 1 puts the band on satellite, another one back on terrestrial.
    EXPECT_EQ(code_value(live_config().band), 0);
    // The terrestrial tuner on the scene's carrier; the remote capture of it stands well above the
    // band's edge, and the two bytes after the entries are zero.
    EXPECT_TRUE(acknowledged(join({0x01}, u32le(474000000))));
    const bytes spectrum = request(0x07, join(u16le(0), u16le(255)));
    ASSERT_EQ(spectrum.size(), 514u);
    auto entry = [&](int i) { return static_cast<int16_t>(spectrum[2 * i] | spectrum[2 * i + 1] << 8); };
    int top = entry(100);
    for (int i = 100; i < 160; ++i) top = std::max<int>(top, entry(i));
    EXPECT_GT(top - entry(5), 20 * 32) << top << " " << entry(5);
    EXPECT_EQ(spectrum[512], 0);
    EXPECT_EQ(spectrum[513], 0);
    // The gains of the set, each stored with it, and the tuner's level reading.
    for (const bytes& r : {bytes{0x02, 60}, bytes{0x0a, 3}, bytes{0x12, 2}, bytes{0x0c, 0x14}})
        EXPECT_TRUE(acknowledged(r)) << static_cast<int>(r[0]);
    EXPECT_EQ(request(0x05).size(), 2u);
}

TEST_F(RemoteCommandsE2ETest, FactoryDataGoesToTheFlashAndComesBack) {
    service_mode_where_no_ingress_is_told(real(kDebugMarkerPath));
    EXPECT_TRUE(acknowledged(join({0x13, 0}, text_bytes("QV7-77", 16))));
    // The name before the hyphen in the slot, the number in its byte 16.
    EXPECT_EQ(request(0x14, {0}), text_bytes("QV7", 16));
    EXPECT_EQ(read_text("/dev/mtdblock2").at(16), 77);
    const bytes mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_TRUE(acknowledged(join({0x15}, mac)));
    EXPECT_EQ(request(0x16), mac);
    EXPECT_EQ(read_text("/dev/mtdblock3").substr(kFactoryMacOffset, 6), std::string(mac.begin(), mac.end()));
    // Service mode from the meter itself: the flash byte and the marker together (who else may ask
    // is the remote links' test's). Where the system cannot tell the interface, the gate refuses it.
    if (tcp_ingress_reported()) {
        EXPECT_TRUE(acknowledged({0x33, 1}));
        EXPECT_EQ(read_text("/dev/mtdblock3").at(kFactoryModeOffset), 1);
        EXPECT_TRUE(fs::exists(real("/etc/default/debug")));
    } else {
        EXPECT_FALSE(acknowledged({0x33, 1})) << kNoTcpIngress;
    }
    EXPECT_TRUE(acknowledged({0x33, 0}));
    EXPECT_EQ(read_text("/dev/mtdblock3").at(kFactoryModeOffset), 0);
    EXPECT_FALSE(fs::exists(real("/etc/default/debug")));
    // A zone above 6 changes nothing.
    const char zone = read_text("/dev/mtdblock3").at(kFactoryZoneOffset);
    EXPECT_TRUE(acknowledged({0x2d, 7}));
    EXPECT_EQ(read_text("/dev/mtdblock3").at(kFactoryZoneOffset), zone);
    // The accessory: stored by the power microcontroller's side, acknowledged.
    EXPECT_TRUE(acknowledged({0x10, 0x34, 0x12, 1}));
}

TEST_F(RemoteCommandsE2ETest, PlansProfilesAndDatalogsChangeOnTheMeterAndInTheWebFiles) {
    EXPECT_TRUE(acknowledged({0x0f, REMOTE_CHANNEL_INFO}));
    // A custom copy of plan 0 in the first free slot, then loaded as plan 50, then deleted.
    const std::string custom = "/usr/share/plans/user/00-CUSTOM00.dat";
    EXPECT_TRUE(acknowledged({0x54, 0}));
    EXPECT_TRUE(fs::exists(real(custom)));
    EXPECT_TRUE(acknowledged({0x1a, 50}));
    const std::regex user50(R"((^|\n)(\d+)\|CUSTOM00\|user\|50\|)");
    std::smatch found;
    std::string plans =
        state_file("/tmp/plans", [&](const std::string& t) { return std::regex_search(t, user50); });
    ASSERT_TRUE(std::regex_search(plans, found, user50)) << plans;
    EXPECT_TRUE(acknowledged({0x2b, static_cast<uint8_t>(std::stoi(found[2]))}));
    EXPECT_FALSE(fs::exists(real(custom)));
    plans = state_file("/tmp/plans",
                       [](const std::string& t) { return t.find("CUSTOM00") == std::string::npos; });
    EXPECT_EQ(plans.find("CUSTOM00"), std::string::npos);

    // A user profile installed from its file; the active one read with its list index.
    std::ifstream source(std::string(QV7_SOURCE_DIR) + "/data/profiles/08-standard.xml");
    std::string xml((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(xml.empty());
    xml = std::regex_replace(xml, std::regex(R"(<profile id="8")"), R"(<profile id="50")");
    xml = std::regex_replace(xml, std::regex(R"( name="Standard")"), R"( name="Mine")");
    std::ofstream(real("/usr/share/profiles/50-user00.xml")) << xml;
    EXPECT_TRUE(acknowledged({0x2c, 50}));
    const std::string profiles = state_file(
        "/tmp/profiles", [](const std::string& t) { return t.find("|Mine|") != std::string::npos; });
    EXPECT_NE(profiles.find("|user|50|"), std::string::npos) << profiles;
    EXPECT_TRUE(acknowledged({0x24, 1}));
    const bytes record = request(0x53);
    quality_profile profile{};
    ASSERT_GE(deserialize_profile(record.data(), record.size(), 0, &profile), 0);
    EXPECT_EQ(profile.id, 1);

    // Every datalog goes, the folder stays.
    fs::create_directories(real("/media/data/logs/old"));
    std::ofstream(real("/media/data/logs/ILOG_1.log")) << "data";
    std::ofstream(real("/media/data/logs/old/ILOG_2.log")) << "data";
    EXPECT_TRUE(acknowledged({0x28}));
    EXPECT_TRUE(fs::is_directory(real("/media/data/logs")));
    EXPECT_TRUE(fs::is_empty(real("/media/data/logs")));
}

TEST_F(RemoteCommandsE2ETest, TimeAndLnbRecordAndRemoteModesWebFiles) {
    // The clock: every bit of the 64-bit time reaches the bench clock, and the RTC is written.
    const uint64_t when = 1900000000;
    bytes time_request{0x50};
    for (int i = 0; i < 8; ++i) time_request.push_back(static_cast<uint8_t>(when >> (8 * i)));
    EXPECT_TRUE(acknowledged(time_request));
    const auto clock = bench_log_lines("clock.log");
    EXPECT_NE(std::find(clock.begin(), clock.end(), "set 1900000000"), clock.end());

    // The LNB record of type 6.
    const bytes lnb = request(0x36);
    lnb_state state{};
    EXPECT_GE(deserialize_lnb(lnb.data(), lnb.size(), &state), 0);

    // Remote mode on Channel Info: the data and measures files, readable by any user and written
    // whole (no temporary left beside them); on the Spectrum screen its graph and trace as well.
    ASSERT_TRUE(acknowledged({0x0d, kCh21}));
    ASSERT_TRUE(acknowledged({0x25, kSpan50MHz}));
    ASSERT_TRUE(acknowledged({0x0f, REMOTE_CHANNEL_INFO}));
    const std::string data = state_file("/tmp/data", [](const std::string& t) {
        return t.find("Power;") != std::string::npos && t.find(";51;") != std::string::npos;
    });
    const std::string selection = "0;51;" + std::to_string(live_config().qprofile) + "|";
    EXPECT_EQ(data.rfind("Frequency;474.000 MHz;CCIR;CH21;", 0), 0u) << data;
    EXPECT_NE(data.find(";;|" + selection + "\n"), std::string::npos) << data;
    // The measures file is written after the data file in the same pass.
    const std::string measures = state_file(
        "/tmp/data_measures", [](const std::string& t) { return t.find("DIGITAL|") != std::string::npos; });
    EXPECT_NE(measures.find("DIGITAL|"), std::string::npos) << measures;
    EXPECT_EQ(read_text("/tmp/spans").substr(0, 12), "0|5MHz|\n1|10");
    for (const char* file :
         {"/tmp/data", "/tmp/data_measures", "/tmp/spans", "/tmp/plans", "/tmp/profiles", "/tmp/channels"}) {
        struct stat st {};
        ASSERT_EQ(stat(real(file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0644u) << file;
        EXPECT_FALSE(fs::exists(real(std::string(file) + ".tmp"))) << file;
    }
    ASSERT_TRUE(acknowledged({0x0f, REMOTE_SPECTRUM}));
    const std::regex layout(R"(^Frequency;474\.000 MHz;CCIR;CH21;[^|]*\|Date;[^|]*\|Time;[^|]*\|)"
                            R"(Power;[^|]*\|C/N;[^|]*\|;;;\|((-?\d+;){263}-?\d+);1;132;(\d+);(\d+)\|)"
                            R"(Span:50MHz\|(-?\d+);(-?\d+);(-?\d+)\|0;51;\d+\|$)");
    // The plot's pixel heights, from the trace field of a graph file.
    const auto heights = [](const std::string& list) {
        std::vector<int> found;
        const std::regex number(R"(-?\d+)");
        for (std::sregex_iterator it(list.begin(), list.end(), number), end; it != end; ++it)
            found.push_back(std::stoi(it->str()));
        return found;
    };
    // The first files may come before the first sweep: wait for one whose trace has the carrier.
    const auto carrier_shown = [&](const std::string& t) {
        std::smatch found;
        if (!std::regex_match(t, found, layout)) return false;
        const std::vector<int> points = heights(found[1]);
        return points.size() == 264 && points[132] > points[5];
    };
    const std::string graph = state_file("/tmp/graph", carrier_shown);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(graph, m, layout)) << graph;
    // An 8 MHz channel on a 50 MHz span: its edges 21 points either side of the centre.
    EXPECT_EQ(m[3], "111");
    EXPECT_EQ(m[4], "153");
    // The points are pixel heights of the plot, the carrier above the span's edge.
    const std::vector<int> points = heights(m[1]);
    ASSERT_EQ(points.size(), 264u);
    EXPECT_TRUE(std::all_of(points.begin(), points.end(), [](int p) { return p >= 0 && p <= 210; }));
    EXPECT_GT(points[132], points[5]);
    // A trace level of the binary file: little-endian 16-bit.
    const auto level_in = [](const std::string& t, int i) {
        return static_cast<int16_t>(static_cast<uint8_t>(t[2 * i]) | t[2 * i + 1] << 8);
    };
    const std::string trace = state_file("/tmp/spectrum.bin", [&](const std::string& t) {
        return t.size() == 528 && level_in(t, 132) - level_in(t, 5) > 10 * 32;
    });
    ASSERT_EQ(trace.size(), 528u);
    auto level = [&](int i) { return level_in(trace, i); };
    EXPECT_GT(level(132) - level(5), 10 * 32);
}

TEST_F(RemoteCommandsE2ETest, PowerOffIsAcknowledgedAndEndsTheMeter) {
    EXPECT_TRUE(acknowledged({0x17}));
    EXPECT_GE(wait_exit(kEventWaitMs / 1000), 0);
    EXPECT_NE(read_text("/tmp/qv7.out").find("PowerOFF"), std::string::npos);
}

TEST_F(RemoteCommandsE2ETest, ResetIsAcknowledgedAndTheMeterStartsAgain) {
    EXPECT_TRUE(acknowledged({0x1d}));
    EXPECT_TRUE(wait_until(
        [&] { return read_text("/tmp/qv7.out").find("Reiniciando aplicación") != std::string::npos; }));
    EXPECT_TRUE(wait_answering()) << "the restarted QV7";
    client_.reset();
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
