// What the meter writes and exports, judged from outside against the scene and the screen: QV7 on a
// bench root with terrestrial and satellite carriers, driven through the remote-control protocol in
// a private network namespace. Datalogs saved by the remote side in quick succession each stay, with
// their twins and index lines; the web state of a locked channel carries the error ratios that its
// Channel Info screen shows, with their verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/support/proto_fixture.h"
#include "tests/support/xlsx_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKindChannelInfo = 0, kKindSystemScan = 3;
// CCIR: CH21 (474 MHz), CH23 (490 MHz); Astra 19.2E is the second satellite plan, 11362 H its
// channel 39 and 12012 V its channel 75.
constexpr uint8_t kCcir = 0, kCh21 = 51, kCh23 = 53;
constexpr uint8_t kAstra19 = 1, k11362H = 39, k12012V = 75;
// The reading of a channel just tuned: the tuning, the ranging and the lock, slow under the
// sanitizers.
constexpr int kReadingWaitMs = 60000;
constexpr int kLevelTolerance = 5;  // tenths of a dB

constexpr const char* kScene = R"({"name": "datalog export", "seed": 7,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "constellation": "64QAM", "level_dbuv": 55,
     "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T2", "frequency_mhz": 490, "constellation": "64QAM", "level_dbuv": 70,
     "cn_db": 26.0, "mer_db": 25.0}]},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 60, "cn_db": 14.5, "mer_db": 14.0},
    {"standard": "DVB-S", "frequency_mhz": 12012, "polarisation": "V", "symbol_rate_ksps": 27500,
     "code_rate": "3/4", "level_dbuv": 50, "cn_db": 12.0, "mer_db": 11.5}]}})";

// One item of a web state file: its value text and verdict.
struct web_item {
    std::string value;
    int verdict = -3;
};

// The items of a web state file by name (the first of each name).
std::map<std::string, web_item> web_items(const std::string& text) {
    std::map<std::string, web_item> items;
    std::stringstream all(text);
    std::string item;
    while (std::getline(all, item, '|')) {
        std::vector<std::string> parts;
        std::stringstream fields(item);
        std::string part;
        while (std::getline(fields, part, ';')) parts.push_back(part);
        if (parts.size() != 4 || parts[0].empty() || items.count(parts[0])) continue;
        try {
            items[parts[0]] = {parts[1], std::stoi(parts[3])};
        } catch (...) {
        }
    }
    return items;
}

class DatalogExportTest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    DatalogExportTest() { test_clock_ = true; }
    // The names of the remote datalogs in the logs folder, sorted.
    std::vector<std::string> remote_logs() {
        std::vector<std::string> logs;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(real("/media/data/logs"), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("RLOG_", 0) == 0 && entry.path().extension() == ".log") logs.push_back(name);
        }
        std::sort(logs.begin(), logs.end());
        return logs;
    }
    void channel(uint8_t index) { ASSERT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u); }
    // The band (with the LNB supply chosen by the channel on the satellite one) and its plan.
    void band_and_plan(bool satellite, uint8_t plan) {
        ASSERT_NO_FATAL_FAILURE(configure([&](config_record& cfg) {
            cfg.band = satellite ? BAND_SATELLITE : BAND_TERRESTRIAL;
            if (satellite) cfg.lnb_sat = SUPPLY_AUTO;
        }));
        ASSERT_EQ(ask(CMD_SETPLAN, {plan}).size(), 0u);
    }
};

// The remote side saves the datalog of Channel Info four times as fast as the meter answers, so
// that some saves fall within one second: every save acknowledged keeps a datalog of its own, with
// its twin and its index line, each holding the channel shown at its level.
TEST_F(DatalogExportTest, RemoteSavesWithinOneSecondEachKeepTheirDatalog) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_CHANNEL_INFO);
    channel(kCh21);
    const shown_screen shown =
        reading_within(kKindChannelInfo, "CH 21", "Power", 550, kLevelTolerance, kReadingWaitMs);
    ASSERT_EQ(shown.header[0], "CH 21") << describe(shown);

    constexpr int kSaves = 4;
    ASSERT_TRUE(reconnect());
    for (int i = 0; i < kSaves; ++i) ASSERT_EQ(request(CMD_SAVELOG).size(), 0u) << "save " << i;
    const std::vector<std::string> logs = remote_logs();
    ASSERT_EQ(logs.size(), static_cast<size_t>(kSaves));

    const std::regex stored_level(R"(\blevel: (-?\d+))");
    for (const std::string& name : logs) {
        SCOPED_TRACE(name);
        const std::string text = protoc_decode("QV7.Log", real("/media/data/logs/" + name));
        EXPECT_NE(text.find("name: \"CH21\""), std::string::npos) << text;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, stored_level)) << text;
        EXPECT_NEAR(std::stoi(m[1]), 550, kLevelTolerance) << text;
        const xlsx_book twin =
            xlsx_read(real("/media/data/logs/" + name.substr(0, name.size() - 4) + ".xlsx"));
        ASSERT_TRUE(twin.opened);
        EXPECT_EQ(twin.value("Measures", "B2"), "CH21");
    }
    // One index line per datalog, each naming its own.
    std::set<std::string> indexed;
    std::stringstream index(read_text("/media/data/logs/files"));
    std::string line;
    int lines = 0;
    while (std::getline(index, line)) {
        ++lines;
        indexed.insert(line.substr(0, line.find('|')));
    }
    EXPECT_EQ(lines, kSaves) << read_text("/media/data/logs/files");
    EXPECT_EQ(indexed, std::set<std::string>(logs.begin(), logs.end()))
        << read_text("/media/data/logs/files");
    EXPECT_EQ(quit_qv7(), 0);
}

// For each locked carrier on Channel Info, the web state's error ratios before and after
// correction ("PrBER" and "PtBER" of /tmp/data and /tmp/data_measures) are the two the screen
// shows for its standard, with the screen's verdicts; never a missing value judged bad.
TEST_F(DatalogExportTest, TheWebStateOfALockedChannelCarriesTheErrorRatiosItsScreenShows) {
    struct ber_case {
        const char* what;
        bool satellite;
        uint8_t plan, channel;
        const char* header;
        const char *before, *after;  // the screen's cells
    };
    const ber_case cases[] = {
        {"DVB-T CH21", false, kCcir, kCh21, "CH 21", "CBER", "VBER"},
        {"DVB-T2 CH23", false, kCcir, kCh23, "CH 23", "LDPCBER", "BCHBER"},
        {"DVB-S2 11362 H", true, kAstra19, k11362H, "CH H11362", "LDPCBER", "BCHBER"},
        {"DVB-S 12012 V", true, kAstra19, k12012V, "CH V12012", "CBER", "VBER"},
    };
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_CHANNEL_INFO);
    for (const ber_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(band_and_plan(c.satellite, c.plan));
        channel(c.channel);
        const shown_screen s = showing(
            [&](const shown_screen& s) {
                return s.kind == kKindChannelInfo && s.header[0] == c.header && s.cells.count(c.before) &&
                       s.cells.count(c.after) && s.cells.at("MER").value != "___";
            },
            kReadingWaitMs);
        ASSERT_TRUE(s.cells.count(c.before) && s.cells.count(c.after)) << describe(s);
        // The export follows the screen within a pass or two (500 ms apart): the two are read
        // together until they agree.
        shown_screen now = s;
        std::string data, measures;
        const bool agrees = wait_until(
            [&] {
                now = screen();
                data = read_text("/tmp/data");
                measures = read_text("/tmp/data_measures");
                const auto before = now.cells.find(c.before), after = now.cells.find(c.after);
                if (before == now.cells.end() || after == now.cells.end()) return false;
                for (const std::string* file : {&data, &measures}) {
                    const auto items = web_items(*file);
                    const auto pre = items.find("PrBER"), post = items.find("PtBER");
                    if (pre == items.end() || post == items.end()) return false;
                    if (pre->second.value != before->second.value ||
                        pre->second.verdict != before->second.verdict)
                        return false;
                    if (post->second.value != after->second.value ||
                        post->second.verdict != after->second.verdict)
                        return false;
                }
                return true;
            },
            20000);
        EXPECT_TRUE(agrees) << describe(now) << "\n/tmp/data: " << data << "/tmp/data_measures: " << measures;
    }
    EXPECT_EQ(quit_qv7(), 0);
}

// The remote side tunes Channel Info from CH21 to 490 MHz by frequency (CMD_SETFRE): the screen
// shows the frequency in place of a channel name, and the datalog, its twin and the web state hold
// the carrier measured there without naming CH21, the channel chosen before.
TEST_F(DatalogExportTest, AChannelTunedByFrequencyIsNotNamedAfterTheChannelBefore) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_CHANNEL_INFO);
    channel(kCh21);
    shown_screen s = reading_within(kKindChannelInfo, "CH 21", "Power", 550, kLevelTolerance, kReadingWaitMs);
    ASSERT_EQ(s.header[0], "CH 21") << describe(s);
    constexpr uint32_t kHz = 490000000;
    ASSERT_EQ(
        ask(CMD_SETFRE, {uint8_t(kHz), uint8_t(kHz >> 8), uint8_t(kHz >> 16), uint8_t(kHz >> 24)}).size(),
        0u);
    s = reading_within(kKindChannelInfo, "490.000", "Power", 700, kLevelTolerance, kReadingWaitMs);
    ASSERT_EQ(s.header[0], "490.000") << describe(s);

    ASSERT_EQ(ask(CMD_SAVELOG).size(), 0u);
    const std::vector<std::string> logs = remote_logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = protoc_decode("QV7.Log", real("/media/data/logs/" + logs[0]));
    EXPECT_EQ(text.find("CH21"), std::string::npos) << text;
    EXPECT_NE(text.find("freq: 490000000"), std::string::npos) << text;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\blevel: (-?\d+))"))) << text;
    EXPECT_NEAR(std::stoi(m[1]), 700, kLevelTolerance) << text;
    const xlsx_book twin =
        xlsx_read(real("/media/data/logs/" + logs[0].substr(0, logs[0].size() - 4) + ".xlsx"));
    ASSERT_TRUE(twin.opened);
    EXPECT_EQ(twin.value("Measures", "B2"), "");
    EXPECT_EQ(twin.value("Measures", "C2"), "490");
    // The web state's header: the frequency, the plan, no channel name, the profile.
    std::string data;
    EXPECT_TRUE(wait_until([&] {
        data = read_text("/tmp/data");
        return data.rfind("Frequency;490.000 MHz;CCIR;;", 0) == 0;
    })) << data;
    EXPECT_EQ(quit_qv7(), 0);
}

// The remote side saves the System Scan's datalog of CCIR soon after the scan has begun: the
// channels it has measured hold their levels, and those it has not reached yet (CH21's carrier
// among them) are stored as not measured, in the datalog, in logs2xlsx's workbook of it (no level
// "0.0" judged bad) and in the web state's scan list, as the meter's own workbook leaves them empty.
TEST_F(DatalogExportTest, AScanSavedBeforeItEndsStoresTheChannelsNotReachedAsNotMeasured) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(REMOTE_SYSTEM_SCAN);
    // The scan's second row measured (the one before it drawn).
    const shown_screen s = showing([&](const shown_screen& s) {
        return s.kind == kKindSystemScan && s.numbers("progress").size() == 2 &&
               s.numbers("progress")[0] >= 2;
    });
    ASSERT_EQ(s.kind, kKindSystemScan) << describe(s);
    ASSERT_EQ(ask(CMD_SAVELOG).size(), 0u);
    const std::vector<std::string> logs = remote_logs();
    ASSERT_EQ(logs.size(), 1u);
    const std::string text = protoc_decode("QV7.Log", real("/media/data/logs/" + logs[0]));
    const std::string unmeasured = "level: " + std::to_string(kLevelUnmeasured);
    EXPECT_EQ(text.find("level: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find(unmeasured), std::string::npos) << text;
    const size_t ch21 = text.find("name: \"CH21\"");
    ASSERT_NE(ch21, std::string::npos) << text;
    EXPECT_EQ(text.find(unmeasured, ch21), text.find("level:", ch21)) << text.substr(ch21, 400);

    std::string out;
    client_.reset();
    ASSERT_EQ(run_capture(program_command("logs2xlsx") + " " + logs[0], &out, true), 255) << out;
    const xlsx_book book = xlsx_read(real("/media/data/logs/logs.xlsx"));
    ASSERT_TRUE(book.opened) << out;
    int measured = 0, not_measured = 0;
    for (int row = 3; !book.value("Measures", "B" + std::to_string(row)).empty(); ++row) {
        const xlsx_cell level = book.at("Measures", "G" + std::to_string(row));
        SCOPED_TRACE(book.value("Measures", "B" + std::to_string(row)));
        EXPECT_NE(level.value, "0.0");
        if (level.value == "___") {
            ++not_measured;
            EXPECT_EQ(level.colour, "");
        } else {
            ++measured;
        }
    }
    EXPECT_GE(measured, 1);
    EXPECT_GE(not_measured, 1);
    EXPECT_EQ(book.value("Measures", "G" + std::to_string(3 + kCh21)), "___");
    // The web state's scan list: CH21 not measured yet.
    const std::string scan = read_text("/tmp/data_scan");
    const size_t row = scan.find("Frequency;474.000 MHz;CH21;");
    ASSERT_NE(row, std::string::npos) << scan;
    const std::string not_measured_power = "Power;___;dB\xC2\xB5V;-1|";
    EXPECT_EQ(scan.substr(scan.find('|', row) + 1, not_measured_power.size()), not_measured_power)
        << scan.substr(row, 200);
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
