// The configuration store on a bench root: the default file item by item as the item table lays
// it out, defaults judged by what they name, load and save, damaged files, region presets with and
// without the plan and SCR stores, and a save killed midway.
#include "core/config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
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

// One item of a configuration image as the framing of the file lays it out.
struct framed_item {
    int id;
    bytes value;
};

// Walks an image: [5][L][items: id, length (2 bytes LE), value, AC FE]...[AC FE]. The items in
// order; empty (with a failure) when the framing is broken.
std::vector<framed_item> framed_items(const bytes& image) {
    std::vector<framed_item> items;
    if (image.size() < 5 || image[0] != 5) {
        ADD_FAILURE() << "no configuration record";
        return {};
    }
    const size_t length = image[1] | image[2] << 8;
    if (length + 5 != image.size() || image[3 + length] != 0xAC || image[4 + length] != 0xFE) {
        ADD_FAILURE() << "length " << length << " against " << image.size() << " bytes, or no end mark";
        return {};
    }
    for (size_t at = 3; at < 3 + length;) {
        if (at + 3 > 3 + length) {
            ADD_FAILURE() << "item head cut at " << at;
            return {};
        }
        const size_t size = image[at + 1] | image[at + 2] << 8;
        const size_t end = at + 3 + size;
        if (end + 2 > 3 + length || image[end] != 0xAC || image[end + 1] != 0xFE) {
            ADD_FAILURE() << "item " << int(image[at]) << " not closed";
            return {};
        }
        items.push_back({image[at], bytes(image.begin() + static_cast<long>(at + 3),
                                          image.begin() + static_cast<long>(end))});
        at = end + 2;
    }
    return items;
}

// The bytes an item must carry for a field of the record, by the item table: an int as its low 16
// bits, a u32 whole, a text zero-padded to the item's size, raw bytes as they are; little-endian.
bytes item_value(const config_record& record, const config_item& item) {
    const auto* field = reinterpret_cast<const uint8_t*>(&record) + item.offset;
    if (item.datatype == CFG_INT) return {field[0], field[1]};
    if (item.datatype == CFG_U32) return {field[0], field[1], field[2], field[3]};
    bytes value(field, field + item.size);
    if (item.datatype == CFG_STRING) {
        const size_t text = strnlen(reinterpret_cast<const char*>(field), item.size);
        std::fill(value.begin() + static_cast<long>(text), value.end(), 0);
    }
    return value;
}

// The names of the plans a zone installs, by band ("TERRESTRIAL" or "SATELLITE"), from the zone
// index and the zone's list under /usr/share/plans/Zonas of a bench root.
std::vector<std::string> zone_plans(const std::string& root, int zone, const std::string& band) {
    std::ifstream index(root + "/usr/share/plans/Zonas/zonas");
    std::string list;
    for (std::string line; std::getline(index, line);)
        if (line.rfind(std::to_string(zone) + ",", 0) == 0) list = line.substr(line.rfind(',') + 1);
    std::vector<std::string> names;
    std::ifstream plans(root + "/usr/share/plans/" + list);
    for (std::string line; std::getline(plans, line);) {
        std::istringstream words(line);
        std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
        if (w.size() >= 4 && w[1] == band) names.push_back(w[w.size() - 3]);
    }
    return names;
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

TEST_F(ConfigTest, FirstStartWritesEveryItemOfTheDefaultsInTableOrder) {
    config_record r{};
    std::string out = captured_stdout([&] { EXPECT_EQ(config_load(&r), -1); });
    EXPECT_NE(out.find("Not found"), std::string::npos);
    ASSERT_EQ(config_save(&r), 1);
    const bytes file = file_bytes();
    EXPECT_LE(file.size(), kConfigFileMax);
    // Items 0..64 in order, each with its field of the defaults as the item table sizes it, then
    // the magic item.
    config_record defaults{};
    captured_stdout([&] { config_defaults(&defaults); });
    const std::vector<framed_item> items = framed_items(file);
    ASSERT_EQ(items.size(), static_cast<size_t>(kConfigItems) + 1);
    for (int id = 0; id < kConfigItems; ++id) {
        SCOPED_TRACE("item " + std::to_string(id));
        EXPECT_EQ(items[static_cast<size_t>(id)].id, id);
        EXPECT_EQ(items[static_cast<size_t>(id)].value, item_value(defaults, config_item_table[id]));
    }
    EXPECT_EQ(items.back().id, kConfigMagicItem);
    EXPECT_EQ(items.back().value, (bytes{0xEB, 0x4F, 0x23, 0x01}));
    // The root file system is read-only again and no temporary file is left.
    EXPECT_EQ(plat_check_writable("/etc/QV7/config"), -1);
    for (const auto& entry : std::filesystem::directory_iterator(real("/etc/QV7")))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A fresh meter's file reads back whole: every default is a choice its item accepts, every text
// fits its item.
TEST_F(ConfigTest, TheDefaultsAreValidChoicesThatReadBackUnchanged) {
    config_record defaults{};
    captured_stdout([&] { config_defaults(&defaults); });
    for (int id = 0; id < kConfigItems; ++id) {
        const config_item& item = config_item_table[id];
        const auto* field = reinterpret_cast<const uint8_t*>(&defaults) + item.offset;
        if (item.datatype == CFG_INT) {
            int32_t value;
            memcpy(&value, field, sizeof value);
            EXPECT_GE(value, 0) << "item " << id;
            if (item.max >= 0) {
                EXPECT_LE(value, item.max) << "item " << id;
            }
        }
        if (item.datatype == CFG_STRING) {
            EXPECT_LT(strnlen(reinterpret_cast<const char*>(field), item.size), item.size) << "item " << id;
        }
    }
    const bytes image = image_of(defaults);
    config_record back{};
    std::string out = captured_stdout(
        [&] { EXPECT_EQ(deserialize_config(image.data(), image.size(), &back), int(image.size())); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(image_of(back), image);
}

// The plans the presets name are plans the zone installs (Zonas/*.lst of the shipped data):
// otherwise a new meter starts on whatever plan the stored index points at.
TEST_F(ConfigTest, EveryRegionPresetNamesPlansItsZoneInstalls) {
    const int zone_zero_languages[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    struct choice {
        int zone, lang;
    };
    std::vector<choice> choices;
    for (int lang : zone_zero_languages) choices.push_back({0, lang});
    for (int zone = 1; zone <= 6; ++zone) choices.push_back({zone, 0});
    for (const auto& c : choices) {
        SCOPED_TRACE("zone " + std::to_string(c.zone) + " lang " + std::to_string(c.lang));
        flash_byte(kFactoryZoneOffset, static_cast<uint8_t>(c.zone));
        flash_byte(kFactoryLangOffset, static_cast<uint8_t>(c.lang));
        config_record r{};
        captured_stdout([&] { config_defaults(&r); });
        const auto ter = zone_plans(root_, c.zone, "TERRESTRIAL");
        const auto sat = zone_plans(root_, c.zone, "SATELLITE");
        ASSERT_FALSE(ter.empty() || sat.empty());
        EXPECT_NE(std::find(ter.begin(), ter.end(), r.ter_plan_name), ter.end()) << r.ter_plan_name;
        EXPECT_NE(std::find(sat.begin(), sat.end(), r.sat_plan_name), sat.end()) << r.sat_plan_name;
    }
}

// The quality profile a new meter judges with is one that ships: its stored id names a profile
// file of /usr/share/profiles ("NN-name.xml").
TEST_F(ConfigTest, TheDefaultProfileShips) {
    config_record r{};
    captured_stdout([&] { config_defaults(&r); });
    char prefix[8];
    snprintf(prefix, sizeof prefix, "%02d-", r.qprofile);
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator(real("/usr/share/profiles")))
        found = found || entry.path().filename().string().rfind(prefix, 0) == 0;
    EXPECT_TRUE(found) << "no profile " << prefix << "*.xml";
}

TEST_F(ConfigTest, LoadAfterSaveGivesTheSameRecord) {
    config_record r{};
    config_load(&r);
    r.lang = LANG_FRENCH;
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
    r.lang = LANG_POLISH;
    r.units = UNITS_DBMV;
    bytes image = image_of(r);
    size_t at = item_offset(5);
    ASSERT_EQ(image[at], 5);
    image[at + 3] = 200;
    config_record back{};
    config_defaults(&back);
    std::string out =
        captured_stdout([&] { EXPECT_GT(deserialize_config(image.data(), image.size(), &back), 0); });
    EXPECT_EQ(back.lang, LANG_ENGLISH);
    EXPECT_EQ(back.units, UNITS_DBMV);
    EXPECT_NE(out.find("out of range"), std::string::npos);
}

// "Powering" offers Auto (5) in the satellite band: a stored Auto comes back, one above it does not.
TEST_F(ConfigTest, TheSatelliteSupplyKeepsItsAutomaticChoice) {
    for (auto [stored, back_value] : {std::pair{5, 5}, std::pair{6, 0}}) {
        config_record r{};
        config_defaults(&r);
        r.lnb_sat = code_from<config_supply_code>(stored);
        bytes image = image_of(r);
        config_record back{};
        config_defaults(&back);
        captured_stdout([&] { EXPECT_GT(deserialize_config(image.data(), image.size(), &back), 0); });
        EXPECT_EQ(code_value(back.lnb_sat), back_value) << stored;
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
        EXPECT_EQ(code_value(r.lang), c.lang);
        EXPECT_STREQ(r.ter_plan_name, c.ter);
        EXPECT_STREQ(r.sat_plan_name, c.sat);
        EXPECT_EQ(code_value(r.analog_standard), c.analog_standard);
        EXPECT_EQ(r.audio_carrier, c.audio_carrier);
        EXPECT_EQ(code_value(r.lnb_type), c.lnb_type);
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
