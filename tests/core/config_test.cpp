// The configuration store on a bench root: the default file byte for byte, load and save, damaged
// files, region presets with and without the plan and SCR stores, and a save killed midway.
#include "core/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/factory.h"
#include "core/serial.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace {

using bytes = std::vector<uint8_t>;

// The items of the default image: id, datatype, and the value (number or text).
struct default_item {
    int id;
    int type;
    uint32_t number;
    const char* text;
};
const default_item kDefaultItems[] = {
    {0, 2, 0, "1.31.00006"},
    {1, 0, 9, nullptr},
    {2, 0, 0, nullptr},
    {3, 1, 57000000, nullptr},
    {4, 0, 0, nullptr},
    {5, 0, 0, nullptr},
    {6, 0, 0, nullptr},
    {7, 0, 8, nullptr},
    {8, 0, 0, nullptr},
    {9, 0, 0, nullptr},
    {10, 0, 0, nullptr},
    {11, 0, 8, nullptr},
    {12, 0, 0, nullptr},
    {13, 0, 0, nullptr},
    {14, 0, 5000, nullptr},
    {15, 0, 6, nullptr},
    {16, 0, 2, nullptr},
    {17, 0, 0, nullptr},
    {18, 0, 0, nullptr},
    {19, 0, 1, nullptr},
    {20, 0, 0, nullptr},
    {21, 0, 0, nullptr},
    {22, 0, 1, nullptr},
    {23, 0, 2, nullptr},
    {24, 0, 0, nullptr},
    {25, 0, 0, nullptr},
    {26, 0, 0, nullptr},
    {27, 0, 0, nullptr},
    {28, 0, 0, nullptr},
    {29, 0, 0, nullptr},
    {30, 20, 0, "10.42.0.2"},
    {31, 20, 0, "10.42.0.1"},
    {32, 20, 0, "008.008.008.008"},
    {33, 0, 5, nullptr},
    {34, 0, 15, nullptr},
    {35, 0, 3, nullptr},
    {36, 2, 0, ""},
    {37, 2, 0, "logs"},
    {38, 2, 0, "dolvane"},
    {39, 2, 0, ""},
    {40, 20, 0, "255.255.255.000"},
    {41, 0, 0, nullptr},
    {42, 0, 8, nullptr},
    {43, 0, 0, nullptr},
    {44, 1, 11000000, nullptr},
    {45, 0, 4, nullptr},
    {46, 0, 1, nullptr},
    {47, 0, 0, nullptr},
    {48, 0, 5, nullptr},
    {49, 0, 4, nullptr},
    {50, 3, 0, nullptr},
    {51, 0, 0, nullptr},
    {52, 0, 0, nullptr},
    {53, 0, 5950, nullptr},
    {54, 0, 0, nullptr},
    {55, 0, 0, nullptr},
    {56, 0, 0, nullptr},
    {57, 0, 0, nullptr},
    {58, 0, 0, nullptr},
    {59, 16, 0, "CCIR"},
    {60, 16, 0, "Astra28"},
    {61, 0, 0, nullptr},
    {62, 0, 0, nullptr},
    {63, 0, 0, nullptr},
    {64, 0, 1, nullptr},
};

void put(bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The file image a fresh English-European meter must write, built from the table by hand.
bytes expected_default_image() {
    bytes payload;
    for (const auto& item : kDefaultItems) {
        payload.push_back(static_cast<uint8_t>(item.id));
        int size = item.type == 0                     ? 2
                   : item.type == 1                   ? 4
                   : item.type == 2 || item.type == 3 ? 64
                                                      : item.type;
        put(payload, static_cast<uint32_t>(size), 2);
        if (item.text) {
            for (int i = 0; i < size; ++i)
                payload.push_back(i < static_cast<int>(strlen(item.text)) ? static_cast<uint8_t>(item.text[i])
                                                                          : 0);
        } else if (item.type == 3) {
            payload.insert(payload.end(), 64, 0);
        } else {
            put(payload, item.number, size);
        }
        put(payload, 0xFEAC, 2);
    }
    payload.insert(payload.end(), {0xF0, 4, 0, 0xEB, 0x4F, 0x23, 0x01, 0xAC, 0xFE});
    bytes file = {5};
    put(file, static_cast<uint32_t>(payload.size()), 2);
    file.insert(file.end(), payload.begin(), payload.end());
    put(file, 0xFEAC, 2);
    return file;
}

class ConfigTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_set_hooks({});
        factory_mode = 0;
        channel_instances_reset();
    }
    void TearDown() override {
        config_set_hooks({});
        factory_mode = 0;
        BenchRootTest::TearDown();
    }
    bytes file_bytes() const {
        std::string t = read_text(kConfigPath);
        return bytes(t.begin(), t.end());
    }
    void write_file(const bytes& b) const {
        std::ofstream(real(kConfigPath), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    void flash_byte(long offset, uint8_t value) const {
        std::fstream f(real("/dev/mtdblock3"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(offset);
        f.put(static_cast<char>(value));
    }
    static bytes image_of(const config_record& r) {
        bytes b(kConfigFileMax);
        b.resize(static_cast<size_t>(serialize_config(&r, b.data())));
        return b;
    }
};

TEST_F(ConfigTest, FirstStartWritesTheDefaultFileByteForByte) {
    config_record r{};
    std::string out = captured_stdout([&] { EXPECT_EQ(config_load(&r), -1); });
    EXPECT_NE(out.find("Not found"), std::string::npos);
    ASSERT_EQ(config_save(&r), 1);
    bytes expected = expected_default_image();
    EXPECT_EQ(file_bytes(), expected);
    EXPECT_LE(expected.size(), kConfigFileMax);
    // The root file system is read-only again and no temporary file is left.
    EXPECT_EQ(plat_check_writable("/etc/QV7/config"), -1);
    for (const auto& entry : std::filesystem::directory_iterator(real("/etc/QV7")))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST_F(ConfigTest, LoadAfterSaveGivesTheSameRecord) {
    config_record r{};
    config_load(&r);
    r.lang = 4;
    r.sr_manual = 45000;
    r.ter_channel = 42;
    r.ter_frequency = 474000000;
    r.sat_channel = 7;
    r.sat_frequency = 12515000;
    r.scan_channel_list[3] = 0x12345678;
    std::memset(r.ftp_log_path, 'p', 64);  // fills the item: written without a terminator
    snprintf(r.sat_plan_name, sizeof r.sat_plan_name, "%s", "Hispasat30");
    ASSERT_EQ(config_save(&r), 1);
    config_record back{};
    std::string out = captured_stdout([&] { EXPECT_EQ(config_load(&back), 1); });
    EXPECT_NE(out.find("OK"), std::string::npos);
    EXPECT_EQ(image_of(back), image_of(r));
    EXPECT_EQ(back.sr_manual, 45000);
    EXPECT_EQ(std::string(back.ftp_log_path), std::string(64, 'p'));
    EXPECT_EQ(back.scan_channel_list[3], 0x12345678);
    EXPECT_EQ(last_ter_channel.id, 42);
    EXPECT_EQ(last_ter_channel.frequency, 474000000u);
    EXPECT_EQ(last_sat_channel.id, 7);
    EXPECT_EQ(last_sat_channel.frequency, 12515000u);
}

TEST_F(ConfigTest, NegativeIntReadsBackAs65535) {
    config_record r{};
    config_defaults(&r);
    r.start_screen = -1;
    bytes image = image_of(r);
    config_record back{};
    ASSERT_GT(deserialize_config(image.data(), image.size(), &back), 0);
    EXPECT_EQ(back.start_screen, 65535);
}

// Offset of an int item (4..29) in the image: the 69-byte version item, 7 bytes per int item and
// 9 for the u32 item 3.
size_t item_offset(int id) {
    return 3 + 69 + static_cast<size_t>(id - 1) * 7 + 2;
}

// Inserts an item before the magic item and fixes the length.
bytes with_extra_item(bytes image, const bytes& item) {
    image.insert(image.end() - 11, item.begin(), item.end());
    uint16_t l = static_cast<uint16_t>(image.size() - 5);
    image[1] = static_cast<uint8_t>(l);
    image[2] = static_cast<uint8_t>(l >> 8);
    return image;
}

TEST_F(ConfigTest, UnknownItemIsSkippedWithAWarning) {
    config_record r{};
    config_defaults(&r);
    r.volume = 9;
    bytes image = with_extra_item(image_of(r), {70, 3, 0, 1, 2, 3, 0xAC, 0xFE});
    config_record back{};
    std::string out = captured_stdout(
        [&] { EXPECT_EQ(deserialize_config(image.data(), image.size(), &back), int(image.size())); });
    EXPECT_NE(out.find("Warning: unknown config data: 70 3:"), std::string::npos);
    EXPECT_EQ(back.volume, 9);
    EXPECT_EQ(back.spectrum_cn, 1);
}

TEST_F(ConfigTest, OutOfRangeChoiceKeepsTheDefault) {
    config_record r{};
    config_defaults(&r);
    r.lang = 3;
    r.units = 1;
    bytes image = image_of(r);
    size_t at = item_offset(5);
    ASSERT_EQ(image[at], 5);
    image[at + 3] = 200;
    config_record back{};
    config_defaults(&back);
    std::string out =
        captured_stdout([&] { EXPECT_GT(deserialize_config(image.data(), image.size(), &back), 0); });
    EXPECT_EQ(back.lang, 0);
    EXPECT_EQ(back.units, 1);
    EXPECT_NE(out.find("out of range"), std::string::npos);
}

// "Powering" offers Auto (5) in the satellite band: a stored Auto comes back, one above it does not.
TEST_F(ConfigTest, TheSatelliteSupplyKeepsItsAutomaticChoice) {
    for (auto [stored, back_value] : {std::pair{5, 5}, std::pair{6, 0}}) {
        config_record r{};
        config_defaults(&r);
        r.lnb_sat = stored;
        bytes image = image_of(r);
        config_record back{};
        config_defaults(&back);
        captured_stdout([&] { EXPECT_GT(deserialize_config(image.data(), image.size(), &back), 0); });
        EXPECT_EQ(back.lnb_sat, back_value) << stored;
    }
}

TEST_F(ConfigTest, DamagedImagesAreRefusedAndChangeNothing) {
    config_record good{};
    config_defaults(&good);
    good.volume = 9;
    const bytes image = image_of(good);
    struct damage {
        const char* what;
        std::function<bytes(bytes)> harm;
        const char* message;
    };
    const std::vector<damage> cases = {
        {"without the magic item",
         [](bytes b) {
             b.erase(b.end() - 11, b.end() - 2);
             uint16_t l = static_cast<uint16_t>(b.size() - 5);
             b[1] = static_cast<uint8_t>(l);
             b[2] = static_cast<uint8_t>(l >> 8);
             return b;
         },
         "deserialize_config: magic not found"},
        {"bad magic",
         [](bytes b) {
             b[b.size() - 8] ^= 1;
             return b;
         },
         "bad magic code found (0x1234FEA!=0x1234FEB)"},
        {"wrong type",
         [](bytes b) {
             b[0] = 6;
             return b;
         },
         "Error en marca de tipo (6!=5)"},
        {"end mark swapped",
         [](bytes b) {
             std::swap(b[b.size() - 1], b[b.size() - 2]);
             return b;
         },
         "deserialize_config: Error en marca de final"},
        {"cut short",
         [](bytes b) {
             b.erase(b.end() - 40, b.end());
             return b;
         },
         "Error en marca de final"},
        {"length past the buffer",
         [](bytes b) {
             b[2] = 0x20;
             return b;
         },
         "Error en marca de final"},
        {"int item end mark broken",
         [](bytes b) {
             b[item_offset(5) + 5] = 0;
             return b;
         },
         "deserialize_config_int: Error en marca de final"},
        {"int item lying about its length (runs past the record)",
         [](bytes b) {
             b[item_offset(5) + 1] = 0xFF;
             b[item_offset(5) + 2] = 0xFF;
             return b;
         },
         "deserialize_config_int: Error en marca de final"},
        {"string item longer than the record",
         [](bytes b) {
             b[3 + 1] = 0xF0;
             b[3 + 2] = 0x05;
             return b;
         },
         "deserialize_config_string: Error en marca de final"},
        {"magic item with a short length",
         [](bytes b) {
             b[b.size() - 10] = 2;
             return b;
         },
         "Error en"},
        {"header only",
         [](bytes b) {
             b.resize(3);
             return b;
         },
         "truncado"},
    };
    for (const auto& d : cases) {
        SCOPED_TRACE(d.what);
        bytes harmed = d.harm(image);
        bytes exact(harmed);  // exactly the bytes given, on the heap
        config_record target{};
        std::string out =
            captured_stdout([&] { EXPECT_EQ(deserialize_config(exact.data(), exact.size(), &target), -1); });
        EXPECT_NE(out.find(d.message), std::string::npos) << out;
        EXPECT_EQ(target.volume, 0);  // nothing of a damaged image is kept
        // config_load reports it as not loaded and keeps the defaults.
        write_file(harmed);
        config_record loaded{};
        std::string load_out = captured_stdout([&] { EXPECT_EQ(config_load(&loaded), -1); });
        EXPECT_EQ(load_out.find("OK"), std::string::npos);
        EXPECT_EQ(loaded.volume, 5);
    }
}

TEST_F(ConfigTest, TheUploadPasswordNeverEntersTheImage) {
    ASSERT_EQ(mount_rootfs_rw(), 0);
    { std::ofstream(real(kConfigSecretPath)) << "s3cret\n"; }
    ASSERT_EQ(mount_rootfs_ro(), 0);
    config_record r{};
    config_load(&r);
    EXPECT_STREQ(r.ftp_log_pass, "s3cret");
    ASSERT_EQ(config_save(&r), 1);
    EXPECT_EQ(read_text(kConfigPath).find("s3cret"), std::string::npos);
    // An image that carries a password does not change the provisioned one.
    config_record other = r;
    snprintf(other.ftp_log_pass, sizeof other.ftp_log_pass, "%s", "x");
    bytes image(kConfigFileMax);
    image.resize(static_cast<size_t>(serialize_config(&other, image.data())));
    EXPECT_EQ(std::string(image.begin(), image.end()).find('x' + std::string(63, '\0')), std::string::npos);
}

struct preset_case {
    int zone_byte;  // -1: leave erased
    int lang_byte;
    int lang;
    const char* ter;
    const char* sat;
    int analog_standard, audio_carrier, lnb_type, user_lo, ter_channel, spectrum_cn;
};

TEST_F(ConfigTest, RegionPresetsFollowZoneAndLanguage) {
    const preset_case cases[] = {
        {-1, -1, 0, "CCIR", "Astra28", 0, 1, 0, 5950, 0, 1},  // erased flash: Europe, English
        {0, 2, 2, "CCIR", "Astra19", 0, 1, 0, 5950, 0, 1},
        {0, 3, 3, "CCIR+LTE", "Hotbird13", 1, 3, 0, 5950, 0, 1},
        {0, 4, 4, "CCIR+LTE", "Astra19", 5, 3, 0, 5950, 0, 1},
        {0, 6, 6, "OIRT", "Eutelsat36B", 1, 3, 2, 10750, 0, 1},
        {0, 7, 7, "CCIR", "Hispasat30", 0, 1, 0, 5950, 66, 1},
        {0, 10, 10, "CCIR", "Hotbird13", 0, 1, 0, 5950, 0, 0},
        {0, 1, 1, "CCIR+LTE", "Astra19", 0, 1, 0, 5950, 0, 1},
        {0x90, 8, 8, "CCIR", "Thor0", 0, 1, 0, 5950, 0, 1},  // a negative zone counts as 0
        {3, 1, 1, "FCC", "Amazonas61", 7, 0, 0, 5950, 0, 1},
        {4, -1, 0, "CCIR", "OptusD1", 0, 1, 2, 10700, 0, 1},
        {6, 0, 0, "CCIR", "Astra28", 2, 2, 0, 5950, 0, 1},
        {9, 0, 0, "CCIR+LTE", "Astra19", 0, 1, 0, 5950, 0, 1},  // an unknown zone: the default row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("zone " + std::to_string(c.zone_byte) + " lang " + std::to_string(c.lang_byte));
        flash_byte(17, c.zone_byte < 0 ? 0xFF : static_cast<uint8_t>(c.zone_byte));
        flash_byte(20, c.lang_byte < 0 ? 0xFF : static_cast<uint8_t>(c.lang_byte));
        config_record r{};
        captured_stdout([&] { config_defaults(&r); });
        EXPECT_EQ(r.lang, c.lang);
        EXPECT_STREQ(r.ter_plan_name, c.ter);
        EXPECT_STREQ(r.sat_plan_name, c.sat);
        EXPECT_EQ(r.analog_standard, c.analog_standard);
        EXPECT_EQ(r.audio_carrier, c.audio_carrier);
        EXPECT_EQ(r.lnb_type, c.lnb_type);
        EXPECT_EQ(r.user_lo, c.user_lo);
        EXPECT_EQ(r.ter_channel, c.ter_channel);
        EXPECT_EQ(r.spectrum_cn, c.spectrum_cn);
    }
}

TEST_F(ConfigTest, PortuguesePresetIsOverriddenByTheFile) {
    flash_byte(17, 0);
    flash_byte(20, 7);
    config_record r{};
    config_defaults(&r);
    EXPECT_EQ(r.ter_frequency, 594000000u);
    r.ter_channel = 12;
    r.ter_frequency = 212000000;
    ASSERT_EQ(config_save(&r), 1);
    config_record back{};
    ASSERT_EQ(config_load(&back), 1);
    EXPECT_EQ(back.ter_channel, 12);
    EXPECT_EQ(back.ter_frequency, 212000000u);
}

// Plan and SCR stores stand-ins for the hooks.
int fake_plan_count(int) {
    return 3;
}
int fake_plan_index(int band, const char* name) {
    if (band == 0 && strcmp(name, "CCIR+LTE") == 0) return 2;
    if (band == 1 && strcmp(name, "Hotbird13") == 0) return 1;
    return -1;
}
int fake_scr_index(int id) {
    return id == 5 ? 4 : -1;
}

TEST_F(ConfigTest, PresetsUseTheAttachedStoresAndSaySoWithout) {
    flash_byte(17, 0);
    flash_byte(20, 5);  // Italian: plans by name and the SCR definition with id 5
    config_record bare{};
    std::string out = captured_stdout([&] { config_defaults(&bare); });
    EXPECT_NE(out.find("SCR store not attached"), std::string::npos);
    EXPECT_NE(out.find("plan store not attached"), std::string::npos);
    EXPECT_EQ(bare.scr_multiswitch, 0);
    EXPECT_EQ(bare.plan, 0);
    EXPECT_EQ(bare.sat_plan, 8);

    config_store_hooks hooks{fake_plan_count, fake_plan_index, fake_scr_index};
    config_set_hooks(hooks);
    config_record r{};
    captured_stdout([&] { config_defaults(&r); });
    EXPECT_EQ(r.scr_multiswitch, 4);
    EXPECT_EQ(r.plan, 2);
    EXPECT_EQ(r.sat_plan, 1);
}

TEST_F(ConfigTest, ServiceModeKeepsTimersIdleButSavesTheUsersValues) {
    config_record r{};
    config_load(&r);
    r.autosuspend = 7;
    r.autopoweroff = 30;
    ASSERT_EQ(config_save(&r), 1);
    factory_mode = 1;
    config_record running{};
    ASSERT_EQ(config_load(&running), 1);
    EXPECT_EQ(running.autosuspend, 0);
    EXPECT_EQ(running.autopoweroff, 0);
    ASSERT_EQ(config_save(&running), 1);
    factory_mode = 0;
    config_record back{};
    ASSERT_EQ(config_load(&back), 1);
    EXPECT_EQ(back.autosuspend, 7);
    EXPECT_EQ(back.autopoweroff, 30);
}

TEST_F(ConfigTest, SaveKilledAtAnyMomentLeavesALoadableFile) {
    config_record r{};
    config_load(&r);
    ASSERT_EQ(config_save(&r), 1);
    for (int round = 0; round < 25; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            config_record c = r;
            freopen("/dev/null", "w", stdout);
            for (int i = 0;; ++i) {
                c.volume = i % 11;
                config_save(&c);
            }
        }
        usleep(static_cast<useconds_t>(2000 + round * 700));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // The killed process may have left the root writable in the shared mount table.
        config_record back{};
        std::string out = captured_stdout([&] { EXPECT_EQ(config_load(&back), 1) << "round " << round; });
    }
}

}  // namespace
