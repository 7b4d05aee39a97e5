// The System Scan reads an empty channel beside a strong carrier as it is: QV7 on a bench root whose
// input carries DVB-T carriers of C/N 40 dB at 85, 65 and 45 dBuV four channels apart over a floor of
// 5 dBuV per 8 MHz, driven through the remote-control protocol in a private network namespace. The
// System Scan without digital tuning (its fixed IF gain ranged by the power at the ADC, which the
// strong neighbour makes) lists every empty channel beside a carrier within 1 dB of what Channel Info
// reads there and of what the scene holds (the floor and the share of the carrier's noise that its
// guard spills over the edge), and the carriers at their level.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "remote/monitor_codes.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr double kFloorDbuv = 5, kCnDb = 40;
// The share (MHz) of a carrier's noise density that the channel beside it holds as the meter sums it
// (see adjacent_channel_net_test.cpp): the guard past the carrier's edge and the start of its mask.
constexpr double kGuardShareMhz = (0.300 - 0.0137) + 0.0511;
// How far the scan may lie from Channel Info and from the scene, in tenths of a dB.
constexpr int kTolerance = 10;

// The carriers: CH22, CH26 and CH30 (CCIR plan indices 52, 56, 60).
struct carrier_case {
    int level_dbuv;
    uint8_t index;
    int mhz() const { return 474 + 8 * (index - 51); }
};
constexpr carrier_case kCarriers[] = {{85, 52}, {65, 56}, {45, 60}};

double lin(double db) {
    return std::pow(10, db / 10);
}

std::string scene() {
    std::string carriers;
    for (const carrier_case& c : kCarriers) {
        char one[160];
        snprintf(one, sizeof one,
                 R"(%s{"standard": "DVB-T", "frequency_mhz": %d, "level_dbuv": %d, "cn_db": %.1f})",
                 carriers.empty() ? "" : ", ", c.mhz(), c.level_dbuv, kCnDb);
        carriers += one;
    }
    char text[1024];
    snprintf(text, sizeof text,
             R"({"name": "beside strong carriers", "seed": 17, "terrestrial": {"noise_floor_dbuv": %.1f,
                 "carriers": [%s]}})",
             kFloorDbuv, carriers.c_str());
    return text;
}

class ScanBesideStrongTest : public RemoteMeterTest {
  protected:
    // Channel Info's level of a channel (tenths of a dBuV): once three readings 300 ms apart, from 2 s
    // after the channel was chosen, are measured and lie within 0.3 dB of each other (a bound of a
    // minute), their mean.
    int channel_info_level(uint8_t index) {
        EXPECT_EQ(ask(CMD_SETCHANNEL, {index}).size(), 0u);
        int levels[3] = {-10000, -20000, -30000};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            levels[n % 3] = record_now().level;
            const auto [low, high] = std::minmax({levels[0], levels[1], levels[2]});
            if (n >= 6 && low > -1000 && high - low <= 3) break;
        }
        return (levels[0] + levels[1] + levels[2]) / 3;
    }
};

TEST_F(ScanBesideStrongTest, AnEmptyChannelBesideAStrongCarrierReadsItsOwnInput) {
    ASSERT_NO_FATAL_FAILURE(start_on(scene()));
    ASSERT_NO_FATAL_FAILURE(configure([](config_record& cfg) { cfg.scan_digital = 0; }));
    remote(REMOTE_SYSTEM_SCAN);
    // The scan's list: each row's power once the scan has reached it.
    static const std::regex row(R"(Frequency;\d+\.\d{3} MHz;[^;|]*;(\d+)\|Power;([^;]*);)");
    std::string text;
    std::map<int, double> listed;
    auto scanned = [&] {
        text = read_text("/tmp/data_scan");
        listed.clear();
        for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it)
            if ((*it)[2] != "___") listed[std::stoi((*it)[1])] = std::stod((*it)[2]);
        for (const carrier_case& c : kCarriers)
            if (!listed.count(c.index - 1) || !listed.count(c.index) || !listed.count(c.index + 1))
                return false;
        return true;
    };
    ASSERT_TRUE(wait_until(scanned, 120000)) << text;

    remote(REMOTE_CHANNEL_INFO);
    for (const carrier_case& c : kCarriers) {
        SCOPED_TRACE("beside " + std::to_string(c.level_dbuv) + " dBuV at " + std::to_string(c.mhz()) +
                     " MHz");
        EXPECT_NEAR(listed[c.index] * 10, c.level_dbuv * 10, kTolerance) << "the carrier";
        // The floor and the guard's share of the carrier's noise (its level less its C/N over 8 MHz).
        const double beside =
            10 * std::log10(lin(kFloorDbuv) + lin(c.level_dbuv - kCnDb) * kGuardShareMhz / 8);
        for (const uint8_t index : {static_cast<uint8_t>(c.index - 1), static_cast<uint8_t>(c.index + 1)}) {
            const int scan = static_cast<int>(std::lround(listed[index] * 10));
            EXPECT_NEAR(scan, channel_info_level(index), kTolerance)
                << "channel " << int{index} << ": scan and Channel Info";
            EXPECT_NEAR(scan, beside * 10, kTolerance) << "channel " << int{index} << ": scan and the scene";
        }
    }
}

}  // namespace
