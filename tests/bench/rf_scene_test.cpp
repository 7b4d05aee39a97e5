// The RF scene: the default file, what each input sees through the LNB state, levels, and scene
// files that are wrong.
#include "bench/models/rf_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "bench/seam/bench.h"
#include "tests/support/bench_root.h"

namespace {

class RfSceneTest : public BenchRootTest {};

const char* kSmallScene = R"({
  "name": "small",
  "terrestrial": {"noise_floor_dbuv": 0, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "stream": "a.ts"},
    {"standard": "DVB-C", "frequency_mhz": 306, "symbol_rate_ksps": 6900, "level_dbuv": 50}]},
  "satellite": {"carriers": [
    {"standard": "DVB-S2", "frequency_mhz": 11362, "polarisation": "H", "symbol_rate_ksps": 22000},
    {"standard": "DVB-S", "frequency_mhz": 11836, "polarisation": "H", "symbol_rate_ksps": 27500},
    {"standard": "DVB-S", "frequency_mhz": 11156, "polarisation": "V", "symbol_rate_ksps": 22000},
    {"standard": "DVB-S2", "frequency_mhz": 11034, "polarisation": "V", "diseqc_port": 1,
     "symbol_rate_ksps": 27500}]}
})";

TEST_F(RfSceneTest, TheDefaultSceneLoadsWithBothInputs) {
    auto scene = rf_scene_get();
    EXPECT_EQ(scene->name, "default");
    int terrestrial = 0, satellite = 0;
    for (const auto& c : scene->carriers) (c.input == rf_input::terrestrial ? terrestrial : satellite)++;
    EXPECT_GE(terrestrial, 4);
    EXPECT_GE(satellite, 4);
    rf_seen_carrier c;
    ASSERT_TRUE(rf_scene_carrier_near(rf_input::terrestrial, 474000000, 100000, &c));
    EXPECT_EQ(c.carrier.standard, rf_standard::dvbt);
    EXPECT_EQ(c.carrier.constellation, "64QAM");
    // Not beside the scene in the source tree: the build's generated stream.
    EXPECT_EQ(c.carrier.stream, std::string(getenv("QV7_BUILD_DIR")) + "/bench/scenes/streams/mux1.ts");
}

// What the satellite input shows at an IF depends on the supply (polarisation), the tone (band)
// and the committed port.
TEST_F(RfSceneTest, SatelliteCarriersShowThroughTheLnbState) {
    ASSERT_EQ(rf_scene_load_text(kSmallScene, nullptr), 0);
    struct row {
        int supply_dv;
        bool tone;
        int port;
        int64_t if_hz;
        int64_t expect_downlink_hz;  // 0: nothing there
    } rows[] = {
        {180, false, 0, 1612000000, 11362000000},  // 11362 H low band: 11362 - 9750
        {130, false, 0, 1612000000, 0},            // vertical: not the H carrier
        {180, true, 0, 1236000000, 11836000000},   // high band: 11836 - 10600
        {180, false, 0, 1236000000, 0},            // no tone: the high band is not there
        {130, false, 0, 1406000000, 11156000000},  // 11156 V
        {130, false, 1, 1284000000, 11034000000},  // port B
        {130, false, 0, 1284000000, 0},            // port A does not carry it
        {0, false, 0, 1612000000, 0},              // no supply, no LNB
    };
    for (const auto& r : rows) {
        rf_scene_set_lnb_inputs({r.supply_dv, r.tone, r.port});
        rf_seen_carrier c;
        bool found = rf_scene_carrier_near(rf_input::satellite, r.if_hz, 2000000, &c);
        EXPECT_EQ(found, r.expect_downlink_hz != 0) << r.supply_dv << " " << r.tone << " " << r.if_hz;
        if (found) {
            EXPECT_EQ(c.carrier.frequency_hz, r.expect_downlink_hz);
            EXPECT_EQ(c.input_hz, r.if_hz);
        }
    }
}

TEST_F(RfSceneTest, LevelAddsTheCarriersShareToTheNoiseFloor) {
    ASSERT_EQ(rf_scene_load_text(kSmallScene, nullptr), 0);
    EXPECT_NEAR(rf_scene_level_at(rf_input::terrestrial, 474000000, 8000000), 60.0, 0.1);
    // Half of the channel: half of the power.
    EXPECT_NEAR(rf_scene_level_at(rf_input::terrestrial, 476000000, 4000000), 57.0, 0.1);
    // An empty channel shows the floor.
    EXPECT_NEAR(rf_scene_level_at(rf_input::terrestrial, 600000000, 8000000), 0.0, 0.01);
    EXPECT_EQ(rf_scene_carriers_at(rf_input::terrestrial, 306000000, 1000000).size(), 1u);
}

// The satellite input's floor is the LNB's noise: with the LNB unpowered the cable holds neither a
// transponder nor that noise, only the thermal noise of its termination.
TEST_F(RfSceneTest, AnUnpoweredLnbLeavesTheCablesThermalNoise) {
    ASSERT_EQ(rf_scene_load_text(kSmallScene, nullptr), 0);
    struct row {
        int supply_dv;
        double floor_dbuv, level_dbuv;  // per 8 MHz; in 30 MHz around the 11362 H carrier (60 dBuV)
    } rows[] = {
        {180, 25.0, 60.0},
        {0, kThermalNoiseDbuvPer8Mhz, kThermalNoiseDbuvPer8Mhz + 5.7},
        {100, kThermalNoiseDbuvPer8Mhz, kThermalNoiseDbuvPer8Mhz + 5.7},  // under the LNB's 11 V
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.supply_dv);
        rf_scene_set_lnb_inputs({r.supply_dv, false, 0});
        EXPECT_NEAR(rf_scene_noise_floor(rf_input::satellite), r.floor_dbuv, 0.01);
        EXPECT_NEAR(rf_scene_level_at(rf_input::satellite, 1612000000, 30000000), r.level_dbuv, 0.1);
        // The terrestrial input has no LNB.
        EXPECT_NEAR(rf_scene_noise_floor(rf_input::terrestrial), 0.0, 0.01);
    }
}

TEST_F(RfSceneTest, AWrongSceneIsRefusedAndTheOldOneStays) {
    ASSERT_EQ(rf_scene_load_text(kSmallScene, nullptr), 0);
    const char* bad[] = {
        "not json",
        R"({"terrestrial": {"carriers": [{"standard": "DVB-X", "frequency_mhz": 474}]}})",
        R"({"terrestrial": {"carriers": [{"standard": "DVB-S", "frequency_mhz": 474}]}})",
        R"({"terrestrial": {"carriers": [{"standard": "DVB-T"}]}})",
        R"({"satellite": {"carriers": [{"standard": "DVB-S", "frequency_mhz": 11000, "polarisation": "X"}]}})",
        R"({"satellite": {"carriers": [{"standard": "DVB-S", "frequency_mhz": 11000, "symbol_rate_ksps": 0}]}})",
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_EQ(rf_scene_load_text(text, &error), -1) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(rf_scene_get()->name, "small");
    }
}

TEST_F(RfSceneTest, TheControlRequestReplacesTheScene) {
    std::string path = root_ + "/my.json";
    std::ofstream(path) << kSmallScene;
    EXPECT_EQ(bench_control_dispatch("scene " + path).rfind("ok", 0), 0u);
    EXPECT_EQ(rf_scene_get()->name, "small");
    EXPECT_EQ(rf_scene_get()->carriers[0].stream, root_ + "/a.ts");
    EXPECT_EQ(bench_control_dispatch("scene " + root_ + "/missing.json").rfind("error", 0), 0u);
    EXPECT_EQ(rf_scene_get()->name, "small");
}

}  // namespace
