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

}  // namespace
