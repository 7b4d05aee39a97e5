// SCR user-band commands: the message bytes of each command set, and the 19 V command window on the
// bench's cable; the multiswitch store: definition files good and damaged and their `listado`.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/models/lnb.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/i2c.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "platform/platform.h"
#include "protobuf/convert.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace {

scr_multiswitch switch_of(uint32_t standard, std::initializer_list<uint32_t> bands) {
    scr_multiswitch m{};
    m.standard = standard;
    for (uint32_t f : bands) m.frequencies[m.band_count++] = f;
    return m;
}

std::string hex(const uint8_t* b, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char c[4];
        snprintf(c, sizeof c, i ? " %02X" : "%02X", b[i]);
        s += c;
    }
    return s;
}

}  // namespace

TEST(ScrMessages, SwitchOnBytes) {
    const auto en50494 = switch_of(0, {1284, 1400, 1516, 1632, 1748, 1864, 1980, 2096});
    scr_multiswitch en50607 = switch_of(1, {});
    en50607.band_count = 32;
    en50607.frequencies[5] = 1050;
    const auto skyuk = switch_of(2, {1210, 1420});
    const struct {
        const scr_multiswitch* m;
        int band, if_mhz, code, sat;
        const char* bytes;
    } cases[] = {
        {&en50494, 2, 1200, 0, 0, "E0 00 5A 41 49"},  // T = 329
        {&en50494, 2, 1200, 0, 1, "E0 00 5A 51 49"},  // position B sets the position bit
        {&en50494, 2, 1200, 0, 2, "E0 00 5A 41 49"},  // no bit for C: sent as A
        {&en50494, 7, 1200, 3, 0, "E0 00 5A ED DA"},  // T = 474
        {&en50607, 5, 1500, 3, 1, "70 2D 78 F7"},    {&en50607, 0, 950, 1, 0, "70 03 52 F2"},
        {&skyuk, 0, 1200, 2, 0, "C1 0A 26"},         {&skyuk, 0, 2200, 2, 0, "C1 0B FF"},
        {&skyuk, 0, 900, 0, 0, "C1 08 00"},          {&skyuk, 1, 1500, 1, 0, "C1 15 13"},  // D = 550
    };
    for (const auto& c : cases) {
        uint8_t out[5] = {};
        int n = 0;
        captured_stdout([&] { n = scr_channel_message(c.m, c.band, c.if_mhz, 0, c.code, c.sat, out); });
        EXPECT_EQ(hex(out, n), c.bytes) << c.band << " " << c.if_mhz;
    }
    scr_multiswitch unknown = switch_of(7, {1000});
    uint8_t out[5];
    EXPECT_EQ(scr_channel_message(&unknown, 0, 1200, 0, 0, 0, out), 0);
}

TEST(ScrMessages, SwitchOffBytes) {
    const auto en50494 = switch_of(0, {1284, 1400, 1516, 1632});
    const auto en50607 = switch_of(1, {1210, 1420, 1680, 2040});
    const auto skyuk = switch_of(2, {1210, 1420, 1680, 2040});
    const struct {
        const scr_multiswitch* m;
        int band;
        const char* bytes;
    } cases[] = {{&en50494, 3, "E0 00 5A 60 00"}, {&en50607, 3, "70 18 00 00"}, {&skyuk, 3, "C3 20 00"}};
    for (const auto& c : cases) {
        uint8_t out[5];
        int n = 0;
        captured_stdout([&] { n = scr_power_off_message(c.m, c.band, out); });
        EXPECT_EQ(hex(out, n), c.bytes);
    }
}

TEST(ScrMessages, SupplyCodeBankAndSatellite) {
    channel_record ch{};
    ch.polarisation = POL_HORIZONTAL_HIGH;
    const int codes[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 3}, {6, 0}, {-1, 0}};
    for (const auto& c : codes) EXPECT_EQ(scr_supply_code(c[0], &ch), c[1]) << c[0];
    const int banks[] = {0, 2, 1, 3};
    for (int c = 0; c < 4; ++c) EXPECT_EQ(scr_bank(c), banks[c]);
    EXPECT_EQ(scr_satellite_index(0), 0);
    EXPECT_EQ(scr_satellite_index(1), 0);
    EXPECT_EQ(scr_satellite_index(3), 2);
}

// ---- on the bench: the command window and the multiswitch on the cable --------------------------

namespace {

bool g_sent_ok = true;
const lnb_hooks kCableOps = {
    [] { return 1; },
    [](int, int) { return 1; },
    [](int length, const uint8_t* b, int tone, int, int, int) {
        // The demodulator command as the chip receives it.
        uint8_t cmd[8] = {0x8C, static_cast<uint8_t>(1 | tone << 1 | 1 << 4 | length << 5)};
        memcpy(cmd + 2, b, static_cast<size_t>(length));
        bench_lnb_diseqc(cmd, 8);
        return g_sent_ok ? 1 : -13;
    },
    [] { return 1; },
};

}  // namespace

class ScrTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        bench_clock_set_virtual(true);
        i2c_bus_power = i2c_open("/dev/i2c-1");
        ASSERT_GE(fpga_open(), 0);
        lnb = bench_lnb_get();
        lnb_set_hooks(kCableOps);
        lnb_reset_state();
        lnb_record = {};
        config.lnb_sat = SUPPLY_13V;
        config.diseqc = 0;
        config.scr_standard = 0;
        config.scr_multiswitch = 0;
        config.lnb_type = LNB_TYPE_UNIVERSAL;
        current_channel = {};
        captured_stdout([] { scr_init(); });
    }
    void TearDown() override {
        lnb_set_hooks({});
        fpga_close();
        plat_close(i2c_bus_power);
        i2c_bus_power = -1;
        bench_clock_set_virtual(false);
        BenchRootTest::TearDown();
    }
    std::vector<std::string> cable() const {
        std::vector<std::string> out;
        for (const auto& line : bench_log_lines("rfcable.log")) out.push_back(line.substr(7));
        return out;
    }
    std::shared_ptr<bench_lnb> lnb;
};

TEST_F(ScrTest, CommandsAreSentAt19VoltsAndTheSupplyReturnsTo13) {
    captured_stdout([] { scr_enable(1); });
    EXPECT_EQ(lnb->output_mv(), 13000);
    scr_current->enabled[2] = 1;
    captured_stdout([] { SCR_Channel_change(&current_channel, scr_current, 2, 1200000000u, 0, 0); });
    ASSERT_EQ(cable().size(), 1u);
    EXPECT_EQ(cable()[0], "19000 tone=0 E0 00 5A 41 49");
    EXPECT_EQ(lnb->output_mv(), 13000);
    const auto band = lnb->scr_band(2);
    EXPECT_TRUE(band.on);
    EXPECT_EQ(band.if_mhz, 1516 + 1200 - (1516 + 1200) % 4);
    // A failed exchange still lowers the supply.
    g_sent_ok = false;
    captured_stdout([] { setSCR_PowerOFF(scr_current, 2); });
    g_sent_ok = true;
    EXPECT_FALSE(lnb->scr_band(2).on);
    EXPECT_EQ(lnb->output_mv(), 13000);
}

TEST_F(ScrTest, OutOfRangeBandIsRefusedAndSendsNothing) {
    const size_t wipers = lnb->wipers().size();
    std::string out = captured_stdout([] { scr_slot_update(8, 1); });
    EXPECT_NE(out.find("Error: SCR_Channel_change. Slot out of range 8"), std::string::npos);
    out = captured_stdout([] { scr_slot_update(8, 0); });
    EXPECT_NE(out.find("Error: SCR_PowerOFF. Slot out of range 8"), std::string::npos);
    EXPECT_TRUE(cable().empty());
    EXPECT_EQ(lnb->wipers().size(), wipers);
}

TEST_F(ScrTest, SlotUpdateNamesTheBandOnAndOff) {
    captured_stdout([] { scr_slot_update(3, 1); });
    EXPECT_EQ(scr_user_band_get(), 3);
    captured_stdout([] { scr_slot_update(3, 0); });
    EXPECT_EQ(scr_user_band_get(), 3);  // switching off leaves it on that band
    captured_stdout([] { scr_enable(0); });
    EXPECT_EQ(scr_user_band_get(), -1);
    EXPECT_EQ(scr_active_get(), 0);
    EXPECT_EQ(lnb_record.mode, LNB_MODE_13V);  // the satellite supply setting 1
}

TEST_F(ScrTest, EnableCommandsEveryEnabledBandWithoutTone) {
    current_channel.satellite = CHANNEL_SATELLITE;
    current_channel.frequency = 11000000;  // kHz: IF 1250 MHz on a universal LNB
    lnb_record.mode = LNB_MODE_18V_TONE;
    lnb_select_supply(0);
    scr_current->enabled[1] = 1;
    scr_current->enabled[4] = 1;
    captured_stdout([] { scr_enable(1); });
    const auto lines = cable();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 12), "19000 tone=0");
    EXPECT_TRUE(lnb->scr_band(1).on);
    EXPECT_TRUE(lnb->scr_band(4).on);
    EXPECT_EQ(scr_user_band_get(), 4);
}

// ---- the store --------------------------------------------------------------------------------------

class ScrStoreTest : public ScrTest {
  protected:
    void write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
        mkdir(real("/usr/share/scr").c_str(), 0755);
        std::ofstream(real(std::string("/usr/share/scr/") + name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void write_switch(const std::string& file, uint32_t id, const char* name, uint32_t standard, int bands) {
        scr_multiswitch m{};
        m.id = id;
        snprintf(m.name, sizeof m.name, "%s", name);
        m.standard = standard;
        m.band_count = bands;
        for (int i = 0; i < bands; ++i) m.frequencies[i] = 1000u + 100u * static_cast<uint32_t>(i);
        std::vector<uint8_t> bytes;
        ASSERT_GT(scr_multiswitch_to_buffer(m, bytes), 0);
        write_file(file, bytes);
    }
    int scan() {
        int n = 0;
        captured_stdout([&] { n = scr_multiswitch_scan(SCR_DIRECTORY); });
        return n;
    }
    std::string listado() const { return read_text("/usr/share/scr//listado"); }
    void clear_dir() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(real("/usr/share/scr"), ec))
            std::filesystem::remove(entry.path(), ec);
    }
};

TEST_F(ScrStoreTest, EmptyAndMissingDirectories) {
    clear_dir();
    ASSERT_EQ(scan(), 1);
    EXPECT_STREQ(scr_names[0], "Default");
    EXPECT_EQ(listado(), "");
    struct stat st {};
    EXPECT_EQ(stat(real("/usr/share/scr/listado").c_str(), &st), 0);
    clear_dir();
    ASSERT_EQ(rmdir(real("/usr/share/scr").c_str()), 0);
    EXPECT_EQ(scan(), 1);
    EXPECT_NE(stat(real("/usr/share/scr/listado").c_str(), &st), 0);
}

// A FIFO named like a definition is skipped: reading it waited for a writer for ever.
TEST_F(ScrStoreTest, NonRegularFilesAreSkippedWithoutWaiting) {
    clear_dir();
    write_switch("a.scr", 0, "Good", 1, 4);
    const std::string fifo = real("/usr/share/scr/b.scr");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    int n = 0;
    ASSERT_TRUE(finishes_without_waiting_on(fifo, [&] { n = scan(); }));
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(scr_names[1], "Good");
}

TEST_F(ScrStoreTest, GoodAndDamagedFiles) {
    clear_dir();
    write_switch("b.scr", 9, "Unicable 20 chars xx", 2, 12);  // SkyUK keeps its 12 bands
    write_switch("a.scr", 7, "Sw-six", 0, 12);                // EN50494: cut to 8
    write_file("c.scr", {0x08, 0x01, 0x12, 0x05, 'x'});       // truncated message
    write_file("d.scr", {});                                  // no required fields
    write_file("e.scr", {0xFF, 0xFF, 0xFF});                  // not a message
    write_file("notes.txt", {'h', 'i'});                      // not a definition file
    int n = 0;
    std::string out = captured_stdout([&] { n = scr_multiswitch_scan(SCR_DIRECTORY); });
    ASSERT_EQ(n, 3);
    for (const char* f : {"c.scr", "d.scr", "e.scr"})
        EXPECT_NE(out.find(std::string("Bad data in multiswitch file /usr/share/scr//") + f),
                  std::string::npos)
            << f;
    EXPECT_EQ(listado(),
              "001 Sw-six           0  8 a.scr\n"
              "002 Unicable 20 chars xx 2 12 b.scr\n");
    EXPECT_EQ(scr_list[1]->id, 1u);
    EXPECT_EQ(scr_list[2]->id, 2u);
    EXPECT_EQ(scr_list[1]->band_count, 8);
    EXPECT_EQ(scr_list[2]->band_count, 12);
    EXPECT_EQ(scr_current, scr_list[0]);
    captured_stdout([] {
        EXPECT_EQ(scr_find_by_id(2), 2);
        EXPECT_EQ(scr_find_by_id(7), 0);
        EXPECT_EQ(scr_find_by_name("Sw-six"), 1);
        EXPECT_EQ(scr_find_by_name("Sw-"), 0);
    });
}

TEST_F(ScrStoreTest, MoreThan32BandsAndControlCharactersAreContained) {
    clear_dir();
    std::vector<uint8_t> bytes = {0x08, 0x01, 0x12, 0x04, 'a', '\n', 'b', 'c', 0x18, 0x02};
    for (int i = 0; i < 40; ++i) bytes.insert(bytes.end(), {0x20, 0x64});  // 40 bands of 100 MHz
    write_file("f.scr", bytes);
    ASSERT_EQ(scan(), 2);
    EXPECT_EQ(scr_list[1]->band_count, 32);
    EXPECT_EQ(listado(), "001 a bc" + std::string(12, ' ') + " 2 32 f.scr\n");
}

TEST_F(ScrStoreTest, DefaultBandsFollowTheStandard) {
    captured_stdout([] { scr_load_defaults(1); });
    EXPECT_EQ(scr_current->band_count, 32);
    EXPECT_EQ(scr_current->frequencies[23], 2130u);
    EXPECT_EQ(scr_current->frequencies[24], 0u);
    EXPECT_EQ(scr_current->frequencies[31], 0u);
    captured_stdout([] { scr_defaults_if_empty(2); });
    EXPECT_EQ(scr_current->band_count, 32);
    captured_stdout([] { scr_load_defaults(0); });
    EXPECT_EQ(scr_current->band_count, 8);
    EXPECT_EQ(scr_current->frequencies[7], 2096u);
}

TEST_F(ScrStoreTest, ReloadKeepsTheSelectionByNameOrFallsBackToDefault) {
    clear_dir();
    write_switch("a.scr", 1, "Alpha", 1, 4);
    write_switch("b.scr", 2, "Beta", 1, 4);
    scan();
    captured_stdout([] { scr_select_multiswitch(2); });
    EXPECT_STREQ(scr_current->name, "Beta");
    std::remove(real("/usr/share/scr/a.scr").c_str());
    captured_stdout([] { scr_reload(); });
    EXPECT_EQ(config.scr_multiswitch, 1);  // Beta is now entry 1
    captured_stdout([] { scr_select_multiswitch(1); });
    std::remove(real("/usr/share/scr/b.scr").c_str());
    captured_stdout([] { scr_reload(); });
    EXPECT_EQ(config.scr_multiswitch, 0);
    std::string out = captured_stdout([] { scr_select_multiswitch(scr_count); });
    EXPECT_EQ(out, "");
}

TEST_F(ScrStoreTest, FactoryDefinitionsLoadAndProtocReadsThem) {
    // scr_init ran on the fresh root with the factory files.
    ASSERT_EQ(scr_count, 4);
    EXPECT_EQ(listado(),
              "001 EN50607 16 UB    1 16 en50607_16.scr\n"
              "002 Unicable 4 UB    0  4 unicable4.scr\n"
              "003 Unicable 8 UB    0  8 unicable8.scr\n");
    const std::string proto = std::string(QV7_SOURCE_DIR) + "/protobuf";
    std::string out;
    ASSERT_EQ(run_capture("protoc --proto_path=" + proto + " --decode=QV7.SCRSwitch " + proto +
                              "/mensaje.proto < " + real("/usr/share/scr/unicable4.scr"),
                          &out),
              0);
    EXPECT_NE(out.find("name: \"Unicable 4 UB\""), std::string::npos) << out;
    EXPECT_EQ(scr_list[2]->frequencies[3], 2040u);
}
