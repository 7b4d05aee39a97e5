// logs2xlsx from its command line on a bench root: datalogs made by protoc, the workbook judged by
// openpyxl.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"
#include "tests/support/child_usage.h"
#include "tests/support/crash_points.h"
#include "tests/support/proto_fixture.h"
#include "tests/support/xlsx_reader.h"
#include "tests/tools/scan_datalog.h"

namespace {

constexpr const char* kGreen = "FF008000";
constexpr const char* kOrange = "FFFF6600";
constexpr const char* kRed = "FFFF0000";

// A terrestrial scan: locked DVB-T, locked DVB-T2 with a link margin of 0, an unlocked channel.
constexpr const char* kScanLog = R"(
date: "15/03/24 10:15" type: 1 serial: "OTHER"
log_channels { plans { name: "CCIR" id: 0 tipo: 0 userplan: false
  channels { name: "C21" id: 21 freq: 474000000 bw: 8000 satellite: false
    measure { type: 1 lock: true level: 650 cn: 300 mer: 320 cber: 710 vber: 120
              checkLevel: 0 checkCn: 1 checkMer: 2 checkCber: 0 checkVber: 2 } }
  channels { name: "C22" id: 22 freq: 482000000 bw: 8000 satellite: false
    measure { type: 2 lock: true level: 600 cn: 280 mer: 290 cber: 435 vber: 910 lm: 0 checkLm: 0 } }
  channels { name: "C23" id: 23 freq: 490000000 bw: 8000 satellite: false
    measure { type: 100 lock: false level: 500 cn: -250 mer: 300 checkLevel: 2 } } } })";

// One channel each: analog, satellite DVB-S2, ISDB-T with layer B empty, DVB-C.
constexpr const char* kMixedLog = R"(
date: "16/03/24 11:00" type: 0 serial: "OTHER"
log_channels { plans { name: "Mixed" id: 3 tipo: 0 userplan: true
  channels { name: "E5" id: 5 freq: 175250000 bw: 7000 satellite: false
    measure { type: 0 lock: false level: 1250 cn: 451 va: 150 checkVa: 1 checkLevel: 2 } }
  channels { name: "S1" id: 1 freq: 11362000 bw: 36000 satellite: true
    measure { type: 6 lock: true level: 700 cn: 250 mer: 210 cber: 435 vber: 810 lm: 35 checkLm: 1 }
    params { bw: 36000000 sr: 27500 } }
  channels { name: "I1" id: 7 freq: 562000000 bw: 6000 satellite: false
    measure { type: 7 lock: true level: 640 cn: 220 mer: 400 cber_isdbt: [435, 0, 520]
              vber_isdbt: [910, 0, 615] checkCber_isdbt: [0, -1, 1] checkVber_isdbt: [0, -1, 2] } }
  channels { name: "K1" id: 9 freq: 306000000 bw: 8000 satellite: false
    measure { type: 3 lock: true level: 700 cn: 390 mer: 385 cber: 905 } } } })";

class Logs2xlsxTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        std::filesystem::create_directories(real("/media/data/logs"));
        std::fstream flash(real("/dev/mtdblock2"), std::ios::in | std::ios::out | std::ios::binary);
        flash.write("QV7-000123\0", 11);
    }
    void put_log(const std::string& name, const char* text) {
        ASSERT_TRUE(protoc_encode("QV7.Log", text, real("/media/data/logs/" + name)));
    }
    int run(const std::string& arguments, std::string* output) {
        return run_capture(program_command("logs2xlsx") + " " + arguments, output, true);
    }
    xlsx_book workbook() { return xlsx_read(real("/media/data/logs/logs.xlsx")); }
    // Runs logs2xlsx on the datalogs, quietly; the largest resident size it reached, in kB.
    long peak_resident_kb(const std::vector<std::string>& names) {
        std::vector<std::string> words = {build_program("logs2xlsx")};
        words.insert(words.end(), names.begin(), names.end());
        const child_usage usage = run_measured(words);
        return usage.status == 255 ? usage.peak_kb : -1;
    }
};

TEST_F(Logs2xlsxTest, WithoutArgumentsPrintsTheUsageAndWritesNothing) {
    std::string output;
    EXPECT_EQ(run("", &output), 255);
    EXPECT_NE(output.find("Error, Usage: "), std::string::npos);
    EXPECT_NE(output.find(" <log_file_0 log_file_1 .. log_file_n>"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(real("/media/data/logs/logs.xlsx")));
}

TEST_F(Logs2xlsxTest, TabulatesEachDatalogWithTitleHeaderAndChannelRows) {
    put_log("scan1.log", kScanLog);
    put_log("mixed.log", kMixedLog);
    std::string output;
    EXPECT_EQ(run("scan1.log mixed.log", &output), 255);  // the tool's status is always 255
    xlsx_book book = workbook();
    ASSERT_TRUE(book.opened) << output;
    EXPECT_EQ(book.sheets, (std::vector<std::string>{"Measures", "Info"}));

    // Title row and header row of the first datalog.
    const char* title[][2] = {{"A1", "scan1"},          {"B1", "Date"},           {"C1", "15/03/24"},
                              {"D1", "Time"},           {"E1", "10:15"},          {"A2", "Plan"},
                              {"G2", "Pwr/Lev (dBµV)"}, {"J2", "CBER / LDPCBER"}, {"K2", "VBER / BCHBER"},
                              {"Q2", "VBER C"}};
    for (auto& [cell, text] : title) {
        EXPECT_EQ(book.value("Measures", cell), text) << cell;
        EXPECT_TRUE(book.at("Measures", cell).bold) << cell;
    }
    EXPECT_NEAR(book.widths["Measures!A"], 20.71, 0.05);
    EXPECT_NEAR(book.widths["Measures!G"], 17.71, 0.05);  // "Pwr/Lev (dBµV)" is 15 bytes

    // The locked DVB-T channel: every value with its verdict colour, right-aligned.
    struct expected {
        const char* cell;
        const char* value;
        const char* colour;
    };
    const expected dvbt[] = {{"A3", "CCIR", ""},      {"B3", "C21", ""},    {"C3", "474", ""},
                             {"D3", "DVBT", ""},      {"E3", "8", ""},      {"G3", "65.0", kGreen},
                             {"H3", "30.0", kOrange}, {"I3", "32.0", kRed}, {"J3", "<1.0E-6", kGreen},
                             {"K3", ">1.0E-2", kRed}};
    for (const expected& e : dvbt) {
        EXPECT_EQ(book.value("Measures", e.cell), e.value) << e.cell;
        EXPECT_EQ(book.at("Measures", e.cell).colour, e.colour) << e.cell;
    }
    EXPECT_EQ(book.at("Measures", "C3").number_format, "0.000");
    EXPECT_EQ(book.at("Measures", "E3").number_format, "0.000");
    EXPECT_EQ(book.at("Measures", "G3").align, "right");

    // DVB-T2: a link margin of 0 has no value; an absent verdict gets no colour.
    EXPECT_EQ(book.value("Measures", "L4"), "___");
    EXPECT_EQ(book.value("Measures", "J4"), "3.5E-4");
    EXPECT_EQ(book.value("Measures", "K4"), "<1.0E-8");
    EXPECT_EQ(book.at("Measures", "J4").colour, "");

    // The unlocked channel: columns A-E, G and H only; a negative C/N reads as "more than".
    EXPECT_EQ(book.row_cells("Measures", 5),
              (std::vector<std::string>{"A5", "B5", "C5", "D5", "E5", "G5", "H5"}));
    EXPECT_EQ(book.value("Measures", "D5"), "UNLOCK");
    EXPECT_EQ(book.value("Measures", "H5"), ">25.0");
    EXPECT_EQ(book.at("Measures", "G5").colour, kRed);

    // The second datalog starts after one empty row.
    EXPECT_TRUE(book.row_cells("Measures", 6).empty());
    EXPECT_EQ(book.value("Measures", "A7"), "mixed");
    EXPECT_EQ(book.value("Measures", "A8"), "Plan");

    const expected mixed[] = {// analog: level and C/N clamp at the table's limits, V/A in column M, no MER
                              {"D9", "ANALOG", ""},
                              {"G9", ">110.0", kRed},
                              {"H9", ">40.0", ""},
                              {"M9", "15.0", kOrange},
                              // satellite DVB-S2: kHz, symbol rate, satellite C/N limit, link margin
                              {"C10", "11362", ""},
                              {"E10", "36", ""},
                              {"F10", "27500", ""},
                              {"H10", ">20.0", ""},
                              {"I10", ">20.0", ""},
                              {"J10", "3.5E-4", ""},
                              {"K10", "1.0E-8", ""},
                              {"L10", "3.5", kOrange},
                              // ISDB-T: layers A, B, C
                              {"J11", "3.5E-4", kGreen},
                              {"K11", "<1.0E-8", kGreen},
                              {"N11", "___", ""},
                              {"O11", "___", ""},
                              {"P11", "2.0E-5", kOrange},
                              {"Q11", "1.5E-6", kRed},
                              {"I11", ">35.0", ""},
                              // DVB-C: the pre-correction BER has the lower floor 1.0E-8
                              {"D12", "DVBC", ""},
                              {"I12", ">38.0", ""},
                              {"J12", "<1.0E-8", ""}};
    for (const expected& e : mixed) {
        EXPECT_EQ(book.value("Measures", e.cell), e.value) << e.cell;
        EXPECT_EQ(book.at("Measures", e.cell).colour, e.colour) << e.cell;
    }
    EXPECT_TRUE(book.value("Measures", "I9").empty());
    EXPECT_TRUE(book.value("Measures", "K12").empty());

    EXPECT_EQ(book.value("Info", "A1"), "Serial");
    EXPECT_TRUE(book.at("Info", "A1").bold);
    EXPECT_EQ(book.value("Info", "B1"), "QV7-000123");
    EXPECT_EQ(book.value("Info", "A2"), "N# Logs");
    EXPECT_EQ(book.value("Info", "B2"), "2");
    EXPECT_NEAR(book.widths["Info!A"], 20.71, 0.05);
}

// The level and C/N cells follow the tool's own table: levels clamp to ">110.0" and "<0.0" (a level
// not measured reads "___"), the C/N limit is 45.0 dB for DVB-T, 20.0 for DVB-S and DVB-S2 and
// 40.0 for every other type; a negative C/N -x reads ">x", one under 1.0 "<1.0".
TEST_F(Logs2xlsxTest, LevelAndCnCellsFollowTheToolsTable) {
    struct row {
        int type;
        bool lock;
        int level, cn;
        const char *level_text, *cn_text;
    };
    const row rows[] = {
        {100, false, 1101, 100, ">110.0", "10.0"}, {100, false, 1100, 100, "110.0", "10.0"},
        {100, false, 0, 100, "0.0", "10.0"},       {100, false, -1, 100, "<0.0", "10.0"},
        {100, false, -32768, 100, "___", "10.0"},  {100, false, 655, 5, "65.5", "<1.0"},
        {100, false, 600, -250, "60.0", ">25.0"},  {1, true, 600, 420, "60.0", "42.0"},
        {1, true, 600, 451, "60.0", ">45.0"},      {2, true, 600, 420, "60.0", ">40.0"},
        {5, true, 600, 210, "60.0", ">20.0"},      {6, true, 600, 199, "60.0", "19.9"},
        {0, false, 600, 420, "60.0", ">40.0"},     {7, true, 600, 399, "60.0", "39.9"},
        {3, true, 600, 401, "60.0", ">40.0"},
    };
    std::string text =
        R"(date: "16/03/24 11:00" type: 1 serial: "X" log_channels { plans { name: "P" id: 1 tipo: 0
        userplan: true)";
    for (const row& r : rows)
        text += " channels { name: \"C\" id: 1 freq: 474000000 bw: 8000 satellite: false measure { type: " +
                std::to_string(r.type) + " lock: " + (r.lock ? "true" : "false") +
                " level: " + std::to_string(r.level) + " cn: " + std::to_string(r.cn) + " } }";
    put_log("table.log", (text + " } }").c_str());
    std::string output;
    EXPECT_EQ(run("table.log", &output), 255);
    xlsx_book book = workbook();
    ASSERT_TRUE(book.opened) << output;
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string at = std::to_string(3 + i);
        EXPECT_EQ(book.value("Measures", "G" + at), rows[i].level_text) << "row " << at;
        EXPECT_EQ(book.value("Measures", "H" + at), rows[i].cn_text) << "row " << at;
    }
}

TEST_F(Logs2xlsxTest, NamesKeepTheirBlanksAndMarkupCharactersAsTheReaderReadsThem) {
    const char* names[] = {" lead",   "trail ",     "a&b<c>\\\"d'", "Canal \u00f1 \u20ac",
                           "_x0041_", "two  blanks"};
    std::string text =
        R"(date: "16/03/24 11:00" type: 0 serial: "X" log_channels { plans { name: " P & <q> " id: 1
        tipo: 0 userplan: true)";
    for (const char* name : names)
        text +=
            std::string(" channels { name: \"") + name +
            "\" id: 1 freq: 474000000 bw: 8000 satellite: false measure { type: 100 lock: false level: 500 "
            "cn: 100 } }";
    put_log("odd.log", (text + " } }").c_str());
    EXPECT_EQ(run("odd.log", nullptr), 255);
    xlsx_book book = workbook();
    ASSERT_TRUE(book.opened);
    const char* expected[] = {" lead",   "trail ",     "a&b<c>\"d'", "Canal \u00f1 \u20ac",
                              "_x0041_", "two  blanks"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(book.value("Measures", "A" + std::to_string(3 + i)), " P & <q> ");
        EXPECT_EQ(book.value("Measures", "B" + std::to_string(3 + i)), expected[i]);
    }
}

TEST_F(Logs2xlsxTest, TenTimesTheDatalogsTakeNoMoreMemory) {
    // Freed memory must be given back at once for the figure to mean anything under the sanitizer.
    const char* options = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
    put_log("scan.log", scan_datalog_text(49).c_str());
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        names.push_back("scan" + std::to_string(i) + ".log");
        std::filesystem::copy_file(real("/media/data/logs/scan.log"),
                                   real("/media/data/logs/" + names.back()));
    }
    const long few = peak_resident_kb({names.begin(), names.begin() + 150});
    const long many = peak_resident_kb(names);
    if (options)
        setenv("ASAN_OPTIONS", options, 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_GT(few, 0);
    ASSERT_GT(many, 0);
    // Held whole, 1350 more datalogs of 49 channels would take some 70 MB more.
    EXPECT_LT(many - few, 8 * 1024) << few << " kB for 150 datalogs, " << many << " kB for 1500";
    EXPECT_GT(std::filesystem::file_size(real("/media/data/logs/logs.xlsx")), 1000000u);
}

TEST_F(Logs2xlsxTest, MissingDamagedAndOutsideNamesAreReportedAndSkipped) {
    put_log("good.log", kScanLog);
    std::ofstream(real("/media/data/logs/junk.log")) << "not a datalog";
    std::ofstream(real("/media/data/secret.log")) << "x";
    std::string output;
    EXPECT_EQ(run("missing.log junk.log ../secret.log good.log", &output), 255);
    // The message names the name given and the bench root it was looked for under.
    EXPECT_NE(output.find("Error, el fichero missing.log no existe (looked for under the bench root " +
                          root_ + ")\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("Error, el fichero junk.log no tiene el formato correcto\n"), std::string::npos);
    EXPECT_NE(output.find("Error, el fichero ../secret.log no existe"), std::string::npos);
    xlsx_book book = workbook();
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.value("Measures", "A1"), "good");
    EXPECT_EQ(book.value("Info", "B2"), "1");
}

TEST_F(Logs2xlsxTest, TheDataPartitionIsWritableOnlyDuringTheRun) {
    put_log("good.log", kScanLog);
    EXPECT_EQ(run("good.log", nullptr), 255);
    std::vector<std::string> mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 2u);
    EXPECT_NE(mounts[mounts.size() - 2].find("/media/data"), std::string::npos);
    EXPECT_NE(mounts[mounts.size() - 2].find(" rw "), std::string::npos);
    EXPECT_NE(mounts.back().find(" ro "), std::string::npos);
    // No temporary workbook is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(real("/media/data/logs")))
        EXPECT_TRUE(entry.path().filename() == "good.log" || entry.path().filename() == "logs.xlsx")
            << entry.path();
}

TEST_F(Logs2xlsxTest, AKillAtAnyPointLeavesTheOldWorkbookOrTheWholeNewOne) {
    put_log("scan1.log", kScanLog);
    put_log("mixed.log", kMixedLog);
    ASSERT_EQ(run("scan1.log", nullptr), 255);
    const std::string old_book = read_text("/media/data/logs/logs.xlsx");
    const std::string backup = real("/old.xlsx");
    std::filesystem::copy_file(real("/media/data/logs/logs.xlsx"), backup);
    const std::string command = program_command("logs2xlsx") + " scan1.log mixed.log";
    int kills = crash_at_every_change(
        program_run(root_, command),
        [&] {
            std::filesystem::copy_file(backup, real("/media/data/logs/logs.xlsx"),
                                       std::filesystem::copy_options::overwrite_existing);
        },
        [&](long) {
            if (read_text("/media/data/logs/logs.xlsx") == old_book) return;
            xlsx_book book = workbook();
            ASSERT_TRUE(book.opened) << "a torn workbook";
            EXPECT_EQ(book.value("Info", "B2"), "2");
        });
    EXPECT_GE(kills, 2);
    xlsx_book book = workbook();
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.value("Info", "B2"), "2");
}

TEST_F(Logs2xlsxTest, LinksPlantedAtTheWorkbookOrBesideItAreNeverFollowed) {
    namespace fs = std::filesystem;
    put_log("good.log", kScanLog);
    const std::string outside = real("/etc/precious");
    std::ofstream(outside) << "keep me";
    // The names a writer with a fixed temporary name would use, and the workbook's own.
    for (const char* name :
         {"/media/data/logs/.logs.xlsx.tmp", "/media/data/logs/logs.xlsx.new", "/media/data/logs/logs.xlsx"})
        fs::create_symlink(outside, real(name));
    EXPECT_EQ(run("good.log", nullptr), 255);
    EXPECT_EQ(read_text("/etc/precious"), "keep me");
    EXPECT_FALSE(fs::is_symlink(real("/media/data/logs/logs.xlsx")));
    xlsx_book book = workbook();
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.value("Measures", "A1"), "good");
}

}  // namespace
