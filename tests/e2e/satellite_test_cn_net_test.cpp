// The Satellite Test's C/N of a row is measured on its own channel's band and holds still: QV7 on a
// bench root whose satellite input carries a DVB-S2 carrier at 10744 V (70 dBuV, not on the test's
// list), a DVB-S carrier at 11156 V and a DVB-S2 one at 11362 H, driven through the remote-control
// protocol in a private network namespace. The test's list holds 10729 V (no carrier of its own, half
// its band under the strong neighbour's), 12188 H (nothing near it) and the two transponders. Over
// twenty passes of the test, each row's C/N varies by no more than 1 dB: the transponders read the
// scene's C/N, the empty row under 1 dB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr uint8_t kAstra19 = 1;
// How far a row's C/N may move from pass to pass, and a transponder's lie from the scene's, in tenths
// of a dB.
constexpr int kSteady = 10, kCnTolerance = 15;
// The passes of the test (spectrum passes over every row and demodulator passes of one) the rows
// are watched over.
constexpr int kPasses = 20;
constexpr const char* kPreparing = "Eligiendo alimentacion";

// The transponders carry the streams the build made for the default scene: their network
// information names the satellite, so that a locked row's demodulator pass ends as soon as it comes.
std::string scene() {
    const char* build = getenv("QV7_BUILD_DIR");
    const std::string streams =
        std::filesystem::absolute(build ? build : ".").string() + "/bench/scenes/streams/";
    char text[2048];
    snprintf(text, sizeof text, R"({"name": "satellite test C/N", "seed": 23,
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": []},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 10744, "polarisation": "V", "symbol_rate_ksps": 22000,
     "level_dbuv": 70, "cn_db": 14, "mer_db": 13.5},
    {"standard": "DVB-S", "frequency_mhz": 11156, "polarisation": "V", "symbol_rate_ksps": 22000,
     "code_rate": "5/6", "level_dbuv": 55, "cn_db": 11.5, "mer_db": 11.0, "stream": "%ss10744.ts"},
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 60, "cn_db": 14.5, "mer_db": 14.0,
     "stream": "%ss11362.ts"}]}})",
             streams.c_str(), streams.c_str());
    return text;
}

// A row of the test's list: its Astra 19.2E plan channel and the scene's C/N on it (0: none of its
// own; -1: nothing near it).
struct row_case {
    const char* what;
    uint8_t channel;
    double cn_db;
};
constexpr row_case kRows[] = {{"10729 V beside 10744 V", 0, 0},
                              {"12188 H, nothing near", 84, -1},
                              {"DVB-S 11156 V", 27, 11.5},
                              {"DVB-S2 11362 H", 39, 14.5}};

// A C/N cell in tenths of a dB: "<1.0" reads 0, the satellite limit's ">20.0" 201.
int cn_of(const shown_cell& cell) {
    if (cell.value == "<1.0") return 0;
    if (cell.value == ">20.0") return 201;
    return cell.number() > -1000 ? static_cast<int>(std::lround(cell.number() * 10)) : -10000;
}

class SatelliteTestCnTest : public RemoteMeterTest {
  protected:
    // The passes the test has made, as its console says: a demodulator pass prepares one row and
    // tells its lock ("LOCK", "NO LOCK"), a spectrum pass prepares every row.
    int passes_seen() {
        const std::string out = read_text("/tmp/qv7.out");
        auto count = [&](const std::string& what) {
            int n = 0;
            for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++n;
            return n;
        };
        const int demodulator = count("LOCK\n");
        return demodulator + (count(kPreparing) - demodulator) / static_cast<int>(std::size(kRows));
    }
    // Moves the list's selection to a row with the arrow keys; false when it never got there.
    bool select_row(int row) {
        for (int tries = 0; tries < 12; ++tries) {
            const int selected = screen().number("selected");
            if (selected == row) return true;
            keys(selected > row ? "LEFT" : "RIGHT");
            showing([&](const shown_screen& s) { return s.number("selected") != selected; }, 5000);
        }
        return screen().number("selected") == row;
    }
};

TEST_F(SatelliteTestCnTest, EveryRowsCnHoldsStillFromPassToPass) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) {
        cfg.band = BAND_SATELLITE;
        cfg.lnb_sat = SUPPLY_AUTO;
        cfg.pol_filter = POL_FILTER_ALL;
        cfg.scan_digital = 0;
        cfg.scan_channels = static_cast<int32_t>(std::size(kRows));
        for (size_t i = 0; i < std::size(kRows); ++i) cfg.scan_channel_list[i] = kRows[i].channel;
    }));
    ASSERT_EQ(ask(CMD_SETPLAN, {kAstra19}).size(), 0u);
    // Opened by the remote side, then left to the keys that select its rows.
    remote(REMOTE_SATELLITE_TEST);
    ASSERT_TRUE(showing("Satellite Test")) << screen().name;
    remote(REMOTE_OFF);
    // From the end of the test's first cycle over its rows on (its details shown), every row's C/N
    // cell, each row selected in turn, until the test has made its passes.
    ASSERT_TRUE(
        showing([](const shown_screen& s) { return s.name == "Satellite Test" && s.number("detail") == 1; },
                120000)
            .name == "Satellite Test");
    const int from = passes_seen();
    std::map<int, std::vector<int>> drawn;
    std::map<int, std::string> seen;
    for (int row = 0; passes_seen() - from < kPasses * static_cast<int>(std::size(kRows));
         row = (row + 1) % static_cast<int>(std::size(kRows))) {
        ASSERT_TRUE(select_row(row)) << "row " << row;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (std::chrono::steady_clock::now() < until) {
            const shown_screen s = screen();
            const auto cell = s.cells.find("C/N");
            if (s.number("selected") == row && cell != s.cells.end() && cn_of(cell->second) > -10000) {
                if (drawn[row].empty() || drawn[row].back() != cn_of(cell->second))
                    seen[row] += " " + cell->second.value;
                drawn[row].push_back(cn_of(cell->second));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row) {
        const row_case& r = kRows[row];
        SCOPED_TRACE(std::string(r.what) + ": drew" + seen[row]);
        ASSERT_FALSE(drawn[row].empty());
        const auto [low, high] = std::minmax_element(drawn[row].begin(), drawn[row].end());
        EXPECT_LE(*high - *low, kSteady) << "the C/N moved from pass to pass";
        if (r.cn_db > 0) {
            EXPECT_NEAR((*low + *high) / 2.0, r.cn_db * 10, kCnTolerance) << "the transponder's C/N";
        }
        if (r.cn_db < 0) {
            EXPECT_EQ(*high, 0) << "nothing near: under 1 dB";
        }
    }
}

}  // namespace
