// Quality profile store: the XML sources (good and damaged), their conversion into stored files,
// the folder loads with listado and the Default fallback, install, selection and the offsets.
#include "records/profile_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/config.h"
#include "core/utils.h"
#include "tests/protobuf/protoc_reader.h"
#include "tests/support/bench_root.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<quality_profile> parse(const std::string& xml) {
    return std::unique_ptr<quality_profile>(profile_xml_parse(xml));
}

std::string wrap(const std::string& body) {
    return "<profile id=\"7\" name=\"P\">" + body + "</profile>";
}

class ProfileStoreTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        profile_store_clear();
        config_defaults(&config);
        config.lang = LANG_ENGLISH;
    }
    void TearDown() override {
        profile_store_clear();
        BenchRootTest::TearDown();
    }
    void write(const std::string& device_path, const std::string& text) {
        std::ofstream(real(device_path), std::ios::binary) << text;
    }
    void empty_folder(const std::string& device_path) {
        for (const auto& entry : fs::directory_iterator(real(device_path)))
            if (entry.is_regular_file()) fs::remove(entry.path());
    }
    std::vector<uint8_t> bytes(const std::string& device_path) {
        std::string text = read_text(device_path);
        return {text.begin(), text.end()};
    }
    ProtocReader protoc_;
};

}  // namespace

TEST(ProfileXml, ValuesByElement) {
    struct {
        const char* what;
        std::string body;
        int mark;
        quality_mark expected;
    } cases[] = {
        {"analog C/N with tolerance",
         "<analog><cn><min>35.0</min><tolerance>8</tolerance></cn></analog>",
         1,
         {350, 0, 80, 0}},
        {"upper tolerance",
         "<dvbt><level><tolerance threshold=\"max\">5</tolerance></level></dvbt>",
         3,
         {0, 0, 0, 50}},
        {"packed BER", "<dvbt><ber><min>2.0E-6</min></ber></dvbt>", 6, {620, 0, 0, 0}},
        {"lower-case e is not a number", "<dvbt><ber><min>1.0e-6</min></ber></dvbt>", 6, {0, 0, 0, 0}},
        {"exponent sign position read as the sign",
         "<dvbt><ber><min>2.0E6</min></ber></dvbt>",
         6,
         {20, 0, 0, 0}},
        {"blanks around the number", "<dvbs><cn><min> 6.0 </min></cn></dvbs>", 20, {0, 0, 0, 0}},
        {"each element's text starts afresh",
         "<analog><cn><min>35.0</min><max/></cn></analog>",
         1,
         {350, 0, 0, 0}},
        {"text in pieces", "<dvbc><mer><min>3&#53;.5</min></mer></dvbc>", 16, {355, 0, 0, 0}},
        {"negative, truncated toward zero", "<dvbt2><lm><min>-1.25</min></lm></dvbt2>", 13, {-12, 0, 0, 0}},
        {"va in any section", "<dvbs2><va><max>25.0</max></va></dvbs2>", 2, {0, 250, 0, 0}},
        {"mer in analog keeps the previous mark",
         "<analog><level><min>1</min></level><mer><max>9</max></mer></analog>",
         0,
         {10, 90, 0, 0}},
        {"DVB-S2 link margin",
         "<dvbs2><lm><min>1.5</min><tolerance>3.0</tolerance></lm></dvbs2>",
         29,
         {15, 0, 30, 0}},
        // Damaged or extreme values saturate at the 32-bit limits instead of wrapping.
        {"a huge exponent",
         "<dvbt><ber><min>2.0E-99999999999</min><max>2.0E+99999999999</max></ber></dvbt>",
         6,
         {INT32_MAX, INT32_MAX, 0, 0}},
        {"a huge negative mantissa and exponent",
         "<dvbt><ber><min>-99999999999.0E-99999999999</min></ber></dvbt>",
         6,
         {INT32_MAX, 0, 0, 0}},
        {"a number past the 32-bit range",
         "<dvbc><mer><min>99999999999.9</min><max>-214748365</max></mer></dvbc>",
         16,
         {INT32_MAX, INT32_MIN, 0, 0}},
    };
    for (const auto& c : cases) {
        auto profile = parse(wrap(c.body));
        ASSERT_TRUE(profile) << c.what;
        const quality_mark& m = profile->marks[c.mark];
        EXPECT_EQ(m.min, c.expected.min) << c.what;
        EXPECT_EQ(m.max, c.expected.max) << c.what;
        EXPECT_EQ(m.th_min, c.expected.th_min) << c.what;
        EXPECT_EQ(m.th_max, c.expected.th_max) << c.what;
        EXPECT_EQ(profile->id, 7) << c.what;
    }
}

TEST(ProfileXml, AttributesAndLanguages) {
    auto p = parse(
        "<profile id=\"51.9\" version=\"1.25\" units=\"dBm\" name=\"Alpha\" name_es=\"Alfa\" "
        "icon_name=\"ABCDEFGHIJKL\" name_sv=\"Ååååååååååååååååååååååååååå\"/>");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, 51);
    EXPECT_EQ(p->version, 12);
    EXPECT_EQ(p->units, PROFILE_UNITS_DBM);
    EXPECT_STREQ(p->names[1], "Alfa");
    for (int slot : {2, 3, 4, 5, 6, 7, 9, 10}) EXPECT_STREQ(p->names[slot], "Alpha") << slot;
    EXPECT_STREQ(p->icons[0], "ABCDEFGHI");  // 9 bytes
    EXPECT_STREQ(p->icons[10], "ABCDEFGHI");
    EXPECT_EQ(strlen(p->names[8]), 26u);  // 13 two-byte characters: never cut inside one
    // Czech and Greek have their own attributes too.
    auto both = parse(
        "<profile name=\"Standard\" name_cs=\"Standardní\" name_el=\"Τυπικό\" icon_name=\"STD\" "
        "icon_name_el=\"ΤΥΠ\"/>");
    ASSERT_TRUE(both);
    EXPECT_STREQ(both->names[9], "Standardní");
    EXPECT_STREQ(both->names[10], "Τυπικό");
    EXPECT_STREQ(both->icons[9], "STD");
    EXPECT_STREQ(both->icons[10], "ΤΥΠ");
    EXPECT_EQ(parse("<profile units=\"dBmV\"/>")->units, PROFILE_UNITS_DBMV);
    EXPECT_EQ(parse("<profile units=\"dB\"/>")->units, PROFILE_UNITS_DBUV);
}

TEST(ProfileXml, NotWellFormedGivesNull) {
    for (const char* text : {"<profile><dvbt></profile>", "", "<profile", "<a></a><b/>"})
        EXPECT_EQ(profile_xml_parse(text), nullptr) << text;
}

// The factory sources are converted once into stored profiles that protoc reads; listado is exact.
TEST_F(ProfileStoreTest, FactoryFolderConvertsSourcesAndLists) {
    EXPECT_EQ(profiles_load_dir(PROFILES_DIR), 4);
    EXPECT_FALSE(fs::exists(real("/usr/share/profiles/08-standard.xml")));
    ASSERT_TRUE(fs::exists(real("/usr/share/profiles/08-standard.qpr")));
    std::string text = protoc_.decode("QV7.CheckMark", bytes("/usr/share/profiles/08-standard.qpr"));
    EXPECT_NE(text.find("id: 8\n"), std::string::npos) << text;
    // Its names with their accents, Czech and Greek among them (protoc writes the UTF-8 bytes in
    // octal).
    for (const char* name : {"Est\\303\\241ndar", "Standardn\\303\\255",
                             "\\316\\244\\317\\205\\317\\200\\316\\271\\316\\272\\317\\214"})
        EXPECT_NE(text.find("name: \"" + std::string(name) + "\""), std::string::npos) << name << "\n"
                                                                                       << text;
    EXPECT_NE(text.find("units: \"dB\\302\\265V\""), std::string::npos) << text;
    EXPECT_EQ(read_text("/usr/share/profiles/listado"),
              "001 Headend          01-headend.qpr\n"
              "002 SMATV            02-smatv.qpr\n"
              "003 Domestic         03-domestic.qpr\n"
              "008 Standard         08-standard.qpr\n");
    ASSERT_EQ(profile_store.count, 4);
    const quality_profile& standard = *profile_store.profiles[3];
    EXPECT_EQ(standard.marks[MARK_DVBT_CBER].min, 550);
    EXPECT_EQ(standard.marks[MARK_DVBT_LEVEL].th_max, 50);
    EXPECT_EQ(profile_get_active(), profile_store.profiles[0]);
    EXPECT_NE(read_text("/proc/mounts").find("/dev/root / ext4 ro"), std::string::npos);

    // A second load reads the stored files: same list, and a user folder adds to it.
    profile_store_clear();
    EXPECT_EQ(profiles_load_dir(PROFILES_DIR), 4);
    fs::copy_file(real("/usr/share/profiles/02-smatv.qpr"), real("/usr/share/profiles/user/60-mine.qpr"));
    EXPECT_EQ(profiles_add_dir(USER_PROFILES_DIR), 1);
    EXPECT_EQ(profile_store.count, 5);
    EXPECT_EQ(profile_store.active_index, 0);
    EXPECT_EQ(read_text("/usr/share/profiles/user/listado"), "002 SMATV            60-mine.qpr\n");
}

TEST_F(ProfileStoreTest, EmptyOrMissingFolderGivesDefault) {
    empty_folder(PROFILES_DIR);
    EXPECT_EQ(profiles_load_dir(PROFILES_DIR), 1);
    EXPECT_STREQ(profile_get_active()->names[0], "Default");
    EXPECT_EQ(read_text("/usr/share/profiles/listado"), "");

    profile_store_clear();
    EXPECT_EQ(profiles_load_dir("/usr/share/noprofiles"), 0);
    ASSERT_NE(profile_get_active(), nullptr);  // the verdicts still have limits
    EXPECT_STREQ(profile_get_active()->icons[3], "DFL");
    EXPECT_EQ(profile_store.count, 1);
}

TEST_F(ProfileStoreTest, DamagedSourcesStayAndDamagedStoredFilesAreSkipped) {
    empty_folder(PROFILES_DIR);
    write("/usr/share/profiles/bad.xml", "<profile><dvbt></profile>");
    write("/usr/share/profiles/junk.qpr", "not a message");
    EXPECT_EQ(profiles_load_dir(PROFILES_DIR), 1);
    EXPECT_TRUE(fs::exists(real("/usr/share/profiles/bad.xml")));
    EXPECT_FALSE(fs::exists(real("/usr/share/profiles/bad.qpr")));
    EXPECT_STREQ(profile_get_active()->names[0], "Default");
}

// A source's name never reaches a command line, and a source that is not named .xml is converted
// in place rather than deleted.
TEST_F(ProfileStoreTest, SourceNamesAreNotCommands) {
    write("/usr/share/profiles/a;touch pwned;.xml", wrap(""));
    std::unique_ptr<quality_profile> p(profile_load("/usr/share/profiles/a;touch pwned;.xml"));
    ASSERT_TRUE(p);
    EXPECT_FALSE(fs::exists(real("/usr/share/profiles/a;touch pwned;.xml")));
    EXPECT_TRUE(fs::exists(real("/usr/share/profiles/a;touch pwned;.qpr")));
    EXPECT_TRUE(bench_log_lines("commands.log").empty());

    write("/usr/share/profiles/renamed.qpr.bak", wrap(""));
    std::unique_ptr<quality_profile> q(profile_load("/usr/share/profiles/renamed.qpr.bak"));
    ASSERT_TRUE(q);
    std::unique_ptr<quality_profile> again(profile_qpr_read("/usr/share/profiles/renamed.qpr.bak"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, 7);
}

TEST_F(ProfileStoreTest, DefaultSurvivesItsStoredForm) {
    std::unique_ptr<quality_profile> d(profile_default());
    mount_rootfs_rw();
    EXPECT_GT(profile_qpr_write("/usr/share/profiles/d.qpr", d.get()), 0);
    mount_rootfs_ro();
    std::string text = protoc_.decode("QV7.CheckMark", bytes("/usr/share/profiles/d.qpr"));
    EXPECT_NE(text.find("units: \"dBmV\""), std::string::npos) << text;
    std::unique_ptr<quality_profile> back(profile_qpr_read("/usr/share/profiles/d.qpr"));
    ASSERT_TRUE(back);
    back->version = d->version;  // the stored form carries no version
    EXPECT_EQ(memcmp(back.get(), d.get(), sizeof(quality_profile)), 0);
    EXPECT_EQ(d->marks[MARK_DVBS2_LM].min, 15);
    EXPECT_EQ(d->marks[MARK_DVBC_UNUSED].min, 0);
    EXPECT_EQ(d->marks[MARK_DVBS_LEVEL].max, 770);
    // The root file system is read-only: a write outside a remount fails and nothing is left.
    EXPECT_EQ(profile_qpr_write("/usr/share/profiles/e.qpr", d.get()), -1);
    EXPECT_FALSE(fs::exists(real("/usr/share/profiles/e.qpr")));
}

TEST_F(ProfileStoreTest, InstallUserProfile) {
    profiles_load_dir(PROFILES_DIR);
    EXPECT_EQ(profile_install_user(49), -1);
    EXPECT_EQ(profile_install_user(51), -1);  // no file yet
    write("/usr/share/profiles/51-user01.xml", "<profile id=\"51\" name=\"Mine\"/>");
    EXPECT_EQ(profile_install_user(51), 1);
    EXPECT_EQ(profile_store.count, 5);
    EXPECT_TRUE(fs::exists(real("/usr/share/profiles/51-user01.qpr")));
    EXPECT_EQ(profile_select_by_id(51), 4);

    // Replacing the active profile makes the new record active; a snapshot keeps the old one.
    auto held = profile_active_acquire();
    write("/usr/share/profiles/51-user01.xml", "<profile id=\"51\" name=\"Mine2\"/>");
    fs::remove(real("/usr/share/profiles/51-user01.qpr"));
    EXPECT_EQ(profile_install_user(51), 1);
    EXPECT_EQ(profile_store.count, 5);
    EXPECT_STREQ(profile_get_active()->names[0], "Mine2");
    EXPECT_STREQ(held->names[0], "Mine");
}

TEST_F(ProfileStoreTest, Selection) {
    EXPECT_EQ(profile_set_active(2), -1);  // nothing loaded yet
    profiles_load_dir(PROFILES_DIR);
    EXPECT_EQ(profile_set_active(2), 2);
    EXPECT_EQ(profile_set_active(9), 0);
    profile_set_active(3);
    EXPECT_EQ(profile_set_active(-1), 3);  // a negative index changes nothing
    EXPECT_EQ(profile_get_active(), profile_store.profiles[3]);
    EXPECT_EQ(profile_select_by_id(2), 1);
    EXPECT_EQ(profile_select_by_id(77), 0);
    config.lang = LANG_GERMAN;
    EXPECT_EQ(profile_select_by_name("Hausanlage"), 2);
    EXPECT_EQ(profile_select_by_name("Hausanlag"), 0);
    EXPECT_EQ(profile_get_active(), profile_store.profiles[0]);
}

TEST(LevelUnits, OffsetMovesWorkingCopyOnly) {
    level_units_apply_offset(3);
    EXPECT_EQ(level_unit_offsets.working[0], -300);
    EXPECT_EQ(level_unit_offsets.working[1], 5700);
    EXPECT_EQ(level_unit_offsets.working[2], 10575);
    EXPECT_EQ(level_unit_offsets.base[2], 10875);
    level_units_apply_offset(0);
    EXPECT_EQ(level_unit_offsets.working[1], 6000);
}
