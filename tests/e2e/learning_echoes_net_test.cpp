// Multiplexes with a near echo are learned: QV7 on a bench root whose input carries DVB-T, DVB-T2
// and DVB-C carriers at 60 to 65 dBuV, C/N 30 dB, each with one echo from 0.5 to 5 us at -3 to
// -20 dB, on every other channel of the CCIR plan's UHF band, the channels between them empty but
// for the noise their neighbours spill over their edges, driven through the remote-control protocol
// in a private network namespace. The Learning Plan keeps every carrier, at its level, and none of
// the channels with nothing of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

// The learning of the hundred channels of the CCIR plan (loaded CI machines: more).
constexpr int kLearningWaitMs = 240000;
// How far a learned power may lie from the scene's, in tenths of a dB.
constexpr int kTolerance = 10;

struct echo_case {
    double delay_us, level_db;
};
// The echoes that ripple a channel by a period of 0.2 to 2 MHz, strong and weak.
constexpr echo_case kEchoes[] = {{0.5, -3}, {1.0, -3}, {1.0, -6},  {1.0, -10},
                                 {1.5, -6}, {2.0, -6}, {2.0, -10}, {5.0, -20}};
constexpr const char* kStandards[] = {R"("standard": "DVB-T")", R"("standard": "DVB-T2")",
                                      R"("standard": "DVB-C", "symbol_rate_ksps": 6900)"};
constexpr const char* kStandardNames[] = {"DVB-T", "DVB-T2", "DVB-C"};

struct carrier_case {
    int standard;
    echo_case echo;
    int channel;  // CCIR UHF channel
    int level_dbuv;
    int mhz() const { return 474 + 8 * (channel - 21); }
};

// Every other UHF channel from CH21 on, the three standards in turn, each with every echo.
std::vector<carrier_case> carrier_cases() {
    std::vector<carrier_case> cases;
    for (size_t e = 0; e < std::size(kEchoes); ++e)
        for (int s = 0; s < 3; ++s) {
            const int channel = 21 + 2 * static_cast<int>(cases.size());
            cases.push_back({s, kEchoes[e], channel, 60 + static_cast<int>(cases.size() % 6)});
        }
    return cases;
}

std::string scene() {
    std::string carriers;
    for (const carrier_case& c : carrier_cases()) {
        char one[256];
        snprintf(one, sizeof one,
                 R"(%s{%s, "frequency_mhz": %d, "level_dbuv": %d, "cn_db": 30,
                     "echoes": [{"delay_us": %.1f, "level_db": %.0f}]})",
                 carriers.empty() ? "" : ", ", kStandards[c.standard], c.mhz(), c.level_dbuv, c.echo.delay_us,
                 c.echo.level_db);
        carriers += one;
    }
    return R"({"name": "echoed multiplexes", "seed": 13, "terrestrial": {"noise_floor_dbuv": 5, "carriers": [)" +
           carriers + "]}}";
}

class LearningEchoesTest : public RemoteMeterTest {};

TEST_F(LearningEchoesTest, EveryMultiplexWithANearEchoIsLearnedAndNoEmptyChannel) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    remote(REMOTE_LEARNING_PLAN);
    // The learning ends on the plan's last row; each channel learned with its frequency and power.
    const std::regex end(R"(^CCIR;100;99;)");
    std::string text;
    ASSERT_TRUE(wait_until(
        [&] {
            text = read_text("/tmp/data_lplan");
            return std::regex_search(text, end);
        },
        kLearningWaitMs))
        << text;
    static const std::regex line(R"(Frequency;(\d+)\.000 MHz;[^;|]*;\d+\|(Power|Video);(-?[\d.]+);)");
    std::map<int, std::pair<std::string, double>> learned;
    for (std::sregex_iterator it(text.begin(), text.end(), line), e; it != e; ++it)
        learned[std::stoi((*it)[1])] = {(*it)[2], std::stod((*it)[3])};
    for (const carrier_case& c : carrier_cases()) {
        char what[96];
        snprintf(what, sizeof what, "%s at %d MHz, echo at %.1f us, %.0f dB", kStandardNames[c.standard],
                 c.mhz(), c.echo.delay_us, c.echo.level_db);
        const auto it = learned.find(c.mhz());
        if (it == learned.end()) {
            ADD_FAILURE() << what << " not learned";
            continue;
        }
        EXPECT_EQ(it->second.first, "Power") << what;
        EXPECT_NEAR(it->second.second * 10, c.level_dbuv * 10, kTolerance) << what;
        learned.erase(it);
    }
    // Nothing else: the channels between the carriers hold only the noise spilt over their edges, the
    // rest of the plan the input's floor.
    for (const auto& [mhz, item] : learned) ADD_FAILURE() << "learned " << mhz << " MHz with nothing on it";
}

}  // namespace
