// recordcopy from its command line on a bench root; the copies are judged by protoc --decode.
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/bench_root.h"
#include "tests/support/crash_points.h"
#include "tests/support/proto_fixture.h"

namespace {

constexpr const char* kPlan = R"(name: "CCIR" id: 2 tipo: 0 userplan: false
  channels { name: "C21" id: 21 freq: 474000000 bw: 8000 satellite: false }
  channels { name: "C22" id: 22 freq: 482000000 bw: 8000 satellite: false })";
constexpr const char* kScr = R"(id: 4 name: "Switch" standard: 1 freqs: [1210, 1420])";

std::string profile_text() {
    std::string text = "id: 3 units: \"dBµV\"";
    for (int i = 0; i < 11; ++i) text += " name: \"Standard\" icon_name: \"STD\"";
    for (const char* mod :
         {"checkAnalogico", "checkDVBT", "checkDVBT2", "checkDVBC", "checkDVBS", "checkDVBS2"})
        text += std::string(" ") + mod + " { level { min: 450 max: 800 } cn { min: 250 } }";
    return text;
}

class RecordcopyTest : public BenchRootTest {
  protected:
    int run(const std::string& arguments, std::string* output = nullptr) {
        return run_capture(program_command("recordcopy") + " " + arguments, output, true);
    }
    void put(const std::string& message, const std::string& text, const std::string& device_path) {
        ASSERT_TRUE(protoc_encode(message, text, real(device_path)));
    }
};

TEST_F(RecordcopyTest, UsageErrorsExitWithOne) {
    for (const char* arguments : {"", "one", "a b c", "'' ''", "/usr/share/plans/x.dat ''"}) {
        std::string output;
        EXPECT_EQ(run(arguments, &output), 1) << arguments;
        EXPECT_EQ(output, "recordcopy protoFile  newname\n") << arguments;
    }
}

TEST_F(RecordcopyTest, APlanIsCopiedIntoTheUserFolderUnderItsNewName) {
    put("QV7.Plan", kPlan, "/usr/share/plans/01-CCIR.dat");
    std::string output;
    EXPECT_EQ(run(real("/usr/share/plans/01-CCIR.dat").substr(root_.size()) + " MyPlan", &output), 0)
        << output;
    EXPECT_EQ(output, "Plan /usr/share/plans/user/MyPlan.dat\n");
    std::string copy = protoc_decode("QV7.Plan", real("/usr/share/plans/user/MyPlan.dat"));
    EXPECT_NE(copy.find("name: \"MyPlan\""), std::string::npos) << copy;
    EXPECT_NE(copy.find("name: \"C22\""), std::string::npos);
    EXPECT_NE(copy.find("freq: 482000000"), std::string::npos);
    // The root file system was made writable for the write and read-only again.
    std::vector<std::string> mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 2u);
    EXPECT_EQ(mounts[mounts.size() - 2].rfind("remount / rw", 0), 0u) << mounts[mounts.size() - 2];
    EXPECT_EQ(mounts.back().rfind("remount / ro", 0), 0u) << mounts.back();

    // A plan already in a user folder is copied beside it.
    EXPECT_EQ(run("/usr/share/plans/user/MyPlan.dat Second", &output), 0) << output;
    EXPECT_TRUE(std::filesystem::exists(real("/usr/share/plans/user/Second.dat")));
    // The real path under the bench root (as QV7 passes the commands it runs) names the same file.
    EXPECT_EQ(run(real("/usr/share/plans/01-CCIR.dat") + " Third", &output), 0) << output;
    EXPECT_EQ(output, "Plan /usr/share/plans/user/Third.dat\n");
}

// The number of lines of a text form that are exactly this line.
int count_lines(const std::string& text, const std::string& line) {
    int count = 0;
    for (size_t at = 0; (at = text.find(line + "\n", at)) != std::string::npos; at += line.size())
        if (at == 0 || text[at - 1] == '\n' || text[at - 1] == ' ') ++count;
    return count;
}

TEST_F(RecordcopyTest, AProfileGetsTheNewNameAndItsIconTextInEverySlot) {
    // protoc prints UTF-8 bytes as octal escapes.
    struct {
        const char* new_name;
        const char* decoded_name;
        const char* decoded_icon;
    } cases[] = {{"field", "field", "FIE"},
                 {"ab", "ab", "AB"},
                 {"\u00f1and\u00fa", "\\303\\261and\\303\\272", "\\303\\261AN"}};
    put("QV7.CheckMark", profile_text(), "/usr/share/profiles/1-std.qpr");
    for (auto& c : cases) {
        std::string output;
        ASSERT_EQ(run(std::string("/usr/share/profiles/1-std.qpr ") + c.new_name, &output), 0) << output;
        std::string copy = protoc_decode(
            "QV7.CheckMark", real(std::string("/usr/share/profiles/user/") + c.new_name + ".qpr"));
        EXPECT_EQ(count_lines(copy, std::string("name: \"") + c.decoded_name + "\""), 11) << copy;
        EXPECT_EQ(count_lines(copy, std::string("icon_name: \"") + c.decoded_icon + "\""), 11) << copy;
        EXPECT_NE(copy.find("min: 450"), std::string::npos);
    }
}

TEST_F(RecordcopyTest, AnScrFileStaysInItsOwnFolder) {
    put("QV7.SCRSwitch", kScr, "/usr/share/scr/4-switch.scr");
    std::string output;
    EXPECT_EQ(run("/usr/share/scr/4-switch.scr Roof", &output), 0) << output;
    EXPECT_EQ(output, "SCR /usr/share/scr/Roof.scr\n");
    std::string copy = protoc_decode("QV7.SCRSwitch", real("/usr/share/scr/Roof.scr"));
    EXPECT_NE(copy.find("name: \"Roof\""), std::string::npos) << copy;
    EXPECT_NE(copy.find("freqs: 1420"), std::string::npos);
}

TEST_F(RecordcopyTest, BadInputsAreRefusedAndNothingIsWritten) {
    put("QV7.Plan", kPlan, "/usr/share/plans/01-CCIR.dat");
    std::ofstream(real("/usr/share/plans/junk.dat")) << "\x01\x02 not a record";
    put("QV7.Plan", kPlan, "/usr/share/plans/user/Taken.dat");
    const std::string missing =
        "recordcopy: No existe /usr/share/plans/missing.dat (looked for under the bench root " + root_ +
        ")\n";
    struct {
        const char* arguments;
        int status;
        std::string message;
    } cases[] = {
        {"/usr/share/plans/missing.dat New", 1, missing},
        {"/usr/share/plans/junk.dat New", 1, "ERROR\n"},
        {"/usr/share/plans/01-CCIR.dat ../../../etc/evil", 1,
         "recordcopy: Nombre no valido ../../../etc/evil\n"},
        {"/usr/share/plans/01-CCIR.dat .hidden", 1, "recordcopy: Nombre no valido .hidden\n"},
        {"/usr/share/plans/01-CCIR.dat A-name-far-longer-than-the-field", 1,
         "recordcopy: Nombre no valido A-name-far-longer-than-the-field\n"},
        {"/usr/share/plans/01-CCIR.dat Taken", 1,
         "Plan /usr/share/plans/user/Taken.dat\nrecordcopy: Ya existe /usr/share/plans/user/Taken.dat\n"},
    };
    auto before = std::filesystem::recursive_directory_iterator(real("/usr/share"));
    size_t files_before = std::distance(before, {});
    for (auto& c : cases) {
        std::string output;
        EXPECT_EQ(run(c.arguments, &output), c.status) << c.arguments;
        EXPECT_EQ(output, c.message) << c.arguments;
    }
    auto after = std::filesystem::recursive_directory_iterator(real("/usr/share"));
    EXPECT_EQ(static_cast<size_t>(std::distance(after, {})), files_before);
    EXPECT_FALSE(std::filesystem::exists(real("/etc/evil.dat")));
    // The taken name still holds its own plan.
    EXPECT_NE(protoc_decode("QV7.Plan", real("/usr/share/plans/user/Taken.dat")).find("name: \"CCIR\""),
              std::string::npos);
}

TEST_F(RecordcopyTest, AKillAtAnyPointLeavesNoCopyOrTheWholeOneAndARetryWorks) {
    namespace fs = std::filesystem;
    put("QV7.Plan", kPlan, "/usr/share/plans/01-CCIR.dat");
    const std::string copy = real("/usr/share/plans/user/MyPlan.dat");
    ASSERT_EQ(run("/usr/share/plans/01-CCIR.dat MyPlan"), 0);
    const std::string whole = read_text("/usr/share/plans/user/MyPlan.dat");
    ASSERT_FALSE(whole.empty());
    const std::string command = program_command("recordcopy") + " /usr/share/plans/01-CCIR.dat MyPlan";
    int kills = crash_at_every_change(
        program_run(root_, command), [&] { fs::remove(copy); },
        [&](long) {
            if (fs::exists(copy)) {
                EXPECT_EQ(read_text("/usr/share/plans/user/MyPlan.dat"), whole);
            }
            // Nothing the kill left blocks the next copy.
            fs::remove(copy);
            std::string output;
            EXPECT_EQ(run("/usr/share/plans/01-CCIR.dat MyPlan", &output), 0) << output;
            EXPECT_EQ(read_text("/usr/share/plans/user/MyPlan.dat"), whole);
        });
    EXPECT_GE(kills, 3);
    EXPECT_EQ(read_text("/usr/share/plans/user/MyPlan.dat"), whole);
}

}  // namespace
