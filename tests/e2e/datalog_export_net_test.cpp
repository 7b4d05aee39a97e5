// What the meter writes and exports, judged from outside against the scene and the screen: QV7 on a
// bench root with terrestrial and satellite carriers, driven through the remote-control protocol in
// a private network namespace. Datalogs saved by the remote side in quick succession each stay, with
// their twins and index lines.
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

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"
#include "tests/support/proto_fixture.h"
#include "tests/support/xlsx_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kRemoteChannelInfo = 1;
constexpr int kKindChannelInfo = 0;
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

class DatalogExportTest : public RemoteMeterTest {
  protected:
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
};

// The remote side saves the datalog of Channel Info four times as fast as the meter answers, so
// that some saves fall within one second: every save acknowledged keeps a datalog of its own, with
// its twin and its index line, each holding the channel shown at its level.
TEST_F(DatalogExportTest, RemoteSavesWithinOneSecondEachKeepTheirDatalog) {
    ASSERT_NO_FATAL_FAILURE(start_on(kScene));
    remote(kRemoteChannelInfo);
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

}  // namespace
