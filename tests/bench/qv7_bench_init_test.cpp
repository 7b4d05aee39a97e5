// qv7-bench init: the bench root as the device's file system.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/root_init.h"
#include "tests/support/bench_root.h"

namespace {

namespace fs = std::filesystem;

TEST(BenchInit, MakesTheDeviceFoldersFlashImagesAndMountTable) {
    fs::path root = fs::temp_directory_path() / ("qv7-init-" + std::to_string(getpid()));
    fs::remove_all(root);
    std::string out;
    ASSERT_EQ(run_capture(program_command("qv7-bench") + " init " + root.string(), &out, true), 0) << out;
    for (const char* dir :
         {"etc/QV7", "media/data", "usr/share/plans", "usr/share/profiles", "usr/share/scr",
          "usr/share/calibration", "usr/share/icons", "sys/class", "tmp", "var/lib", "var/log/bench"})
        EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
    for (const char* image : {"dev/mtdblock2", "dev/mtdblock3"}) {
        std::ifstream in(root / image, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.size(), static_cast<size_t>(kBenchFlashImageSize));
        EXPECT_EQ(bytes.find_first_not_of('\xFF'), std::string::npos) << image;
    }
    std::ifstream mounts(root / "proc/mounts");
    std::string first;
    std::getline(mounts, first);
    EXPECT_EQ(first, "/dev/root / ext4 ro 0 0");
    EXPECT_TRUE(fs::exists(root / "usr/bin/fsck.fat"));
    EXPECT_EQ(run_capture(program_command("qv7-bench") + " init", &out, true), 2);
    EXPECT_EQ(run_capture(program_command("qv7-bench") + " init /", &out, true), 1);
    fs::remove_all(root);
}

// --fresh makes a new root in place of a bench root (only one); an unknown command is named before
// the usage.
TEST(BenchInit, FreshReplacesABenchRootAndAnUnknownCommandIsNamed) {
    fs::path root = fs::temp_directory_path() / ("qv7-fresh-" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::string tool = program_command("qv7-bench");
    std::string out;
    ASSERT_EQ(run_capture(tool + " init " + root.string(), &out, true), 0) << out;
    std::ofstream(root / "media/data/logs/old.log") << "old";
    ASSERT_EQ(run_capture(tool + " init --fresh " + root.string(), &out, true), 0) << out;
    EXPECT_FALSE(fs::exists(root / "media/data/logs/old.log"));
    EXPECT_TRUE(fs::exists(root / "proc/mounts"));
    // A folder that is no bench root is never removed.
    const fs::path other = root / "not-a-root";
    fs::create_directories(other / "keep");
    EXPECT_EQ(run_capture(tool + " init --fresh " + other.string(), &out, true), 1);
    EXPECT_NE(out.find("is no bench root: not removed"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(other / "keep"));
    // No meter holds the root.
    EXPECT_EQ(run_capture(tool + " holder " + root.string(), &out, true), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(run_capture(tool + " frob " + root.string(), &out, true), 2);
    EXPECT_EQ(out.rfind("qv7-bench: no command 'frob'\nusage: qv7-bench COMMAND ARGS...\n", 0), 0u) << out;
    fs::remove_all(root);
}

}  // namespace
