// The temporaries of the whole-file writer: which names are its own, and which of them a writer
// ended by a kill leaves in a folder tree on a bench root.
#include "core/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/utils.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace fs = std::filesystem;

namespace {

TEST(AtomicFileNames, OnlyTheWritersOwnTemporaryNamesAreTemporaries) {
    struct name_case {
        const char* name;
        const char* base;
        bool temporary;
    };
    const name_case cases[] = {
        {".config.1a2b3c4d", "", true},
        {".config.1a2b3c4d", "config", true},
        {".listado.00000000", "config", false},
        {".a.b.dat.deadbeef", "", true},
        {".config.1a2b3c4", "", false},    // seven digits
        {".config.1a2b3c4d5", "", false},  // nine
        {".config.1A2B3C4D", "", false},   // the writer's digits are lower case
        {".config.1a2b3c4g", "", false},
        {"config.1a2b3c4d", "", false},  // not hidden
        {"..1a2b3c4d", "", false},       // no base name
        {".config-1a2b3c4d", "", false},
        {"config", "", false},
        {".config.1a2b3c4d", "confi", false},
    };
    for (const name_case& c : cases)
        EXPECT_EQ(atomic_file_is_temporary(c.name, c.base), c.temporary) << c.name << " / " << c.base;
}

class AtomicFileTest : public BenchRootTest {
  protected:
    void plant(const std::string& device_path) {
        fs::create_directories(fs::path(real(device_path)).parent_path());
        std::ofstream(real(device_path)) << "x";
    }
};

TEST_F(AtomicFileTest, LeftoversAreFoundInTheTreeAndNothingElse) {
    const std::string kept[] = {"/media/data/logs/ILOG.log", "/media/data/logs/.hidden",
                                "/media/data/logs/logs.xlsx.tmp", "/media/data/logs/.x.1a2b3c4"};
    const std::string left[] = {"/media/data/logs/.ILOG.log.0badf00d", "/media/data/logs/a/.b.xlsx.12345678",
                                "/media/data/logs/a/b/.c.deadbeef"};
    for (const std::string& path : kept) plant(path);
    for (const std::string& path : left) plant(path);
    // A link named like a temporary is not the writer's file, nor is a folder behind a link.
    fs::create_symlink(real("/media/data/logs/ILOG.log"), real("/media/data/logs/.ILOG.log.cafecafe"));
    fs::create_directory_symlink(real("/media/data/logs/a"), real("/media/data/logs/link"));

    std::vector<std::string> found = atomic_file_leftovers("/media/data/logs/", true);
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected(std::begin(left), std::end(left));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(atomic_file_leftovers("/media/data/logs", false),
              std::vector<std::string>{"/media/data/logs/.ILOG.log.0badf00d"});
    EXPECT_TRUE(atomic_file_leftovers("/media/data/none", true).empty());
}

TEST_F(AtomicFileTest, TheLeftoversOfOneFileAreOnlyItsOwn) {
    plant("/var/lib/.QV7.ver.0123abcd");
    plant("/var/lib/.other.0123abcd");
    plant("/var/lib/QV7.ver");
    EXPECT_EQ(atomic_file_leftovers_of("/var/lib/QV7.ver"),
              std::vector<std::string>{"/var/lib/.QV7.ver.0123abcd"});
}

TEST_F(AtomicFileTest, AWriterEndedBeforeItsCommitLeavesAFoundTemporary) {
    ASSERT_EQ(mount_datafs_rw(), 0);
    fs::create_directories(real("/media/data/logs"));
    // The child writes and is killed before it commits, as a kill or a power loss would end it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        atomic_file file("/media/data/logs/cut.log", 0600);
        file.write("half", 4);
        _exit(0);  // the destructor, which would remove it, never runs
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::vector<std::string> found = atomic_file_leftovers("/media/data/logs", false);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(fs::path(found[0]).filename().string().rfind(".cut.log.", 0), 0u) << found[0];
    mount_datafs_ro();
}

}  // namespace
