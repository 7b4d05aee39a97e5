// The datalog store on a bench root: datalogs judged by protoc, twins by openpyxl, index lines as text.
#include "records/datalog_store.h"

#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/plan_record.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "protobuf/convert.h"
#include "records/datalog_workbook.h"
#include "tests/support/bench_root.h"
#include "tests/support/crash_points.h"
#include "tests/support/proto_fixture.h"
#include "tests/support/xlsx_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kGreen = "FF008000";
constexpr const char* kOrange = "FFFF6600";
constexpr const char* kRed = "FFFF0000";
constexpr time_t kSavedAt = 1710497700;  // 15/03/24 10:15:00 UTC

// Verdicts by index: power good, C/N marginal, MER bad, the rest none.
int test_verdict(const channel_record&, int index) {
    return index == 0 ? 0 : index == 4 ? 1 : index == 5 ? 2 : -1;
}
int test_serial(char out[16]) {
    return factory_text_read(reinterpret_cast<uint8_t*>(out), 0);
}
int satellite_band() {
    return 1;
}
int filter_one() {
    return 1;
}

channel_record digital(const char* name, int standard, uint32_t frequency) {
    channel_record c{};
    snprintf(c.name, sizeof c.name, "%s", name);
    c.kind = CHANNEL_KIND_DIGITAL;
    c.standard = code_from<channel_standard_code>(standard);
    c.lock = 1;
    c.frequency = frequency;
    c.bandwidth = 8000000;
    c.level = 650;
    c.cn = 300;
    c.mer = 320;
    c.constellation = CONSTELLATION_64QAM;
    c.symbol_rate = 6900;
    c.dvbc_ber = 905;
    c.cber = 435;
    c.vber = 910;
    return c;
}

class DatalogStoreTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        timeval at{kSavedAt, 0};
        plat_set_wall_time(&at);
        std::fstream flash(real("/dev/mtdblock2"), std::ios::in | std::ios::out | std::ios::binary);
        flash.write("QV7-000123\0", 11);
        flash.close();
        datalog_workbook_set_hooks({test_verdict});
        conv_hooks sources{};
        sources.serial = test_serial;
        sources.verdict = test_verdict;
        conv_set_hooks(sources);
        config.pol_filter = POL_FILTER_ALL;
        ASSERT_EQ(mount_datafs_rw(), 0);
    }
    void TearDown() override {
        mount_datafs_ro();
        datalog_workbook_set_hooks({});
        conv_set_hooks(conv_hooks{});
        BenchRootTest::TearDown();
    }
    plan_record plan_of(const char* name, std::vector<channel_record>& channels, bool satellite) {
        plan_record plan{};
        snprintf(plan.name, sizeof plan.name, "%s", name);
        plan.flags = satellite ? PLAN_FLAG_SATELLITE : 0;
        plan.band = PLAN_BAND_UNKNOWN;
        plan.channels = channels.data();
        plan.channel_count = static_cast<uint16_t>(channels.size());
        return plan;
    }
    std::string new_path(int type) {
        char path[kLogPathSize] = {};
        EXPECT_EQ(log_get_new_file(type, path, sizeof path), 1);
        return path;
    }
};

TEST_F(DatalogStoreTest, ASingleChannelDatalogHasItsMessageTwinAndIndexLines) {
    std::vector<channel_record> none;
    plan_record plan = plan_of("CCIR", none, false);
    channel_record channel = digital("K1", 3, 306000000);
    std::string path = new_path(LOG_SINGLE_CHANNEL);
    EXPECT_EQ(path, "/media/data/logs/ILOG_03-15-24_101500.log");
    ASSERT_EQ(log_save(LOG_SINGLE_CHANNEL, path.c_str(), plan, &channel), 1);

    std::string log = protoc_decode("QV7.Log", real(path));
    for (const char* field : {"date: \"15/03/24 10:15\"", "type: 0", "serial: \"QV7-000123\"",
                              "name: \"CCIR\"", "name: \"K1\"", "cber: 905"})
        EXPECT_NE(log.find(field), std::string::npos) << field << "\n" << log;

    xlsx_book book = xlsx_read(real("/media/data/logs/ILOG_03-15-24_101500.xlsx"));
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.sheets, (std::vector<std::string>{"Measures", "Info"}));
    EXPECT_EQ(book.value("Measures", "J1"), "CBER / LDPCBER / PREBER");
    EXPECT_EQ(book.value("Measures", "K1"), "VBER / BCHBER / POSTBER");
    EXPECT_EQ(book.value("Measures", "G1"), "Pwr/Lev (dBµV)");
    EXPECT_TRUE(book.at("Measures", "J1").bold);
    EXPECT_NEAR(book.widths["Measures!J"], 25.71, 0.05);
    EXPECT_NEAR(book.widths["Measures!A"], 10.71, 0.05);
    // A locked DVB-C channel fills columns A to J and nothing after.
    EXPECT_EQ(book.row_cells("Measures", 2),
              (std::vector<std::string>{"A2", "B2", "C2", "D2", "E2", "F2", "G2", "H2", "I2", "J2"}));
    struct {
        const char* cell;
        const char* value;
        const char* colour;
    } cells[] = {{"A2", "CCIR", ""},   {"B2", "K1", ""},     {"C2", "306", ""},      {"D2", "DVBC", ""},
                 {"E2", "8", ""},      {"F2", "6900", ""},   {"G2", "65.0", kGreen}, {"H2", "30.0", kOrange},
                 {"I2", "32.0", kRed}, {"J2", "<1.0E-8", ""}};
    for (auto& c : cells) {
        EXPECT_EQ(book.value("Measures", c.cell), c.value) << c.cell;
        EXPECT_EQ(book.at("Measures", c.cell).colour, c.colour) << c.cell;
    }
    EXPECT_EQ(book.at("Measures", "C2").number_format, "0.000");
    EXPECT_EQ(book.at("Measures", "E2").number_format, "0.000");
    const char* info[][2] = {
        {"A1", "Date"}, {"B1", "03/15/24 10:15"}, {"A2", "S/N"},      {"B2", "QV7-000123"},
        {"A3", "Plan"}, {"B3", "CCIR"},           {"A4", "Measures"}, {"B4", "1"}};
    for (auto& [cell, text] : info) EXPECT_EQ(book.value("Info", cell), text) << cell;
    EXPECT_NEAR(book.widths["Info!B"], 16.71, 0.05);

    const std::string line = "ILOG_03-15-24_101500.log|03/15/24|10:15| |1|0|\n";
    EXPECT_EQ(read_text("/media/data/logs/files"), line);
    EXPECT_EQ(read_text("/media/data/logs/files_remote"), line);
}

TEST_F(DatalogStoreTest, ASatelliteScanKeepsOnlyTheFilteredPolarisation) {
    std::vector<channel_record> channels = {digital("V1", 6, 11362000), digital("H1", 6, 11390000),
                                            digital("H2", 5, 11420000)};
    channels[0].polarisation = POL_VERTICAL;
    channels[1].polarisation = POL_HORIZONTAL;
    channels[2].polarisation = POL_HORIZONTAL;
    for (auto& c : channels) c.satellite = CHANNEL_SATELLITE;
    plan_record plan = plan_of("Astra19", channels, true);
    conv_hooks sources{};
    sources.band = satellite_band;
    sources.polarisation_filter = filter_one;
    conv_set_hooks(sources);
    config.pol_filter = POL_HORIZONTAL;
    std::string path = new_path(LOG_SCAN);
    ASSERT_EQ(log_save(LOG_SCAN, path.c_str(), plan, nullptr), 1);

    std::string log = protoc_decode("QV7.Log", real(path));
    EXPECT_EQ(log.find("name: \"V1\""), std::string::npos) << log;
    EXPECT_NE(log.find("name: \"H2\""), std::string::npos);
    xlsx_book book = xlsx_read(real(log_twin_path(path.c_str())));
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.value("Measures", "B2"), "H1");
    EXPECT_EQ(book.value("Measures", "A2"), "Astra19");
    EXPECT_EQ(book.value("Measures", "C2"), "11390");
    EXPECT_EQ(book.value("Measures", "B3"), "H2");
    EXPECT_EQ(book.value("Measures", "A3"), "Astra19");
    EXPECT_TRUE(book.row_cells("Measures", 4).empty());
    EXPECT_EQ(book.filters["Measures"], "D1:D3");
    EXPECT_EQ(book.value("Info", "B4"), "2");
    EXPECT_NE(read_text("/media/data/logs/files").find("|1|1|\n"), std::string::npos);
    // The plan given in is left as it was.
    EXPECT_STREQ(channels[1].plan_name, "");
}

TEST_F(DatalogStoreTest, ChannelRowsFollowKindStandardAndLock) {
    std::vector<channel_record> channels(4);
    channels[0] = digital("T1", 1, 474000000);
    channels[0].lock = 0;
    channels[1] = digital("U0", 0, 482000000);
    channels[1].lock = 0;
    channels[2] = channel_record{};
    snprintf(channels[2].name, sizeof channels[2].name, "A1");
    channels[2].kind = CHANNEL_KIND_ANALOG;
    channels[2].frequency = 175250000;
    channels[2].bandwidth = 7000000;
    channels[2].analog_level = 700;
    channels[2].analog_cn = 460;
    channels[2].va = 150;
    channels[3] = channel_record{};
    snprintf(channels[3].name, sizeof channels[3].name, "N0");
    channels[3].frequency = 490000000;
    plan_record plan = plan_of("Mixed", channels, false);
    std::string path = new_path(LOG_SCAN);
    ASSERT_EQ(log_save(LOG_SCAN, path.c_str(), plan, nullptr), 1);
    xlsx_book book = xlsx_read(real(log_twin_path(path.c_str())));
    ASSERT_TRUE(book.opened);
    // Unlocked digital: the standard's name (UNLOCK only for standard 0), power and C/N.
    EXPECT_EQ(book.row_cells("Measures", 2),
              (std::vector<std::string>{"A2", "B2", "C2", "D2", "E2", "G2", "H2"}));
    EXPECT_EQ(book.value("Measures", "D2"), "DVBT");
    EXPECT_EQ(book.value("Measures", "D3"), "UNLOCK");
    // Analog: level, C/N (limit 45.0) and V/A.
    EXPECT_EQ(book.row_cells("Measures", 4),
              (std::vector<std::string>{"A4", "B4", "C4", "D4", "E4", "G4", "H4", "M4"}));
    EXPECT_EQ(book.value("Measures", "D4"), "ANALOG");
    EXPECT_EQ(book.value("Measures", "H4"), ">45.0");
    EXPECT_EQ(book.value("Measures", "M4"), "15.0");
    // Not classified: columns A to C only.
    EXPECT_EQ(book.row_cells("Measures", 5), (std::vector<std::string>{"A5", "B5", "C5"}));
    EXPECT_EQ(book.filters["Measures"], "D1:D5");
}

TEST_F(DatalogStoreTest, AnEmptyScanHasOnlyItsHeaderAndASpectrumLogNoTwin) {
    std::vector<channel_record> none;
    plan_record plan = plan_of("Empty", none, false);
    std::string path = "/media/data/logs/empty.log";
    ASSERT_EQ(log_save(LOG_SCAN, path.c_str(), plan, nullptr), 1);
    xlsx_book book = xlsx_read(real("/media/data/logs/empty.xlsx"));
    ASSERT_TRUE(book.opened);
    EXPECT_TRUE(book.row_cells("Measures", 2).empty());
    EXPECT_EQ(book.value("Info", "B4"), "0");
    EXPECT_TRUE(book.filters["Measures"] == "D1" || book.filters["Measures"] == "D1:D1")
        << book.filters["Measures"];

    channel_record channel = digital("C21", 1, 474000000);
    ASSERT_EQ(log_save(LOG_SPECTRUM, "/media/data/logs/sp.log", plan, &channel), 1);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/sp.xlsx")));
    EXPECT_NE(read_text("/media/data/logs/files").find("sp.log|03/15/24|10:15| |1|2|\n"), std::string::npos);
}

// The files libxlsxwriter makes while it writes a twin go to the device's temporary folder, never
// the host's: with TMP and TEMP naming a folder outside the root, every file made is made inside.
TEST_F(DatalogStoreTest, TheTwinsTemporariesStayInsideTheRoot) {
    const std::string outside = root_ + "-host-tmp";
    fs::create_directories(outside);
    setenv("TMP", outside.c_str(), 1);
    setenv("TEMP", outside.c_str(), 1);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int outside_watch = inotify_add_watch(watch, outside.c_str(), IN_CREATE);
    const int inside_watch = inotify_add_watch(watch, real("/tmp").c_str(), IN_CREATE);
    ASSERT_GE(outside_watch, 0);
    ASSERT_GE(inside_watch, 0);

    std::vector<channel_record> channels = {digital("C21", 3, 474000000), digital("C22", 3, 482000000)};
    plan_record plan = plan_of("CCIR", channels, false);
    fs::create_directories(real("/media/data/logs"));
    ASSERT_EQ(xlsx_export_log("/media/data/logs/temporaries.xlsx", plan, POL_FILTER_ALL, "QV7-000123"), 1);

    // The kernel queued the events while the files were made: they are all there now.
    int made_outside = 0, made_inside = 0;
    alignas(inotify_event) char events[16384];
    for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            inotify_event event{};
            memcpy(&event, at, sizeof event);
            (event.wd == outside_watch ? made_outside : made_inside) += 1;
            at += sizeof(inotify_event) + event.len;
        }
    }
    close(watch);
    unsetenv("TMP");
    unsetenv("TEMP");
    fs::remove_all(outside);
    EXPECT_EQ(made_outside, 0);
    EXPECT_GT(made_inside, 0) << "libxlsxwriter made its temporaries under the root's /tmp";
    EXPECT_TRUE(xlsx_read(real("/media/data/logs/temporaries.xlsx")).opened);
}

TEST_F(DatalogStoreTest, AMissingRemoteIndexIsRecreatedFromTheIndex) {
    std::vector<channel_record> none;
    plan_record plan = plan_of("CCIR", none, false);
    channel_record channel = digital("C21", 1, 474000000);
    ASSERT_EQ(log_save(LOG_SINGLE_CHANNEL, "/media/data/logs/a.log", plan, &channel), 1);
    std::filesystem::remove(real("/media/data/logs/files_remote"));
    ASSERT_EQ(log_save(LOG_CONSTELLATION, "/media/data/logs/b.log", plan, &channel), 1);
    std::string files = read_text("/media/data/logs/files");
    EXPECT_EQ(files, "a.log|03/15/24|10:15| |1|0|\nb.log|03/15/24|10:15| |1|3|\n");
    EXPECT_EQ(read_text("/media/data/logs/files_remote"), files);
    EXPECT_EQ(log_remote_size(), static_cast<long>(files.size()));
}

TEST_F(DatalogStoreTest, FailedWritesAreErrorsAndLeaveNoIndexLine) {
    std::vector<channel_record> none;
    plan_record plan = plan_of("CCIR", none, false);
    channel_record channel = digital("C21", 1, 474000000);
    // With the data partition read-only the datalog cannot be created.
    std::filesystem::create_directories(real("/media/data/logs"));
    ASSERT_EQ(mount_datafs_ro(), 0);
    EXPECT_EQ(log_save(LOG_SINGLE_CHANNEL, "/media/data/logs/ro.log", plan, &channel), 255);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/ro.log")));
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/files")));
    ASSERT_EQ(mount_datafs_rw(), 0);
    // An index that cannot be written is an error too, and takes the new datalog and twin along.
    std::filesystem::create_directory(real("/media/data/logs/files"));
    EXPECT_EQ(log_save(LOG_SINGLE_CHANNEL, "/media/data/logs/idx.log", plan, &channel), 255);
    EXPECT_EQ(log_index_add("/media/data/logs/idx.log", kSavedAt, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/idx.log")));
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/idx.xlsx")));
    std::filesystem::remove(real("/media/data/logs/files"));
    // A twin that cannot be written fails the save: no datalog without its twin, no index line.
    std::filesystem::create_directory(real("/media/data/logs/twin.xlsx"));
    EXPECT_EQ(log_save(LOG_SINGLE_CHANNEL, "/media/data/logs/twin.log", plan, &channel), 255);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/twin.log")));
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/files")));
}

// A datalog saved over one of the same name whose twin cannot be written leaves the old datalog as
// it was; an index line that only fits in part leaves the index as it was.
TEST_F(DatalogStoreTest, AFailedSaveLeavesTheOldFilesByteForByte) {
    namespace fs = std::filesystem;
    std::vector<channel_record> none;
    plan_record plan = plan_of("CCIR", none, false);
    channel_record old_channel = digital("C21", 1, 474000000), new_channel = digital("C22", 2, 482000000);
    const char* path = "/media/data/logs/kept.log";
    ASSERT_EQ(log_save(LOG_SINGLE_CHANNEL, path, plan, &old_channel), 1);
    const std::string old_log = read_text(path), index = read_text("/media/data/logs/files");
    fs::remove(real("/media/data/logs/kept.xlsx"));
    fs::create_directory(real("/media/data/logs/kept.xlsx"));
    EXPECT_EQ(log_save(LOG_SINGLE_CHANNEL, path, plan, &new_channel), 255);
    EXPECT_EQ(read_text(path), old_log);
    EXPECT_EQ(read_text("/media/data/logs/files"), index);

    // The files may grow by only a few bytes more: the line is cut there, and taken back.
    signal(SIGXFSZ, SIG_IGN);
    rlimit before{}, small{};
    getrlimit(RLIMIT_FSIZE, &before);
    small = before;
    small.rlim_cur = static_cast<rlim_t>(index.size() + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int added = log_index_add("/media/data/logs/kept.log", kSavedAt, 0);
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(read_text("/media/data/logs/files"), index);
}

TEST_F(DatalogStoreTest, ADatalogSavedOverOneOfTheSameNameIsNeverTorn) {
    namespace fs = std::filesystem;
    std::vector<channel_record> none;
    plan_record plan = plan_of("CCIR", none, false);
    channel_record old_channel = digital("C21", 1, 474000000);
    channel_record new_channel = digital("C22", 2, 482000000);
    const char* path = "/media/data/logs/same.log";
    ASSERT_EQ(log_save(LOG_SINGLE_CHANNEL, path, plan, &new_channel), 1);
    const size_t new_size = read_text(path).size();
    ASSERT_EQ(log_save(LOG_SINGLE_CHANNEL, path, plan, &old_channel), 1);
    const std::string old_log = read_text(path);
    const std::string old_twin = read_text("/media/data/logs/same.xlsx");
    fs::create_directories(real("/saved"));
    for (const char* name : {"same.log", "same.xlsx"})
        fs::copy_file(real("/media/data/logs/") + name, real("/saved/") + name,
                      fs::copy_options::overwrite_existing);

    int kills = crash_at_every_change(
        child_run([&] { log_save(LOG_SINGLE_CHANNEL, path, plan, &new_channel); }),
        [&] {
            for (const char* name : {"same.log", "same.xlsx"})
                fs::copy_file(real("/saved/") + name, real("/media/data/logs/") + name,
                              fs::copy_options::overwrite_existing);
        },
        [&](long) {
            const std::string log = read_text(path);
            if (log != old_log) {
                EXPECT_EQ(log.size(), new_size) << "a torn datalog";
                EXPECT_NE(protoc_decode("QV7.Log", real(path)).find("name: \"C22\""), std::string::npos);
            }
            if (read_text("/media/data/logs/same.xlsx") != old_twin) {
                xlsx_book twin = xlsx_read(real("/media/data/logs/same.xlsx"));
                ASSERT_TRUE(twin.opened) << "a torn twin";
                EXPECT_EQ(twin.value("Measures", "B2"), "C22");
            }
        });
    EXPECT_GE(kills, 4);
    EXPECT_EQ(xlsx_read(real("/media/data/logs/same.xlsx")).value("Measures", "B2"), "C22");

    // The twin is written apart and renamed into place, never in place: a link at its name is
    // replaced, and what it pointed to stays as it was.
    std::ofstream(real("/etc/precious")) << "keep me";
    fs::remove(real("/media/data/logs/same.xlsx"));
    fs::create_symlink(real("/etc/precious"), real("/media/data/logs/same.xlsx"));
    ASSERT_EQ(log_save(LOG_SINGLE_CHANNEL, path, plan, &new_channel), 1);
    EXPECT_EQ(read_text("/etc/precious"), "keep me");
    EXPECT_FALSE(fs::is_symlink(real("/media/data/logs/same.xlsx")));
}

TEST_F(DatalogStoreTest, NamesTypesAndDeleteAll) {
    char path[kLogPathSize] = "untouched";
    EXPECT_EQ(log_get_new_file(4, path, sizeof path), 0);
    EXPECT_STREQ(path, "untouched");
    EXPECT_EQ(log_get_named_file("RLOG", path, sizeof path), 1);
    EXPECT_STREQ(path, "/media/data/logs/RLOG_03-15-24_101500.log");
    EXPECT_EQ(log_twin_path("/media/data/logs.d/ILOG_x.log"), "/media/data/logs.d/ILOG_x.xlsx");
    EXPECT_EQ(log_twin_path("/media/data/logs.d/plain"), "/media/data/logs.d/plain.xlsx");
    EXPECT_EQ(log_number_of_name("ILOG12.log"), 12);
    EXPECT_EQ(log_number_of_name("ILOG_03-15-24.log"), -1);
    EXPECT_EQ(log_remote_size(), -1);

    std::filesystem::create_directories(real("/media/data/logs/sub"));
    std::ofstream(real("/media/data/logs/one.log")) << "1";
    std::ofstream(real("/media/data/logs/sub/two.log")) << "2";
    ASSERT_EQ(mount_datafs_ro(), 0);
    logs_delete_all();
    ASSERT_EQ(mount_datafs_rw(), 0);
    EXPECT_TRUE(std::filesystem::exists(real("/media/data/logs")));
    EXPECT_TRUE(std::filesystem::is_empty(real("/media/data/logs")));
}

}  // namespace
