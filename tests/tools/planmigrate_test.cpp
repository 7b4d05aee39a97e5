// planmigrate from its command line on a bench root; the plans are judged by protoc --decode.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/bench_root.h"
#include "tests/support/proto_fixture.h"

namespace {

class PlanmigrateTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        // Only the fixtures of each test.
        for (const char* folder : {"/usr/share/plans", "/usr/share/plans/user"})
            for (auto& entry : std::filesystem::directory_iterator(real(folder)))
                if (entry.path().extension() == ".dat") std::filesystem::remove(entry.path());
    }
    void put_plan(const std::string& device_path, const std::string& text) {
        ASSERT_TRUE(protoc_encode("QV7.Plan", text, real(device_path)));
    }
    std::string plan(const std::string& device_path) { return protoc_decode("QV7.Plan", real(device_path)); }
    int run(std::string* output) { return run_capture(program_command("planmigrate"), output, true); }
};

std::string satellite_plan(const char* name, const char* first_channel, const char* extra = "") {
    return std::string("name: \"") + name + "\" id: 1 tipo: 1 userplan: false " + extra +
           " channels { name: \"" + first_channel + "\" id: 1 freq: 11362000 bw: 36000 satellite: true }";
}

TEST_F(PlanmigrateTest, SatellitePlansGetTheirCircularFlagAndEveryPlanIsCounted) {
    put_plan("/usr/share/plans/10-Circ.dat", satellite_plan("Circ", "R 11362"));
    put_plan("/usr/share/plans/11-Lin.dat", satellite_plan("Lin", "H 11362"));
    put_plan("/usr/share/plans/12-Kept.dat", satellite_plan("Kept", "R 11362", "circular: false"));
    put_plan("/usr/share/plans/20-Ter.dat",
             "name: \"Ter\" id: 4 tipo: 0 userplan: false channels { name: \"C21\" "
             "id: 21 freq: 474000000 bw: 8000 satellite: false }");
    put_plan("/usr/share/plans/user/50-Empty.dat", "name: \"Empty\" id: 50 tipo: 1 userplan: true");
    std::string output;
    EXPECT_EQ(run(&output), 0);
    EXPECT_EQ(output,
              "Load  plan Circ\n circular SI\n"
              "Load  plan Lin\n circular NO\n"
              "Load  plan Kept\n"
              "Load  plan Ter\n"
              "Procesados 4 planes\n"
              "Load  plan Empty\n circular NO\n"
              "Procesados 1 planes user\n");
    EXPECT_NE(plan("/usr/share/plans/10-Circ.dat").find("circular: true"), std::string::npos);
    EXPECT_NE(plan("/usr/share/plans/11-Lin.dat").find("circular: false"), std::string::npos);
    EXPECT_NE(plan("/usr/share/plans/12-Kept.dat").find("circular: false"), std::string::npos);
    std::string ter = plan("/usr/share/plans/20-Ter.dat");
    EXPECT_NE(ter.find("freq: 474000000"), std::string::npos);
    EXPECT_EQ(ter.find("circular"), std::string::npos);
    // No temporary file stays, and the root file system is read-only again.
    for (auto& entry : std::filesystem::recursive_directory_iterator(real("/usr/share/plans")))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    std::vector<std::string> mounts = bench_log_lines("mounts.log");
    ASSERT_FALSE(mounts.empty());
    EXPECT_EQ(mounts.back().rfind("remount / ro", 0), 0u) << mounts.back();
}

TEST_F(PlanmigrateTest, DamagedAndUnknownPlansAreReportedNotCountedAndLeftAlone) {
    std::ofstream(real("/usr/share/plans/30-junk.dat")) << "junk bytes";
    put_plan("/usr/share/plans/31-Bad.dat", "name: \"Bad\" id: 1 tipo: 2 userplan: false");
    std::string before = plan("/usr/share/plans/31-Bad.dat");
    std::string output;
    EXPECT_EQ(run(&output), 0);
    EXPECT_EQ(output,
              "Error plan /usr/share/plans/30-junk.dat\n"
              "Error plan /usr/share/plans/31-Bad.dat\n"
              "Procesados 0 planes\n"
              "Procesados 0 planes user\n");
    EXPECT_EQ(plan("/usr/share/plans/31-Bad.dat"), before);
}

TEST_F(PlanmigrateTest, AFailedRewriteKeepsTheOldPlanAndIsNotCounted) {
    put_plan("/usr/share/plans/10-Circ.dat", satellite_plan("Circ", "R 11362"));
    std::string before = plan("/usr/share/plans/10-Circ.dat");
    // A folder in place of the temporary file makes the write fail.
    std::filesystem::create_directory(real("/usr/share/plans/10-Circ.dat.tmp"));
    std::string output;
    EXPECT_EQ(run(&output), 0);
    EXPECT_NE(output.find("Error al escribir "), std::string::npos) << output;
    EXPECT_NE(output.find("Procesados 0 planes\n"), std::string::npos);
    EXPECT_EQ(plan("/usr/share/plans/10-Circ.dat"), before);
}

}  // namespace
