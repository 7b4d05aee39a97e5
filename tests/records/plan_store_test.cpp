// Plan store: plan files good and damaged, legacy files, the folder loads with their listado and
// fallbacks, user-plan numbers, custom copies, delete, and selection.
#include "records/plan_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/channel.h"
#include "core/config.h"
#include "core/serial.h"
#include "tests/protobuf/protoc_reader.h"
#include "tests/support/bench_root.h"

namespace fs = std::filesystem;

namespace {

std::string channel_text(const std::string& name, uint32_t freq, uint32_t bw, int polarity, bool satellite);

class PlanStoreTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        plan_store_clear();
        config_defaults(&config);
        config.band = BAND_TERRESTRIAL;
        config.pol_filter = POL_FILTER_ALL;
        channel_instances_reset();
    }
    void TearDown() override {
        plan_store_clear();
        BenchRootTest::TearDown();
    }
    // Writes a plan file from protobuf text form (protoc as the independent writer).
    void write_plan(const std::string& device_path, const std::string& text) {
        write_bytes(device_path, protoc_.encode("QV7.Plan", text));
    }
    // A user plan "T" of CH21 and CH22 (id 60) added after the stored plans, as the fourth.
    void add_user_plan() {
        write_plan("/tmp/t.dat", "name: \"T\" id: 60 tipo: 0 userplan: true\n" +
                                     channel_text("21", 474000000, 8000, 4, false) +
                                     channel_text("22", 482000000, 8000, 4, false));
        EXPECT_EQ(plan_add_or_replace("/tmp/t.dat", 60), 3);
    }
    void write_bytes(const std::string& device_path, const std::vector<uint8_t>& bytes) {
        fs::create_directories(fs::path(real(device_path)).parent_path());
        std::ofstream(real(device_path), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> read_bytes(const std::string& device_path) {
        std::string text = read_text(device_path);
        return {text.begin(), text.end()};
    }
    void empty_folder(const std::string& device_path) {
        for (const auto& entry : fs::directory_iterator(real(device_path)))
            if (entry.is_regular_file()) fs::remove(entry.path());
    }
    ProtocReader protoc_;
};

std::string channel_text(const std::string& name, uint32_t freq, uint32_t bw, int polarity, bool satellite) {
    return "channels { name: \"" + name + "\" id: 7 freq: " + std::to_string(freq) +
           " bw: " + std::to_string(bw) + " satellite: " + (satellite ? "true" : "false") +
           " polarity: " + std::to_string(polarity) + " }\n";
}

std::string sat_plan_text(const std::string& name, const std::string& channels,
                          const std::string& extra = "") {
    return "name: \"" + name + "\" id: 3 tipo: 1 userplan: false " + extra + "\n" + channels;
}

std::unique_ptr<plan_record, void (*)(plan_record*)> loaded(const std::string& path) {
    return {plan_file_load(path.c_str()), plan_free};
}

}  // namespace

// Every shipped plan is one Plan message that protoc reads, and the store loads it normalised.
TEST_F(PlanStoreTest, FactoryPlansDecodeWithProtocAndLoad) {
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(real("/usr/share/plans/repos"))) {
        if (entry.path().extension() != ".dat") continue;
        ++files;
        std::string device = entry.path().string().substr(root_.size());
        std::string text = protoc_.decode("QV7.Plan", read_bytes(device));
        EXPECT_NE(text.find("channels {"), std::string::npos) << device;
        auto plan = loaded(device);
        ASSERT_TRUE(plan) << device;
        EXPECT_GT(plan->channel_count, 10) << device;
        if (plan_is_satellite(*plan)) {
            EXPECT_EQ(plan->band, PLAN_BAND_KU) << device;
            EXPECT_GT(plan->class_count, 1) << device;
        }
    }
    EXPECT_EQ(files, 13);
}

// The bench's factory folder: the default zone's plans, listed byte for byte.
TEST_F(PlanStoreTest, FactoryFolderLoadWritesListado) {
    EXPECT_EQ(plans_load_dir(PLANS_DIR, &current_channel), 9);
    EXPECT_EQ(plan_store.ter_count, 3);
    EXPECT_EQ(plan_store.sat_count, 6);
    std::string listado = read_text("/usr/share/plans/listado");
    EXPECT_EQ(listado.substr(0, listado.find('\n') + 1),
              "000 TERRESTRIAL            CCIR              100 01-CCIR.dat\n");
    EXPECT_NE(listado.find("\n001 SATELLITE     19.2E Ku Astra19           108 E019-Astra19.dat\n"),
              std::string::npos);
    EXPECT_NE(listado.find("\n004 SATELLITE      0.8W Ku Thor0              38 W001-Thor0.dat\n"),
              std::string::npos)
        << listado;
    // Band 0: terrestrial plan 0 and its channel 0 are current.
    EXPECT_EQ(plan_store.current, plan_store.ter_plans[0]);
    EXPECT_STREQ(current_channel.name, "E2");
    EXPECT_EQ(current_channel.frequency, 50500000u);
    // The root file system went back to read-only.
    EXPECT_NE(read_text("/proc/mounts").find("/dev/root / ext4 ro"), std::string::npos);
    // The configuration's region presets find plans by name through the hooks.
    EXPECT_EQ(plan_store_index_by_name(1, "Astra28"), 2);
    EXPECT_EQ(plan_store_count(1), 6);
}

TEST_F(PlanStoreTest, EmptyOrMissingFactoryFolderFallsBack) {
    empty_folder(PLANS_DIR);
    EXPECT_EQ(plans_load_dir(PLANS_DIR, &current_channel), 2);
    ASSERT_EQ(plan_store.ter_count, 1);
    ASSERT_EQ(plan_store.sat_count, 1);
    EXPECT_STREQ(plan_store.ter_plans[0]->name, "CCIR");
    EXPECT_EQ(plan_store.ter_plans[0]->id, 0);
    EXPECT_STREQ(plan_store.sat_plans[0]->name, "Astra19");
    EXPECT_EQ(plan_store.sat_plans[0]->id, 0);
    EXPECT_EQ(read_text("/usr/share/plans/listado"), "");

    // A folder that cannot be listed is reported (0), but the fallbacks still give plans to tune.
    plan_store_clear();
    EXPECT_EQ(plans_load_dir("/usr/share/noplans", &current_channel), 0);
    EXPECT_EQ(plan_store.ter_count, 1);
    EXPECT_EQ(plan_store.sat_count, 1);
    EXPECT_NE(plan_store.current, nullptr);
}

TEST_F(PlanStoreTest, SatelliteNormalisation) {
    struct {
        const char* what;
        std::string channels;
        std::string extra;
        uint8_t band;
        std::vector<uint32_t> classes;
    } cases[] = {
        {"Ku without band: high-band classes follow the frequency",
         channel_text("A", 11000000, 30000, 1, true) + channel_text("B", 11700000, 30000, 0, true) +
             channel_text("C", 11699999, 30000, 3, true),
         "",
         PLAN_BAND_KU,
         {1, 2, 1}},
        {"C band: the class comes from the name's first letter",
         channel_text("H3800", 3800000, 30000, 0, true) + channel_text("L3900", 3900000, 30000, 0, true) +
             channel_text("V4000", 4000000, 30000, 1, true) + channel_text("R4100", 4100000, 30000, 1, true) +
             channel_text("X4150", 4150000, 30000, 1, true),
         "",
         PLAN_BAND_C,
         {1, 1, 0, 0, 1}},
        {"a band given in the file holds",
         channel_text("H12000", 12000000, 30000, 0, true),
         "band: 2",
         PLAN_BAND_S,
         {1}},
        {"S band by frequency", channel_text("V2000", 2000000, 30000, 1, true), "", PLAN_BAND_S, {0}},
        {"other band", channel_text("V5000", 5000000, 30000, 1, true), "", PLAN_BAND_OTHER, {0}},
        {"Ku: 'any' and damaged classes stay as read below the high band (they moved at every load)",
         channel_text("A", 11000000, 30000, 4, true) + channel_text("B", 11200000, 30000, 31, true) +
             channel_text("C", 12000000, 30000, 4, true),
         "",
         PLAN_BAND_KU,
         {4, 31, 4}},
    };
    for (const auto& c : cases) {
        write_plan("/tmp/p.dat", sat_plan_text("Test", c.channels, c.extra));
        auto first = loaded("/tmp/p.dat");
        ASSERT_TRUE(first) << c.what;
        // Saved and loaded again, the plan stays as it was loaded.
        ASSERT_GT(channel_plan_save("/tmp/p.dat", first.get(), false), 0) << c.what;
        auto plan = loaded("/tmp/p.dat");
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->band, c.band) << c.what;
        ASSERT_EQ(plan->channel_count, c.classes.size()) << c.what;
        for (size_t i = 0; i < c.classes.size(); ++i) {
            EXPECT_EQ(code_value(plan->channels[i].polarisation), c.classes[i]) << c.what << " channel " << i;
            EXPECT_EQ(plan->channels[i].id, i) << c.what;
            EXPECT_EQ(plan->channels[i].satellite, CHANNEL_SATELLITE) << c.what;
        }
    }
}

// A FIFO (or any file that is not a regular one) named like a plan is skipped: opening it for reading
// waited for a writer for ever, and the start with it.
TEST_F(PlanStoreTest, NonRegularFilesNamedLikePlansAreSkippedWithoutWaiting) {
    const std::string fifo = real("/usr/share/plans/00-fifo.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_directory(real("/usr/share/plans/01-folder.dat"));
    int loaded = 0;
    ASSERT_TRUE(finishes_without_waiting_on(fifo, [&] {
        testing::internal::CaptureStdout();
        loaded = plans_load_dir(PLANS_DIR, nullptr);
        testing::internal::GetCapturedStdout();
    }));
    EXPECT_GT(loaded, 0);
    EXPECT_GT(plan_store.ter_count + plan_store.sat_count, 0);
    EXPECT_EQ(read_text("/usr/share/plans/listado").find("fifo"), std::string::npos);
    EXPECT_TRUE(fs::is_fifo(fifo));  // left alone
}

TEST_F(PlanStoreTest, TerrestrialNormalisationAndAstraHH) {
    write_plan("/tmp/t.dat",
               "name: \"T\" id: 9 tipo: 0 userplan: false\n" + channel_text("21", 474000000, 8000, 1, true));
    auto ter = loaded("/tmp/t.dat");
    ASSERT_TRUE(ter);
    EXPECT_FALSE(plan_is_satellite(*ter));
    EXPECT_EQ(code_value(ter->channels[0].polarisation), 4u);
    EXPECT_EQ(ter->channels[0].satellite, CHANNEL_TERRESTRIAL);
    EXPECT_EQ(ter->channels[0].bandwidth, 8000000u);
    EXPECT_EQ(ter->class_count, 0);

    write_plan("/tmp/hh.dat", "name: \"AstraHH\" id: 1 tipo: 0 userplan: false\n" +
                                  channel_text("H11778", 11778000, 30000, 1, false));
    auto hh = loaded("/tmp/hh.dat");
    ASSERT_TRUE(hh);
    EXPECT_TRUE(plan_is_satellite(*hh));
    EXPECT_EQ(code_value(hh->channels[0].polarisation), 3u);
}

TEST_F(PlanStoreTest, DamagedPlanFilesAreRefusedAndLeftAlone) {
    std::vector<uint8_t> good =
        protoc_.encode("QV7.Plan", sat_plan_text("S", channel_text("V11000", 11000000, 30000, 0, true)));
    std::vector<uint8_t> truncated(good.begin(), good.end() - 3);
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"tipo 2", protoc_.encode("QV7.Plan", "name: \"X\" id: 1 tipo: 2 userplan: false")},
        {"truncated message", truncated},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        write_bytes("/tmp/bad.dat", c.bytes);
        EXPECT_EQ(plan_file_load("/tmp/bad.dat"), nullptr) << c.what;
        EXPECT_EQ(read_bytes("/tmp/bad.dat"), c.bytes) << c.what;
    }
    EXPECT_EQ(plan_file_load("/tmp/missing.dat"), nullptr);
}

namespace {

std::vector<uint8_t> legacy_file(const char* name, uint16_t flags,
                                 const std::vector<channel_record>& channels, uint16_t declared) {
    std::vector<uint8_t> bytes(64 + channels.size() * 64);
    ser_plan_header header{};
    header.kind = 4;
    strcpy(header.name, name);
    header.count = declared;
    header.second = flags;
    size_t at = serialize_plan_header(&header, bytes.data());
    for (const auto& c : channels) at += serialize_channel(&c, bytes.data() + at);
    bytes.resize(at);
    return bytes;
}

channel_record legacy_channel(const char* name, uint32_t freq, uint32_t bw) {
    channel_record c{};
    strcpy(c.name, name);
    c.frequency = freq;
    c.bandwidth = bw;
    c.video_offset = 17;
    return c;
}

}  // namespace

TEST_F(PlanStoreTest, LegacyPlanIsLoadedAndRewrittenAsPlanFile) {
    std::vector<channel_record> channels = {legacy_channel("21", 474000000, 8000000),
                                            legacy_channel("22", 482000000, 8000000)};
    write_bytes("/usr/share/plans/user/00-Old.dat", legacy_file("Old", 0, channels, 2));
    auto plan = loaded("/usr/share/plans/user/00-Old.dat");
    ASSERT_TRUE(plan);
    EXPECT_STREQ(plan->name, "Old");
    ASSERT_EQ(plan->channel_count, 2);
    EXPECT_EQ(plan->channels[1].frequency, 482000000u);
    EXPECT_EQ(plan->channels[1].video_offset, 17u);
    // Rewritten in place: protoc reads a Plan, written as a user plan, with the bandwidth in kHz.
    std::string text = protoc_.decode("QV7.Plan", read_bytes("/usr/share/plans/user/00-Old.dat"));
    EXPECT_NE(text.find("name: \"Old\""), std::string::npos) << text;
    EXPECT_NE(text.find("userplan: true"), std::string::npos) << text;
    EXPECT_NE(text.find("bw: 8000"), std::string::npos) << text;
    EXPECT_NE(read_text("/proc/mounts").find("/dev/root / ext4 ro"), std::string::npos);
}

TEST_F(PlanStoreTest, DamagedLegacyFilesAreRefusedWhole) {
    std::vector<channel_record> one = {legacy_channel("21", 474000000, 8000000)};
    std::vector<uint8_t> bad_mark = legacy_file("Bad", 0, one, 1);
    bad_mark[bad_mark.size() - 1] = 0x00;
    std::vector<uint8_t> big = legacy_file("Big", 0, one, 1);
    big[1] = 0xFF;  // a header payload far above the limit
    big[2] = 0xFF;
    struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"end of file before the channel count", legacy_file("Short", 0, one, 3)},
        {"bad channel end mark", bad_mark},
        {"payload above the limit", big},
        {"head shorter than 3 bytes", {0x00, 0x10}},
    };
    for (const auto& c : cases) {
        write_bytes("/tmp/legacy.dat", c.bytes);
        EXPECT_EQ(plan_file_load("/tmp/legacy.dat"), nullptr) << c.what;
        EXPECT_EQ(read_bytes("/tmp/legacy.dat"), c.bytes) << c.what;
    }
}

TEST_F(PlanStoreTest, ListadoPadsNamesByCharacters) {
    plan_record plan{};
    plan.id = 5;
    plan.channel_count = 12;
    strcpy(plan.name, "Fünf5");
    EXPECT_EQ(plan_listado_line(plan, "x.dat"), "005 TERRESTRIAL            Fünf5              12 x.dat\n");
    strcpy(plan.name, "ÀÀÀÀÀAAAAAAAAAAAAAAA");  // 20 characters: no blanks
    plan.flags = PLAN_FLAG_SATELLITE;
    plan.band = PLAN_BAND_C;
    strcpy(plan.orbital, "5.0W");
    EXPECT_EQ(plan_listado_line(plan, "y.dat"),
              "005 SATELLITE      5.0W C  ÀÀÀÀÀAAAAAAAAAAAAAAA  12 y.dat\n");
}

TEST_F(PlanStoreTest, UserPlanNumbers) {
    struct {
        std::vector<std::string> files;
        int next, custom, count;
    } cases[] = {
        {{}, 0, 0, 0},
        {{"00-A.dat", "01-B.dat", "03-C.dat"}, 2, 0, 3},
        {{"00-CUSTOM00.dat", "01-CUSTOM01.dat"}, 2, 2, 2},
        {{"00-A.dat", "Copied.dat", "01-B.dat"}, 2, 0, 3},  // a hand-named copy holds no number
        {{"05-CUSTOM25.dat", "00-CUSTOM00.dat"}, 1, 1, 2},
    };
    for (const auto& c : cases) {
        empty_folder(USER_PLANS_DIR);
        for (const auto& f : c.files) write_bytes(std::string(USER_PLANS_DIR) + "/" + f, {1});
        EXPECT_EQ(user_plan_next_number(), c.next) << c.files.size();
        EXPECT_EQ(custom_plan_first_free(), c.custom) << c.files.size();
        EXPECT_EQ(user_plan_count(), c.count) << c.files.size();
    }
    empty_folder(USER_PLANS_DIR);
    for (int n = 0; n < 20; ++n) {
        char name[64];
        snprintf(name, sizeof name, "%s/%02d-CUSTOM%02d.dat", USER_PLANS_DIR, n, n);
        write_bytes(name, {1});
    }
    EXPECT_EQ(custom_plan_first_free(), 0);
}

// A mixed user folder: the satellite plan numbered 50 must not take the terrestrial CUSTOM00 file
// with it, and a factory plan is never deleted.
TEST_F(PlanStoreTest, DeleteRemovesExactlyThePlansOwnFile) {
    write_plan("/usr/share/plans/user/00-CUSTOM00.dat", "name: \"CUSTOM00\" id: 50 tipo: 0 userplan: true\n" +
                                                            channel_text("21", 474000000, 8000, 4, false));
    write_plan("/usr/share/plans/user/01-MySat.dat",
               sat_plan_text("MySat", channel_text("V11000", 11000000, 30000, 0, true)));
    plans_load_dir(PLANS_DIR, &current_channel);
    EXPECT_EQ(user_plans_load_dir(USER_PLANS_DIR), 2);
    config.band = BAND_SATELLITE;
    int index = plan_index_by_name("MySat", 1);
    ASSERT_EQ(index, 6);
    EXPECT_EQ(plan_store.sat_plans[index]->id, 50);
    EXPECT_EQ(channel_plan_del(index), 1);
    EXPECT_FALSE(fs::exists(real("/usr/share/plans/user/01-MySat.dat")));
    EXPECT_TRUE(fs::exists(real("/usr/share/plans/user/00-CUSTOM00.dat")));
    EXPECT_EQ(plan_store.sat_count, 6);

    EXPECT_EQ(channel_plan_del(0), -1);  // factory plan
    EXPECT_EQ(channel_plan_del(6), -1);  // past the list
    EXPECT_EQ(plan_store.sat_count, 6);
    EXPECT_TRUE(fs::exists(real("/usr/share/plans/E013-Hotbird13.dat")));
}

TEST_F(PlanStoreTest, CustomCopyThenDeleteKeepsIndicesInStep) {
    plans_load_dir(PLANS_DIR, &current_channel);
    config.band = BAND_SATELLITE;
    int count = plan_store.sat_plans[1]->channel_count;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(custom_plan_create(1), count);
    ASSERT_EQ(plan_store.sat_count, 9);
    std::string text = protoc_.decode("QV7.Plan", read_bytes("/usr/share/plans/user/02-CUSTOM02.dat"));
    EXPECT_NE(text.find("name: \"CUSTOM02\""), std::string::npos);
    EXPECT_NE(text.find("id: 52"), std::string::npos);
    EXPECT_NE(text.find("userplan: true"), std::string::npos);
    EXPECT_NE(text.find("orbital: 192"), std::string::npos);  // keeps its satellite

    // Deleting entry 6 while the current index is 8 leaves the index at 7, on the same plan.
    plan_set_current(8);
    plan_record* current = plan_store.current;
    EXPECT_EQ(channel_plan_del(6), 1);
    EXPECT_EQ(plan_sat_index, 7);
    EXPECT_EQ(plan_store.current, current);
    EXPECT_FALSE(fs::exists(real("/usr/share/plans/user/00-CUSTOM00.dat")));
    // Deleting the current plan selects the one that took its place.
    EXPECT_EQ(channel_plan_del(7), 1);
    EXPECT_EQ(plan_sat_index, 6);
    EXPECT_EQ(plan_store.current, plan_store.sat_plans[6]);
}

TEST_F(PlanStoreTest, AppendAndReplaceKeepKindsApart) {
    plans_load_dir(PLANS_DIR, &current_channel);
    write_plan("/tmp/s.dat", sat_plan_text("S", channel_text("V11000", 11000000, 30000, 0, true)));
    EXPECT_EQ(plan_append("/tmp/s.dat"), -1);  // satellite plan in the terrestrial band
    add_user_plan();
    // Replacing the current plan keeps a snapshot's copy alive and reselects the channel.
    plan_set_current(3);
    channel_set_current(1);
    auto snapshot = plan_store_snapshot();
    plan_record* old = snapshot->ter[3].plan.get();
    write_plan("/tmp/t2.dat", "name: \"T2\" id: 60 tipo: 0 userplan: true\n" +
                                  channel_text("21", 474000000, 8000, 4, false) +
                                  channel_text("22", 482000000, 8000, 4, false) +
                                  channel_text("23", 490000000, 8000, 4, false));
    EXPECT_EQ(plan_add_or_replace("/tmp/t2.dat", 60), 3);
    EXPECT_STREQ(plan_store.current->name, "T2");
    EXPECT_EQ(channel_ter_index, 1);
    EXPECT_STREQ(old->name, "T");  // still readable through the snapshot
    EXPECT_EQ(old->channels[1].frequency, 482000000u);
}

// The shared record takes another channel's identity with no level: the one it held was measured on
// the channel before. The same channel again keeps its level.
TEST_F(PlanStoreTest, ChoosingAnotherChannelLeavesTheRecordWithNoLevel) {
    plans_load_dir(PLANS_DIR, &current_channel);
    add_user_plan();
    plan_set_current(3);
    channel_set_current(0);
    current_channel.level = 624;
    channel_set_current(0);
    EXPECT_EQ(current_channel.level, 624);
    channel_set_current(1);
    EXPECT_EQ(current_channel.level, kLevelUnmeasured);
    EXPECT_EQ(current_channel.frequency, 482000000u);
    // A frequency entered over the channel: the same.
    current_channel.level = 580;
    channel_set_frequency(current_channel, 482000000);
    EXPECT_EQ(current_channel.level, 580);
    channel_set_frequency(current_channel, 490000000);
    EXPECT_EQ(current_channel.level, kLevelUnmeasured);
}

TEST_F(PlanStoreTest, ChannelByFrequency) {
    plans_load_dir(PLANS_DIR, &current_channel);
    EXPECT_EQ(channel_find_by_freq(594000000), 66);  // UHF 36 of CCIR
    EXPECT_STREQ(current_channel.name, "CH36");
    EXPECT_EQ(channel_find_by_freq(2000000000), 99);  // above every channel: the last
    config.band = BAND_SATELLITE;
    plan_set_current(1);  // Astra19
    config.pol_filter = POL_HORIZONTAL_HIGH;
    int index = channel_find_by_freq(11720000);
    EXPECT_STREQ(current_channel.name, "H11719");
    EXPECT_EQ(code_value(plan_store.current->channels[index].polarisation), 3u);
    config.pol_filter = POL_VERTICAL_HIGH;
    channel_find_by_freq(11720000);
    EXPECT_STREQ(current_channel.name, "V11739");
    EXPECT_EQ(channel_index_by_freq(10729000), 0);
    EXPECT_EQ(plan_channel_count(plan_store.current), plan_store.current->class_counts[2]);
    EXPECT_EQ(plan_min_freq(plan_store.current), 11739000u);
}

TEST(MeasureReset, ClearsMeasurementsKeepsIdentity) {
    channel_record c{};
    strcpy(c.name, "V11000");
    c.satellite = CHANNEL_SATELLITE;
    c.mer = 120;
    c.cber = 435;
    c.isdbt_vber[2] = 5;
    c.lock = 1;
    strcpy(c.network_name, "net");
    EXPECT_EQ(measure_reset(&c), 1);
    EXPECT_EQ(c.mer, 0);
    EXPECT_EQ(c.cber, 0);
    EXPECT_EQ(c.isdbt_vber[2], 0);
    EXPECT_EQ(c.lock, 0u);
    EXPECT_STREQ(c.network_name, "");
    EXPECT_EQ(c.orbital_position, kOrbitalUnknown);
    EXPECT_EQ(c.guard_duration, 156);
    EXPECT_EQ(c.agc_index, 64u);
    EXPECT_STREQ(c.name, "V11000");
}
