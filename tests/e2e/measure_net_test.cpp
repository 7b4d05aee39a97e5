// The measurement engine from outside: QV7 on a bench root with a scene of its own, driven and read
// through the remote-control protocol in a private network namespace. Each channel of the plan is
// chosen by CMD_SETCHANNEL (or, for the satellite, the band by CMD_SETCONFIG and the plan by
// CMD_SETPLAN), remote mode shows Channel Info, and CMD_GETCHANNEL must come to the scene's values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "tests/e2e/remote_meter.h"

namespace {

constexpr const char* kScene = R"({"name": "measurement table",
  "terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6900, "constellation": "256QAM",
     "level_dbuv": 66.0, "cn_db": 35.0, "mer_db": 33.0},
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60.0, "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T", "frequency_mhz": 482, "level_dbuv": 70.0, "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "DVB-T", "frequency_mhz": 506, "level_dbuv": 50.0, "cn_db": 30.0, "mer_db": 29.5},
    {"standard": "analog", "frequency_mhz": 543.25, "level_dbuv": 70.0, "cn_db": 40.0, "va_db": 12.0}]},
  "satellite": {"noise_floor_dbuv": 25, "carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000,
     "constellation": "8PSK", "code_rate": "2/3", "level_dbuv": 68.0, "cn_db": 14.5, "mer_db": 14.0}]}})";

// CCIR plan indices of the channels; Astra 19.2E is the second satellite plan, 11362 H its channel 39.
constexpr int kS21 = 30, kCh21 = 51, kCh22 = 52, kCh25 = 55, kCh30 = 60;
constexpr int kAstra19 = 1, k11362H = 39;

struct reading {
    int32_t v[8] = {};
    int standard() const { return v[0]; }
    int locked() const { return v[1]; }
    int level() const { return v[2]; }
    int cn() const { return v[3]; }
    int mer() const { return v[6]; }
};

class MeasureE2ETest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    MeasureE2ETest() { test_clock_ = true; }
    void SetUp() override {
        RemoteMeterTest::SetUp();
        start_on(kScene);
    }
    reading measurement() {
        reading r;
        const bytes v = request(0x1e);
        for (int i = 0; i < 8 && v.size() == 32; ++i)
            r.v[i] = static_cast<int32_t>(v[4 * i] | v[4 * i + 1] << 8 | v[4 * i + 2] << 16 |
                                          static_cast<uint32_t>(v[4 * i + 3]) << 24);
        return r;
    }
    // Polls the measurement until it satisfies done (at most 40 s); the last reading.
    template <typename Done>
    reading measured(Done done) {
        reading r;
        for (int i = 0; i < 400; ++i) {
            r = measurement();
            if (done(r)) return r;
            meter_sleep(100);
        }
        return r;
    }
    void choose_channel(int index) {
        ASSERT_EQ(request(0x0d, {static_cast<uint8_t>(index)}).size(), 0u);
        ASSERT_EQ(request(0x0f, {1}).size(), 0u);  // remote mode: Channel Info
    }
};

// A digital reading settled on a lock, a level and a C/N near the expected ones: the first passes
// of a channel (its averaging, its satellite noise sweep) are behind it.
auto settled_digital(int level, int cn) {
    return [level, cn](const reading& r) {
        return r.locked() == 1 && std::abs(r.level() - level) <= 6 && std::abs(r.cn() - cn) <= 15;
    };
}

TEST_F(MeasureE2ETest, TheScenesChannelsMeasureTheirLevelsCnAndMer) {
    struct row {
        const char* what;
        int channel, standard, level, cn, mer;
    } rows[] = {
        {"DVB-T 60 dBuV", kCh21, 1, 600, 300, 295},
        {"DVB-T 70 dBuV", kCh22, 1, 700, 300, 295},
        {"DVB-C 66 dBuV", kS21, 3, 660, 350, 330},
        {"DVB-T 50 dBuV", kCh25, 1, 500, 300, 295},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        choose_channel(r.channel);
        const reading m = measured(settled_digital(r.level, r.cn));
        EXPECT_EQ(m.standard(), r.standard);
        EXPECT_EQ(m.locked(), 1);
        EXPECT_NEAR(m.level(), r.level, 6);
        EXPECT_NEAR(m.cn(), r.cn, 15);
        EXPECT_NEAR(m.mer(), r.mer, 4);
    }
    // The 50 dBuV channel, with no strong carrier beside it that the tuner's RF detector would see,
    // goes over to the amplified path, as the ranging's thresholds say, and measures the same there
    // (the FPGA's attenuator word 10 in the bench's log).
    auto amplified = [&] {
        const auto words = bench_log_lines("fpga.log");
        return std::find(words.begin(), words.end(), "0300000A") != words.end();
    };
    for (int i = 0; i < 400 && !amplified(); ++i) meter_sleep(100);
    EXPECT_TRUE(amplified());
    const reading m = measured(settled_digital(500, 300));
    EXPECT_NEAR(m.level(), 500, 6);
    EXPECT_NEAR(m.cn(), 300, 15);
}

TEST_F(MeasureE2ETest, AnAnalogChannelMeasuresItsVisionCarrierAndCn) {
    choose_channel(kCh30);
    const reading m =
        measured([](const reading& r) { return std::abs(r.level() - 700) <= 6 && r.cn() > 300; });
    EXPECT_EQ(m.standard(), 0);
    EXPECT_EQ(m.locked(), 0);
    EXPECT_NEAR(m.level(), 700, 6);
    EXPECT_NEAR(m.cn(), 400, 15);
}

TEST_F(MeasureE2ETest, ASatelliteChannelMeasuresThroughTheLnb) {
    // The band and the LNB supply by the configuration record, then the plan and channel of that band.
    bytes record = request(0x63);
    ASSERT_FALSE(record.empty());
    config_record cfg{};
    ASSERT_GE(deserialize_config(record.data(), record.size(), &cfg), 0);
    cfg.band = BAND_SATELLITE;
    cfg.lnb_sat = SUPPLY_AUTO;  // Powering: Auto, from the channel's polarisation and band
    bytes out(kConfigFileMax);
    out.resize(static_cast<size_t>(serialize_config(&cfg, out.data())));
    ASSERT_EQ(request(0x64, out).size(), 0u);
    ASSERT_EQ(request(0x0e, {kAstra19}).size(), 0u);
    choose_channel(k11362H);
    const reading m = measured(settled_digital(680, 145));
    EXPECT_EQ(m.standard(), 6);
    EXPECT_EQ(m.locked(), 1);
    EXPECT_NEAR(m.level(), 680, 6);
    EXPECT_NEAR(m.cn(), 145, 15);
    EXPECT_NEAR(m.mer(), 140, 4);
}

}  // namespace
