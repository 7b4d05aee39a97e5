// The settings of a running QV7 driven from outside: the start screen, plans and channel saved at
// shutdown and found again at the next start; the tuning stepped with the keys inside the band
// limits, case by case; the remote commands that change the band, frequency and LNB supply and
// apply them at once, the file reloads and the remote datalog; a factory reset that leaves the
// defaults in the configuration file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "tests/e2e/remote_meter.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kGetConfig = 0x63, kSetConfig = 0x64, kSetRemote = 0x0f, kSetPlan = 0x0e,
                  kSetChannel = 0x0d, kSetFre = 0x1c, kSetBand = 0x34, kSetLnb = 0x35, kReload = 0x37,
                  kSaveLog = 0x20;
constexpr uint8_t kAck = 0x30;

bytes u32(uint8_t code, uint32_t value) {
    return {code, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// The requests go through live_client(): the meter drops a client silent for 4 s, and waits for a
// screen or for the configuration to show a change may last that long.
class SettingsE2ETest : public RemoteMeterTest {
  protected:
    // The meter runs on the test clock.
    SettingsE2ETest() { test_clock_ = true; }
    void SetUp() override {
        RemoteMeterTest::SetUp();
        // Zone 0 and English in the factory data: no first-start window.
        std::fstream flash(real("/dev/mtdblock3"), std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(17);
        flash.put(0);
        flash.seekp(20);
        flash.put(0);
    }
    void factory_mode_on() {
        std::fstream flash(real("/dev/mtdblock3"), std::ios::in | std::ios::out | std::ios::binary);
        flash.seekp(16);
        flash.put(1);
    }
    void start() {
        start_qv7();
        ASSERT_TRUE(wait_answering()) << read_text("/tmp/qv7.out");
        ASSERT_TRUE(reconnect());
    }
    // The payload of the reply to a request (empty when none came).
    bytes reply_to(const bytes& payload) {
        const bytes reply = live_client().exchange(payload);
        if (reply.size() < 4) return {};
        return bytes(reply.begin() + 3, reply.end() - 1);
    }
    bool acknowledged(const bytes& payload) {
        return reply_to(payload) == bytes{static_cast<uint8_t>(payload[0] + kAck)};
    }
    config_record remote_config() {
        const bytes reply = reply_to({kGetConfig});
        config_record record{};
        EXPECT_FALSE(reply.empty());
        if (!reply.empty()) {
            EXPECT_GT(deserialize_config(reply.data() + 1, reply.size() - 1, &record), 0);
        }
        return record;
    }
    void remote_set_config(const config_record& record) {
        bytes payload(kConfigFileMax + 1);
        payload[0] = kSetConfig;
        const int length = serialize_config(&record, payload.data() + 1);
        payload.resize(static_cast<size_t>(length) + 1);
        ASSERT_TRUE(acknowledged(payload));
    }
    // Waits until the running configuration shows what the condition asks (the main loop's next
    // passes apply and store the change).
    bool config_shows(const std::function<bool(const config_record&)>& condition) {
        return wait_until([&] { return condition(remote_config()); });
    }
    int quit() {
        client_.reset();
        return quit_qv7();
    }
    config_record saved() {
        config_record record{};
        EXPECT_EQ(config_load(&record), 1);
        return record;
    }
    std::string console() { return read_text("/tmp/qv7.out"); }
};

TEST_F(SettingsE2ETest, TheStartScreenPlanAndChannelAreSavedAtShutdownAndRestoredAtTheNextStart) {
    start();
    ASSERT_TRUE(acknowledged({kSetRemote, 1}));  // Channel Info
    ASSERT_TRUE(acknowledged({kSetPlan, 2}));    // OIRT
    ASSERT_TRUE(acknowledged({kSetChannel, 5}));
    ASSERT_TRUE(config_shows([](const config_record& c) { return c.plan == 2 && c.ter_channel == 5; }));
    const uint32_t frequency = remote_config().ter_frequency;
    EXPECT_EQ(quit(), 0);

    config_record file = saved();
    EXPECT_EQ(file.start_screen, 0);
    EXPECT_STREQ(file.ter_plan_name, "OIRT");
    EXPECT_EQ(file.ter_channel, 5);
    EXPECT_EQ(file.ter_frequency, frequency);

    start();
    EXPECT_NE(console().find("Set PLAN 2 -> 2/3"), std::string::npos) << console();
    const config_record running = remote_config();
    EXPECT_EQ(running.plan, 2);
    EXPECT_EQ(running.ter_channel, 5);
    EXPECT_EQ(running.ter_frequency, frequency);
    EXPECT_EQ(quit(), 0);
    EXPECT_EQ(saved().start_screen, 0) << "the restored Channel Info had the focus";
}

// One stepping case: the settings, the frequency to start from, the keys and where they lead (only
// after the last key, so that no key of a case is still on its way when the next one begins).
struct step_case {
    const char* what;
    int band, lnb_type, user_lo, display, supply;
    uint32_t from;
    const char* keys;
    uint32_t to;
};

const step_case kSteps[] = {
    {"three terrestrial steps", 0, 0, 0, 0, 0, 474000000, "RIGHT RIGHT RIGHT", 474150000},
    {"the terrestrial top", 0, 0, 0, 0, 0, 879980000, "RIGHT", 880000000},
    {"the terrestrial bottom", 0, 0, 0, 0, 0, 50060000, "LEFT LEFT", 50000000},
    {"satellite IF display", 1, 0, 0, 0, 0, 11600000, "RIGHT", 11600100},
    {"satellite real display", 1, 0, 0, 1, 0, 11000000, "RIGHT LEFT LEFT", 10999000},
    {"universal, 13 V: the low band's top", 1, 0, 0, 1, 1, 11699500, "RIGHT", 11700000},
    {"C band LNB: below its band", 1, 1, 0, 1, 0, 2950500, "LEFT", 2950000},
    {"a user's LO of 5150 MHz: its top", 1, 2, 5150, 1, 0, 4199500, "RIGHT", 4200000},
};

TEST_F(SettingsE2ETest, TheKeysStepTheTuningInsideTheBandLimits) {
    config_record record{};
    config_defaults(&record);
    record.start_screen = 0;  // Channel Info, which steps with the keys
    ASSERT_EQ(config_save(&record), 1);
    start();
    for (const step_case& c : kSteps) {
        // The band by its own command; the rest in one configuration record of that band.
        ASSERT_TRUE(acknowledged({kSetBand, static_cast<uint8_t>(c.band == 1 ? 2 : 0)})) << c.what;
        config_record change = remote_config();
        change.mode = MODE_FREQUENCY;
        change.lnb_type = code_from<config_lnb_type_code>(c.lnb_type);
        change.user_lo = c.user_lo;
        change.sat_freq_display = code_from<config_sat_display_code>(c.display);
        change.lnb_sat = code_from<config_supply_code>(c.supply);
        (c.band == 1 ? change.sat_frequency : change.ter_frequency) = c.from;
        ASSERT_NO_FATAL_FAILURE(remote_set_config(change));
        auto tuned = [&](uint32_t f) {
            return [&c, f](const config_record& r) {
                return (c.band == 1 ? r.sat_frequency : r.ter_frequency) == f;
            };
        };
        ASSERT_TRUE(config_shows(tuned(c.from))) << c.what;
        keys(c.keys);
        EXPECT_TRUE(config_shows(tuned(c.to)))
            << c.what << ": "
            << (c.band == 1 ? remote_config().sat_frequency : remote_config().ter_frequency);
    }
    EXPECT_EQ(quit(), 0);
}

TEST_F(SettingsE2ETest, TheBandFrequencyAndSupplyCommandsApplyAtOnce) {
    start();
    // The band: 2 satellite, 1 terrestrial on cable, anything else changes nothing.
    ASSERT_TRUE(acknowledged({kSetBand, 2}));
    EXPECT_EQ(code_value(remote_config().band), 1) << "applied with the command, before the next pass";
    EXPECT_TRUE(acknowledged({kSetBand, 7}));
    EXPECT_EQ(code_value(remote_config().band), 1);
    EXPECT_TRUE(live_client().refuses({kSetBand}));
    EXPECT_TRUE(acknowledged({kSetBand, 1}));
    config_record now = remote_config();
    EXPECT_EQ(code_value(now.band), 0);
    EXPECT_EQ(code_value(now.ter_network), 1);

    // The supply: terrestrial choices up to 3, satellite up to 4, a reply byte of 1 either way.
    EXPECT_EQ(reply_to({kSetLnb, 3}), (bytes{kSetLnb + kAck, 1}));
    EXPECT_EQ(code_value(remote_config().lnb_ter), 3);
    EXPECT_EQ(reply_to({kSetLnb, 4}), (bytes{kSetLnb + kAck, 1}));
    EXPECT_EQ(code_value(remote_config().lnb_ter), 3);
    EXPECT_NE(console().find("CMD_SETLNB TER 4"), std::string::npos);
    ASSERT_TRUE(acknowledged({kSetBand, 2}));
    EXPECT_EQ(reply_to({kSetLnb, 4}), (bytes{kSetLnb + kAck, 1}));
    EXPECT_EQ(code_value(remote_config().lnb_sat), 4);
    EXPECT_EQ(reply_to({kSetLnb, 5}), (bytes{kSetLnb + kAck, 1}));
    EXPECT_EQ(code_value(remote_config().lnb_sat), 4);

    // The frequency: a satellite IF from the terrestrial band, a terrestrial one from the satellite.
    ASSERT_TRUE(acknowledged({kSetBand, 0}));
    ASSERT_TRUE(acknowledged(u32(kSetFre, 1200000000)));
    now = remote_config();
    EXPECT_EQ(code_value(now.band), 1);
    EXPECT_EQ(code_value(now.sat_freq_display), 0);
    EXPECT_EQ(code_value(now.mode), 1);
    EXPECT_TRUE(config_shows([](const config_record& r) { return r.sat_frequency == 10950000; }));
    ASSERT_TRUE(acknowledged(u32(kSetFre, 900000000)));  // between the bands: nothing
    EXPECT_EQ(remote_config().sat_frequency, 10950000u);
    ASSERT_TRUE(acknowledged(u32(kSetFre, 500000000)));
    EXPECT_EQ(code_value(remote_config().band), 0);
    EXPECT_TRUE(config_shows([](const config_record& r) { return r.ter_frequency == 500000000; }));
    EXPECT_TRUE(live_client().refuses({kSetFre, 1, 2}));
    const std::string out = console();
    EXPECT_NE(out.find("Set FRE 1200000000, Banda Actual TER\n cambio a banda SAT\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(" FREQ REAL 10950000"), std::string::npos);
    EXPECT_NE(out.find(" cambio a banda TER"), std::string::npos);
    EXPECT_EQ(quit(), 0);
}

TEST_F(SettingsE2ETest, TheFilesReloadAndTheRemoteDatalogIsSaved) {
    start();
    struct reload_case {
        uint8_t what;
        const char* said;
    };
    const reload_case kReloads[] = {{0, "Actualizo planes"},
                                    {1, "Actualizo multisiwtches scr"},
                                    {2, "Actualizo quality profiles"},
                                    {3, "Actualizo quality profiles"}};
    for (const reload_case& c : kReloads) {
        const size_t before = console().size();
        ASSERT_TRUE(acknowledged({kReload, c.what}));
        EXPECT_TRUE(wait_until([&] { return console().find(c.said, before) != std::string::npos; }))
            << c.said;
    }
    EXPECT_TRUE(acknowledged({kReload, 9}));
    EXPECT_NE(console().find("Añadidos 0 planes de usuario", console().find("Actualizo planes")),
              std::string::npos);

    ASSERT_TRUE(acknowledged({kSetRemote, 1}));  // Channel Info saves a datalog of one channel
    ASSERT_TRUE(wait_until([&] {
        acknowledged({kSaveLog});
        return console().find("Saved log //media/data/logs/RLOG_") != std::string::npos ||
               console().find("Saved log /media/data/logs/RLOG_") != std::string::npos;
    })) << console();
    bool found = false;
    for (const auto& entry : fs::directory_iterator(real("/media/data/logs")))
        found = found || entry.path().filename().string().rfind("RLOG_", 0) == 0;
    EXPECT_TRUE(found);

    // The monitor serves one client at a time: meterlink's turn.
    client_.reset();
    std::string out;
    run_capture(program_command("meterlink") + " -i 127.0.0.1 -d 2 -U 0", &out, true);
    ASSERT_TRUE(reconnect());
    EXPECT_NE(out.find("Configurando LNB QV7 a 2 (127.0.0.1) ...OK"), std::string::npos) << out;
    EXPECT_NE(out.find("Reseteando ficheros 0 QV7 (127.0.0.1) ...OK"), std::string::npos) << out;
    EXPECT_EQ(code_value(remote_config().lnb_ter), 2);
    EXPECT_EQ(quit(), 0);
}

TEST_F(SettingsE2ETest, AManufacturerResetLeavesTheDefaultsInTheConfigurationFile) {
    factory_mode_on();
    config_record record{};
    config_defaults(&record);
    record.volume = 9;
    record.units = UNITS_DBM;
    record.start_screen = -1;
    ASSERT_EQ(config_save(&record), 1);
    start();
    ASSERT_TRUE(acknowledged({kSetPlan, 2}));
    ASSERT_TRUE(acknowledged({kSetChannel, 7}));
    ASSERT_TRUE(config_shows([](const config_record& c) { return c.ter_channel == 7; }));
    client_.reset();
    // The home screen's Setup menu, its last row (the selection stops there).
    // One request per few keys: each waits until QV7 took the key before it.
    keys("END");
    for (int rows = 0; rows < 30; rows += 5) keys("DOWN DOWN DOWN DOWN DOWN");
    // The reset ends QV7, which may go before it acknowledges the key.
    std::string out;
    run_capture(program_command("qv7-bench") + " key " + root_ + " OK", &out, true);
    EXPECT_EQ(wait_exit(kEventWaitMs / 1000), 80) << console();
    config_record defaults{};
    config_defaults(&defaults);
    const config_record file = saved();
    EXPECT_EQ(file.volume, defaults.volume);
    EXPECT_EQ(file.units, defaults.units);
    EXPECT_EQ(file.plan, defaults.plan);
    EXPECT_EQ(file.ter_channel, defaults.ter_channel) << "the channel in use is not saved over the defaults";
    EXPECT_EQ(file.ter_frequency, defaults.ter_frequency);
}

TEST_F(SettingsE2ETest, TheVncServerOfTheSetupMenuSeesItsOwnNameAndNoEnvironment) {
    // A server that writes down what it was started with.
    fs::copy_file(test_program("spawn_recorder"), real("/usr/local/bin/fb-vncserver"),
                  fs::copy_options::overwrite_existing);
    start();
    // Home screen, its last item (the main "Setup" menu), the "VNC server" row, "On".
    keys("UP UP UP UP UP UP UP UP UP OK");
    keys("DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN");
    keys("OK DOWN OK");
    ASSERT_TRUE(wait_until([&] { return bench_log_lines("spawned.args").size() >= 3; })) << console();
    const std::vector<std::string> started{"argv fb-vncserver", "argv -f", "argv " + real("/dev/fb0")};
    EXPECT_EQ(bench_log_lines("spawned.args"), started);
    EXPECT_EQ(quit(), 0);
}

}  // namespace
