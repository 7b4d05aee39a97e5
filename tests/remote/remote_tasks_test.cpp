// The hourly update look: it reports a waiting package without unpacking, checking or removing
// anything, so that the package is still there for the update itself.
#include "remote/remote_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/config.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace fs = std::filesystem;

namespace {

class RemoteTasksTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        remote_tasks_reset();
        fs::create_directories(real("/media/data/updates"));
    }
    void TearDown() override {
        remote_tasks_reset();
        BenchRootTest::TearDown();
    }
};

}  // namespace

TEST_F(RemoteTasksTest, UpdateLookTouchesNothing) {
    std::string console = captured_stdout([] { EXPECT_EQ(remote_update_check(), 0); });
    EXPECT_NE(console.find(" - Checking software updates\n No updates found\n"), std::string::npos)
        << console;
    EXPECT_STREQ(remote_update_text(), "");
    EXPECT_FALSE(remote_update_found());

    // A descriptor naming its package.
    std::ofstream(real("/media/data/updates/version.txt"))
        << "1.32.00001 pkg.bin 0123456789abcdef0123456789abcdef 4\n";
    std::ofstream(real("/media/data/updates/pkg.bin")) << "data";
    console = captured_stdout([] { EXPECT_EQ(remote_update_check(), 1); });
    EXPECT_STREQ(remote_update_text(), "/media/data/updates/pkg.bin");
    EXPECT_NE(console.find(" New software found (/media/data/updates/pkg.bin)\n"), std::string::npos)
        << console;
    EXPECT_TRUE(fs::exists(real("/media/data/updates/version.txt"))) << "the descriptor stays";

    // A zip is what the update takes first.
    std::ofstream(real("/media/data/updates/b.zip")) << "PK";
    std::ofstream(real("/media/data/updates/a.zip")) << "PK";
    captured_stdout([] { EXPECT_EQ(remote_update_check(), 1); });
    EXPECT_STREQ(remote_update_text(), "/media/data/updates/a.zip");
    EXPECT_TRUE(remote_update_found());
    EXPECT_TRUE(fs::exists(real("/media/data/updates/a.zip")));
    EXPECT_FALSE(fs::exists(real("/tmp/updater.dat"))) << "nothing unpacked";

    // A descriptor naming a file outside the folder is no package.
    fs::remove(real("/media/data/updates/a.zip"));
    fs::remove(real("/media/data/updates/b.zip"));
    std::ofstream(real("/media/data/updates/version.txt")) << "1.32.00001 ../../etc/QV7/config x 4\n";
    captured_stdout([] { EXPECT_EQ(remote_update_check(), 0); });
}

// The periodic pass looks again only after an hour (test clock).
TEST_F(RemoteTasksTest, PeriodicPassLooksOncePerHour) {
    config.remote_logs = 0;
    std::string first = captured_stdout([] { remote_tasks_run(); });
    std::string second = captured_stdout([] { remote_tasks_run(); });
    EXPECT_NE(first.find("Checking software updates"), std::string::npos);
    EXPECT_EQ(second, "") << "less than an hour later";
}
