// Saves on a full file system: the data partition (datalogs) and the user plan folder (custom
// plans) are small file systems filled to their last byte. A datalog saved from the keys says on the
// screen that it was not saved; CMD_SAVELOG and CMD_CUSTOMPLAN get no reply; every file that was
// there stays byte for byte, and none is left half written.
//
// The test mounts its file systems in a mount namespace of its own (its program runs under
// "unshare --mount", tests/CMakeLists.txt): nothing it mounts is seen outside it.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/factory.h"
#include "remote/monitor_codes.h"
#include "remote/monitor_link.h"
#include "tests/support/frame_client.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

namespace fs = std::filesystem;

std::string link_of(const char* path) {
    std::error_code ec;
    return fs::read_symlink(path, ec).string();
}

// True when this process has a mount namespace of its own (the one of the first process is the
// machine's, when it can be read at all).
bool own_mount_namespace() {
    const std::string machine = link_of("/proc/1/ns/mnt"), own = link_of("/proc/self/ns/mnt");
    return !own.empty() && own != machine;
}

// Every regular file under a folder with its content.
std::map<std::string, std::string> files_under(const std::string& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().filename() == "filler") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        found[fs::relative(entry.path(), folder).string()] =
            std::string(std::istreambuf_iterator<char>(in), {});
    }
    return found;
}

// Fills the file system of a folder up to its last byte with a file of its own.
void fill(const std::string& folder) {
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<long>(block.size())) && filler.flush()) {
    }
    filler.clear();
    while (filler.put('f') && filler.flush()) {
    }
}

class FullPartitionE2ETest : public QV7ProcessTest {
  protected:
    void SetUp() override {
        QV7ProcessTest::SetUp();
        ASSERT_TRUE(own_mount_namespace()) << "the test must run in a mount namespace of its own";
        // Zone and language set; a datalog saved before, with its twin and index lines.
        set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
        std::ofstream(real("/media/data/logs/ILOG_01-02-24_101010.log"), std::ios::binary)
            << std::string(300, 'L');
        std::ofstream(real("/media/data/logs/ILOG_01-02-24_101010.xlsx"), std::ios::binary)
            << std::string(5000, 'X');
        std::ofstream(real("/media/data/logs/files")) << "ILOG_01-02-24_101010.log|01/02/24|10:10| |1|0|\n";
        std::ofstream(real("/media/data/logs/files_remote"))
            << "ILOG_01-02-24_101010.log|01/02/24|10:10| |1|0|\n";
        for (const char* folder : {"/media/data", "/usr/share/plans/user"})
            ASSERT_TRUE(mount_full(real(folder)));
        start_qv7();
        ASSERT_TRUE(wait_answering());
        before_ = stored_files();  // the start writes its plan index anew
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_exit(kEventWaitMs / 1000);
        }
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        QV7ProcessTest::TearDown();
    }
    // A small file system over the folder, with what the folder held, filled up.
    bool mount_full(const std::string& folder) {
        const std::string staging = folder + ".before";
        fs::rename(folder, staging);
        fs::create_directories(folder);
        if (mount("qv7-full", folder.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
            perror("mount");
            return false;
        }
        mounted_.push_back(folder);
        fs::copy(staging, folder, fs::copy_options::recursive);
        fs::remove_all(staging);
        fill(folder);
        return true;
    }
    std::map<std::string, std::string> stored_files() {
        std::map<std::string, std::string> all;
        for (const char* folder : {"/media/data", "/usr/share/plans/user"})
            for (auto& [name, text] : files_under(real(folder))) all[std::string(folder) + "/" + name] = text;
        return all;
    }
    bool console_has(const std::string& text) {
        return wait_until([&] { return read_text("/tmp/qv7.out").find(text) != std::string::npos; });
    }

    std::vector<std::string> mounted_;
    std::map<std::string, std::string> before_;
};

TEST_F(FullPartitionE2ETest, SavesThatCannotBeWrittenAreRefusedAndSayItOnTheScreen) {
    raw_client client(monitor_port_get());
    // The remote side, on Channel Info: the datalog and the custom plan are refused.
    ASSERT_EQ(client.exchange({CMD_SETREMOTE, 1}), frame({CMD_SETREMOTE + 0x30}));
    ASSERT_TRUE(showing("Channel Info"));
    EXPECT_TRUE(client.refuses({CMD_SAVELOG}));
    EXPECT_TRUE(console_has("Error: log /media/data/logs/RLOG_"));
    EXPECT_TRUE(client.refuses({CMD_CUSTOMPLAN, 0}));
    EXPECT_TRUE(console_has("CMD_CUSTOMPLAN: plan 0 not copied"));

    // The keys: Back ends remote mode on Channel Info; its menu's last row saves a datalog.
    keys("BACK END DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN DOWN OK");
    ASSERT_TRUE(showing("SAVING LOG"));
    keys("OK");
    const shown_screen failed =
        showing([](const shown_screen& s) { return s.marks.count("failed") && s.marks.at("failed") == "1"; });
    EXPECT_EQ(failed.name, "SAVING LOG") << "the window stays, saying why";
    EXPECT_EQ(failed.marks.count("heading") ? failed.marks.at("heading") : "", "LOG NOT SAVED");

    EXPECT_EQ(stored_files(), before_) << "every file as it was, none half written";
    EXPECT_EQ(quit_qv7(), 0);
}

}  // namespace
