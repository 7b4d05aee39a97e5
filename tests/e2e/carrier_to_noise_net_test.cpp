// C/N counts carrier to noise, on every screen: QV7 on a bench root whose input carries a DVB-T, a
// DVB-T2, a DVB-C, an ISDB-T and a J.83 annex B carrier at each C/N from 0 to 45 dB, each standard at
// 45, 65 and 85 dBuV in turn, over a floor far below their noise, driven through the remote-control
// protocol in a private network namespace. Channel Info (every carrier), the Spectrum and the
// Constellation screens (the carriers at 3, 15 and 45 dB), each by the shared record it measures
// (CMD_GETCHANNEL), and the System Scan's list (every carrier) read the C/N within 0.5 dB of the
// scene's from 3 dB up (the list's "greater than" 40 dB over it); a carrier at 0 dB, an empty channel
// and the channel beside a carrier read under 1 dB.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr double kFloorDbuv = -20;
// How far a C/N may lie from the scene's, in tenths of a dB; under 1 dB ("<1.0") is under 10.
constexpr int kTolerance = 5, kUnderOneDb = 9;

constexpr double kCns[] = {0, 3, 8, 15, 25, 35, 45};
constexpr int kLevels[] = {45, 65, 85};

struct standard_case {
    const char* name;
    const char* carrier;  // the scene's carrier, less its frequency, level and C/N
};
// The cable carriers' MER lies 1.5 dB under their C/N, as a demodulator's does.
const standard_case kStandards[] = {
    {"DVB-T", R"("standard": "DVB-T")"},
    {"DVB-T2", R"("standard": "DVB-T2")"},
    {"DVB-C", R"("standard": "DVB-C", "symbol_rate_ksps": 6900)"},
    {"ISDB-T", R"("standard": "ISDB-T")"},
    {"J.83B", R"("standard": "J.83B")"},
};

// One carrier of the scene: every other channel of the CCIR plan's 8 MHz hyperband (S21 to S41, plan
// indices 30 to 50) and UHF (CH21 to CH69, indices 51 to 99), so that no carrier's noise spills
// into another's channel.
struct carrier_case {
    const standard_case* standard;
    double cn_db;
    int level_dbuv;
    uint8_t index;
    int mhz() const { return index <= 50 ? 306 + 8 * (index - 30) : 474 + 8 * (index - 51); }
    std::string what() const {
        char text[96];
        snprintf(text, sizeof text, "%s at %d dBuV, C/N %.0f dB (%d MHz)", standard->name, level_dbuv, cn_db,
                 mhz());
        return text;
    }
    // The channel's power: the carrier and its noise.
    int level_tenths() const {
        return static_cast<int>(
            std::lround(10 * (level_dbuv + 10 * std::log10(1 + std::pow(10, -cn_db / 10)))));
    }
};

std::vector<carrier_case> carrier_cases() {
    // The slots: S21, S23 ... S41, then CH21, CH23 ... CH69.
    std::vector<uint8_t> slots;
    for (int i = 30; i <= 50; i += 2) slots.push_back(static_cast<uint8_t>(i));
    for (int i = 51; i <= 99; i += 2) slots.push_back(static_cast<uint8_t>(i));
    std::vector<carrier_case> cases;
    for (size_t s = 0; s < std::size(kStandards); ++s)
        for (size_t k = 0; k < std::size(kCns); ++k)
            cases.push_back({&kStandards[s], kCns[k], kLevels[(s + k) % 3], slots[cases.size()]});
    return cases;
}

// Channels with nothing of their own: E8 (a VHF channel far from every carrier, index 15) and CH22
// (index 52), between two carriers' channels.
constexpr uint8_t kEmpty = 15, kBeside = 52;

std::string scene() {
    std::string carriers;
    for (const carrier_case& c : carrier_cases()) {
        char one[256];
        const bool cable = std::string(c.standard->name) == "DVB-C";
        snprintf(one, sizeof one, R"(%s{%s, "frequency_mhz": %d, "level_dbuv": %d, "cn_db": %.1f%s})",
                 carriers.empty() ? "" : ", ", c.standard->carrier, c.mhz(), c.level_dbuv, c.cn_db,
                 cable ? (R"(, "mer_db": )" + std::to_string(c.cn_db - 1.5)).c_str() : "");
        carriers += one;
    }
    char text[16384];
    snprintf(text, sizeof text, R"({"name": "carrier to noise", "seed": 11, "terrestrial": {
        "noise_floor_dbuv": %.1f, "carriers": [%s]}})",
             kFloorDbuv, carriers.c_str());
    return text;
}

// Whether a C/N (tenths of a dB) reads the scene's: within the tolerance from 3 dB up, under 1 dB
// below it.
bool reads(int cn, double cn_db) {
    if (cn_db < 1) return cn >= 0 && cn <= kUnderOneDb;
    return std::abs(cn - static_cast<int>(std::lround(cn_db * 10))) <= kTolerance;
}

// What a screen's C/N text says, in tenths of a dB: "<1.0" reads 0, ">40.0" the limit plus one.
int cn_of_text(const std::string& text) {
    if (text == "<1.0") return 0;
    if (!text.empty() && text[0] == '>')
        return static_cast<int>(std::lround(std::stod(text.substr(1)) * 10)) + 1;
    return text.empty() || text == "___" ? -10000 : static_cast<int>(std::lround(std::stod(text) * 10));
}

// Whether a C/N text reads the scene's: the number within the tolerance, the ">" form of the screen's
// limit (40.0 dB on a terrestrial channel) for a C/N over it.
bool text_reads(const std::string& text, double cn_db) {
    const int cn = cn_of_text(text);
    return cn_db > 40 ? cn == 401 : reads(cn, cn_db);
}

class CarrierToNoiseTest : public RemoteMeterTest, public ::testing::WithParamInterface<uint8_t> {
  protected:
    // The C/N the focused screen measures on a channel of the plan: once its power has come near the
    // given one (or the screen measured it at all, for a power of -10000) and its C/N near the scene's
    // (a bound of 30 s), the reading farthest from the scene over the next two, 250 ms apart; the last
    // one read when it never comes near.
    int measured_cn(uint8_t index, int level, double cn_db) {
        EXPECT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u);
        record_reading r;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto near = [&](const record_reading& r) {
            return (level == -10000 ? r.level > -1000 : std::abs(r.level - level) <= 15) &&
                   reads(r.cn, cn_db);
        };
        while (!near(r = record_now()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        int farthest = r.cn;
        for (int i = 0; i < 2 && reads(farthest, cn_db); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const int now = record_now().cn;
            if (!reads(now, cn_db) || std::abs(now - cn_db * 10) > std::abs(farthest - cn_db * 10))
                farthest = now;
        }
        return farthest;
    }
    // The focused screen on each carrier of a share of the scene's C/N values (all of them when
    // every is set), then on the channels with nothing of their own.
    void judge_screen(const char* screen, bool every) {
        int farthest = 0;
        std::string where;
        for (const carrier_case& c : carrier_cases()) {
            if (!every && c.cn_db != 3 && c.cn_db != 15 && c.cn_db != 45) continue;
            const int cn = measured_cn(c.index, c.level_tenths(), c.cn_db);
            EXPECT_TRUE(reads(cn, c.cn_db)) << screen << ", " << c.what() << ": C/N " << cn / 10.0;
            const int off = std::abs(cn - static_cast<int>(std::lround(c.cn_db * 10)));
            if (c.cn_db >= 1 && off > farthest) {
                farthest = off;
                where =
                    c.what() + ": C/N " + std::to_string(cn / 10) + "." + std::to_string(std::abs(cn % 10));
            }
        }
        // The margin the readings leave, for the log.
        printf("%s: the farthest reading lies %.1f dB from the scene's (%s)\n", screen, farthest / 10.0,
               where.c_str());
        for (uint8_t index : {kEmpty, kBeside}) {
            const int cn = measured_cn(index, -10000, 0);
            EXPECT_TRUE(reads(cn, 0))
                << screen << ", channel " << int{index} << " with nothing of its own: C/N " << cn / 10.0;
        }
    }
};

TEST_P(CarrierToNoiseTest, EveryScreenReadsTheCarriersPowerOverItsNoise) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.scan_digital = 0; }));
    const uint8_t mode = GetParam();
    remote(mode);
    if (mode == REMOTE_CHANNEL_INFO) {
        judge_screen("Channel Info", true);
        return;
    }
    judge_screen(mode == REMOTE_SPECTRUM ? "Spectrum" : "Constellation", false);
    if (mode != REMOTE_SPECTRUM) return;

    // The System Scan's list: every carrier's C/N as the scan measured it (its rows not reached yet
    // hold none), and the channels with nothing of their own.
    remote(REMOTE_SYSTEM_SCAN);
    static const std::regex row(
        R"(Frequency;(\d+)\.\d{3} MHz;[^;|]*;(\d+)\|Power;[^;]*;[^;]*;-?\d+\|C/N;([^;]*);)");
    std::string text;
    std::map<int, std::string> listed;
    auto scanned = [&] {
        text = read_text("/tmp/data_scan");
        listed.clear();
        for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it)
            if ((*it)[3] != "___") listed[std::stoi((*it)[2])] = (*it)[3];
        for (const carrier_case& c : carrier_cases())
            if (!listed.count(c.index)) return false;
        return listed.count(kEmpty) && listed.count(kBeside);
    };
    ASSERT_TRUE(wait_until(scanned, 120000)) << text;
    for (const carrier_case& c : carrier_cases())
        EXPECT_TRUE(text_reads(listed[c.index], c.cn_db))
            << "System Scan, " << c.what() << ": C/N " << listed[c.index];
    for (uint8_t index : {kEmpty, kBeside})
        EXPECT_EQ(listed[index], "<1.0")
            << "System Scan, channel " << int{index} << " with nothing of its own";
}

INSTANTIATE_TEST_SUITE_P(Screens, CarrierToNoiseTest,
                         ::testing::Values(REMOTE_CHANNEL_INFO, REMOTE_SPECTRUM, REMOTE_CONSTELLATION),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                             return info.param == REMOTE_CHANNEL_INFO ? "ChannelInfo"
                                    : info.param == REMOTE_SPECTRUM   ? "SpectrumAndSystemScan"
                                                                      : "Constellation";
                         });

}  // namespace
