// The utility library on a bench root: files, mounts, time, descriptors, strings, commands.
#include "core/utils.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

class UtilsTest : public BenchRootTest {};

void write_real(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(UtilsTest, FileWriteLandsUnderTheRootWithMode0700) {
    ASSERT_EQ(mount_datafs_rw(), 0);
    ASSERT_EQ(file_write("/media/data/note.txt", "hello", 5), 5);
    ASSERT_EQ(mount_datafs_ro(), 0);
    EXPECT_EQ(read_text("/media/data/note.txt"), "hello");
    struct stat st {};
    ASSERT_EQ(stat(real("/media/data/note.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(std::filesystem::exists("/media/data/note.txt.qv7-test-marker"));
}

TEST_F(UtilsTest, WritesToAReadOnlyFileSystemFail) {
    // The root file system starts read-only, as on the device.
    EXPECT_EQ(file_write("/etc/QV7/config", "x", 1), -1);
    EXPECT_EQ(errno, EROFS);
    ASSERT_EQ(mount_rootfs_rw(), 0);
    EXPECT_EQ(file_write("/etc/QV7/config", "x", 1), 1);
    ASSERT_EQ(mount_rootfs_ro(), 0);
    EXPECT_EQ(file_write("/etc/QV7/config", "y", 1), -1);
}

TEST_F(UtilsTest, ReadAndWriteAtOffsets) {
    char buf[4] = {};
    ASSERT_EQ(file_write_at("/dev/mtdblock3", "\x01\x02", 2, 16), 2);
    ASSERT_EQ(file_read_at("/dev/mtdblock3", buf, 4, 15), 4);
    EXPECT_EQ(std::string(buf, 4), std::string("\xFF\x01\x02\xFF", 4));
    EXPECT_EQ(file_read("/dev/mtdblock2", buf, 2), 2);
    EXPECT_EQ(file_read("/no/such/file", buf, 2), -1);
    EXPECT_EQ(file_write_at("/tmp/missing", "x", 1, 0), -1);  // no create
    EXPECT_EQ(file_size("/dev/mtdblock2"), kBenchFlashImageSize);
    EXPECT_EQ(file_size("/no/such/file"), -1);
}

// A recorded stream on the USB disk may pass 2 GiB: its size, its stat and reads and writes past
// 2 and 4 GiB hold on the board's 32-bit system too (a sparse file: no room taken).
TEST_F(UtilsTest, FilesOverTwoGibibytesHaveTheirSizeAndOffsets) {
    constexpr int64_t kSize = int64_t{3} << 30;
    const std::string stream = real("/tmp/stream.ts");
    write_real(stream, "");
    ASSERT_EQ(truncate(stream.c_str(), kSize), 0) << strerror(errno);
    EXPECT_TRUE(file_exist("/tmp/stream.ts"));
    EXPECT_EQ(file_size("/tmp/stream.ts"), kSize);
    struct stat st {};
    ASSERT_TRUE(file_stat("/tmp/stream.ts", &st));
    EXPECT_EQ(static_cast<int64_t>(st.st_size), kSize);
    for (const int64_t offset : {kSize - 1, int64_t{5} << 30}) {
        ASSERT_EQ(file_write_at("/tmp/stream.ts", "x", 1, offset), 1) << offset;
        char byte = 0;
        ASSERT_EQ(file_read_at("/tmp/stream.ts", &byte, 1, offset), 1) << offset;
        EXPECT_EQ(byte, 'x') << offset;
    }
    EXPECT_EQ(file_size("/tmp/stream.ts"), (int64_t{5} << 30) + 1);
}

// Every name of a folder is listed, whatever offsets the file system gives its entries (an ext4
// folder's are 64-bit hashes, which a 32-bit readdir without 64-bit offsets took for its end).
TEST_F(UtilsTest, FolderListingsReadEveryName) {
    namespace fs = std::filesystem;
    fs::create_directories(real("/tmp/many"));
    std::vector<std::string> made;
    for (int i = 0; i < 64; ++i) {
        made.push_back("file" + std::to_string(i));
        write_real(real("/tmp/many/" + made.back()), std::to_string(i));
    }
    std::sort(made.begin(), made.end());
    std::vector<std::string> names;
    ASSERT_EQ(dir_names("/tmp/many", names), 1);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, made);
    names.clear();
    EXPECT_EQ(dir_names("/tmp/none", names), 0);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(names.empty());

    std::string failed;
    ASSERT_TRUE(tree_copy("/tmp/many", "/tmp/copy", &failed)) << failed;
    for (const std::string& name : made) EXPECT_TRUE(fs::exists(real("/tmp/copy/" + name))) << name;
    EXPECT_TRUE(tree_is_plain("/tmp/copy", nullptr));
    EXPECT_EQ(dir_remove_files("/tmp/many", 0), 64);
    names.clear();
    ASSERT_EQ(dir_names("/tmp/many", names), 1);
    EXPECT_TRUE(names.empty());
}

TEST_F(UtilsTest, FileCopyNeverOverwrites) {
    write_real(real("/tmp/src"), std::string(10000, 'a'));
    write_real(real("/tmp/dst"), "keep");
    EXPECT_EQ(file_copy("/tmp/dst", "/tmp/src"), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read_text("/tmp/dst"), "keep");
    EXPECT_EQ(file_copy("/tmp/new", "/tmp/src"), 0);
    EXPECT_EQ(read_text("/tmp/new"), std::string(10000, 'a'));
    EXPECT_EQ(file_copy("/tmp/other", "/tmp/nothing"), -1);
    EXPECT_FALSE(file_exist("/tmp/other"));
}

TEST_F(UtilsTest, DirRemoveFilesCountsOnlyItsOwnRegularFiles) {
    namespace fs = std::filesystem;
    fs::create_directories(real("/tmp/d/sub"));
    write_real(real("/tmp/d/a"), "1");
    write_real(real("/tmp/d/b"), "2");
    write_real(real("/tmp/d/sub/c"), "3");
    // A link out of the tree must never be followed.
    fs::create_directories(real("/tmp/outside"));
    write_real(real("/tmp/outside/precious"), "4");
    fs::create_directory_symlink(real("/tmp/outside"), real("/tmp/d/link"));

    EXPECT_EQ(dir_remove_files("/tmp/d", 0), 2);
    EXPECT_TRUE(fs::exists(real("/tmp/d/sub/c")));
    write_real(real("/tmp/d/a"), "1");
    EXPECT_EQ(dir_remove_files("/tmp/d", 1), 1);
    EXPECT_FALSE(fs::exists(real("/tmp/d/sub")));
    EXPECT_TRUE(fs::exists(real("/tmp/outside/precious")));
    EXPECT_EQ(dir_remove_files("/tmp/none", 1), 0);
    EXPECT_EQ(dir_remove("/tmp/d"), 0);
    EXPECT_FALSE(fs::exists(real("/tmp/d")));
}

TEST_F(UtilsTest, DataPartitionMountThenRemount) {
    EXPECT_EQ(is_mounted("/media/data"), 0);
    EXPECT_EQ(is_mounted("/"), 1);
    ASSERT_EQ(mount_datafs_rw(), 0);  // not mounted: a first mount, flags 0
    EXPECT_EQ(is_mounted("/media/data"), 1);
    ASSERT_EQ(mount_datafs_ro(), 0);
    ASSERT_EQ(mount_datafs_rw(), 0);  // mounted: a remount
    ASSERT_EQ(mount_datafs_ro(), 0);
    EXPECT_EQ(
        bench_log_lines("mounts.log"),
        (std::vector<std::string>{"mount /dev/mmcblk2p3 /media/data vfat rw 0", "remount /media/data ro 0",
                                  "remount /media/data rw 0", "remount /media/data ro 0"}));
}

TEST_F(UtilsTest, NestedWritersKeepTheDataPartitionWritable) {
    ASSERT_EQ(mount_datafs_rw(), 0);
    ASSERT_EQ(mount_datafs_rw(), 0);  // a second writer on another thread
    ASSERT_EQ(mount_datafs_ro(), 0);  // the first is done: the second still writes
    EXPECT_EQ(file_write("/media/data/x", "1", 1), 1);
    ASSERT_EQ(mount_datafs_ro(), 0);
    EXPECT_EQ(file_write("/media/data/x", "1", 1), -1);
    EXPECT_EQ(bench_log_lines("mounts.log").size(), 2u);
}

TEST_F(UtilsTest, BootPartitionMountAndUnmount) {
    EXPECT_EQ(mount_bootfs_rw(), 0);
    EXPECT_EQ(is_mounted("/media/boot"), 1);
    EXPECT_EQ(umount_bootfs(), 0);
    EXPECT_EQ(umount_bootfs(), -1);
    EXPECT_EQ(is_mounted("/media/boot"), 0);
}

TEST_F(UtilsTest, TimeFollowsTheTestClock) {
    bench_clock_set_virtual(true);
    uint32_t start = 0;
    time_ms_get(&start);
    sleep_ms(60000);
    EXPECT_EQ(time_ms_elapsed(start), 60000u);
    EXPECT_EQ(time_ms_wait_period(start, 61000), 1);  // sleeps the last second
    EXPECT_EQ(time_ms_elapsed(start), 61000u);
    EXPECT_EQ(time_ms_wait_period(start, 1000), 0);
    clock_t ticks = plat_times();
    bench_clock_advance_us(2000000);
    EXPECT_EQ(elapsed_ms_ticks(ticks), 2000u);
    timeval t0{};
    plat_wall_time(&t0);
    EXPECT_EQ(elapsed_ms_tv(&t0), 1);  // at least 1
    bench_clock_advance_us(1500000);
    EXPECT_EQ(elapsed_ms_tv(&t0), 1500);
    bench_clock_set_virtual(false);
}

TEST_F(UtilsTest, MillisecondDifferencesWrap) {
    // Differences are taken modulo 2^32, so a start just before the wrap still gives the interval.
    // The test clock stands still between the two readings (the real one may tick in between).
    bench_clock_set_virtual(true);
    uint32_t now = 0;
    time_ms_get(&now);
    EXPECT_EQ(time_ms_elapsed(now - 5u), 5u);
    bench_clock_set_virtual(false);
    EXPECT_EQ(ticks_to_ms(static_cast<clock_t>(10), static_cast<clock_t>(0)),
              10u * 1000u / static_cast<uint32_t>(plat_ticks_per_second()));
}

TEST_F(UtilsTest, UptimeCountsFromTheBoardStart) {
    long up = uptime_get();
    EXPECT_GE(up, 0);
    EXPECT_LT(up, 60);
}

TEST(UtilsRandom, RangeIsInclusive) {
    bool low = false, high = false;
    for (int i = 0; i < 200000; ++i) {
        EXPECT_EQ(rand_range(5, 5), 5);
        int r = rand_range(0, 250);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 250);
        low |= r == 0;
        high |= r == 250 || r == 249;
    }
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
}

TEST(UtilsDescriptors, ReadFullTimeout) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    char buf[8] = {};
    EXPECT_EQ(read_full_timeout(sv[0], buf, 0, 1000), 0);
    EXPECT_EQ(read_full_timeout(sv[0], buf, 4, 20000), 0);  // nothing arrives
    ASSERT_EQ(write(sv[1], "ab", 2), 2);
    ASSERT_EQ(write(sv[1], "cd", 2), 2);
    EXPECT_EQ(read_full_timeout(sv[0], buf, 4, 20000), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(fd_readable(sv[0]), 0);
    ASSERT_EQ(write(sv[1], "e", 1), 1);
    EXPECT_EQ(fd_wait_readable(sv[0], 2000000), 1);
    close(sv[1]);
    EXPECT_EQ(read_full_timeout(sv[0], buf, 4, 20000), -1);  // peer closed
    close(sv[0]);
}

TEST(UtilsDescriptors, SetBlocking) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(fd_set_blocking(p[0], 0), 0);
    EXPECT_TRUE(fcntl(p[0], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(fd_set_blocking(p[0], 1), 0);
    EXPECT_FALSE(fcntl(p[0], F_GETFL) & O_NONBLOCK);
    close(p[0]);
    close(p[1]);
}

TEST(UtilsStrings, Trim) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"  ab  ", "ab"}, {"    ", ""}, {"", ""}, {"a b\t\n", "a b"}, {"\tx", "x"}};
    for (const auto& c : cases) {
        std::string copy = c.in;
        EXPECT_STREQ(trim(copy.data()), c.out) << "'" << c.in << "'";
    }
}

TEST(UtilsStrings, Utf8Lengths) {
    struct {
        const char* text;
        int chars;
    } cases[] = {{"", 0}, {"abc", 3}, {"Ελληνικά", 8}, {"dBµV", 4}, {"日本", 2}, {"\xF0\x9F\x93\xA1x", 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(strlen_utf8_string(c.text), c.chars) << c.text;
        EXPECT_EQ(utf8_strlen(c.text, strlen(c.text)), c.chars) << c.text;
    }
    EXPECT_EQ(strlen("Ελληνικά"), 16u);
    EXPECT_EQ(utf8_strlen("Ελληνικά", 4), 2);  // stops at the byte length
    EXPECT_EQ(utf8_strlen("\xE6", 5), 1);      // a lead byte cut by the terminator
}

TEST(UtilsStrings, Utf8FitCutsBetweenCharacters) {
    struct {
        const char* text;
        size_t limit, fit;
    } cases[] = {
        {"abc", 5, 3},
        {"abc", 3, 3},
        {"abc", 2, 2},
        {"dBµV", 3, 2},  // µ is 2 bytes at 2..3
        {"dBµV", 4, 4},
        {"日本", 4, 3},
        {"日本", 2, 0},
        {"\xF0\x9F\x93\xA1x", 3, 0},
        {"\xF0\x9F\x93\xA1x", 4, 4},
        {"", 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8_fit(c.text, strlen(c.text), c.limit), c.fit) << c.text << " " << c.limit;
}

TEST(UtilsStrings, StripC2RemovesOnlyC1Controls) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\xC2\x86TVE\xC2\x87 1", "TVE 1"},  // DVB emphasis on/off
        {"25\xC2\xB0"
         "C",
         "25\xC2\xB0"
         "C"},                           // a degree sign stays
        {"dB\xC2\xB5V", "dB\xC2\xB5V"},  // so does µ
        {"end\xC2", "end\xC2"},          // a lone lead byte at the end is kept, not stepped over
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string copy = c.in;
        strip_c2_chars(copy.data());
        EXPECT_STREQ(copy.c_str(), c.out);
    }
}

TEST(UtilsStrings, ReplaceAll) {
    EXPECT_EQ(str_replace_all("a.b.c", ".", "::"), "a::b::c");
    EXPECT_EQ(str_replace_all("aaa", "a", "aa"), "aaaaaa");  // search resumes after each replacement
    EXPECT_EQ(str_replace_all("abc", "x", "y"), "abc");
    EXPECT_EQ(str_replace_all("abc", "", "y"), "abc");
}

TEST(UtilsStrings, Numbers) {
    struct {
        int value, digits;
    } cases[] = {{0, 1}, {-7, 1}, {9, 1}, {10, 2}, {999999, 6}, {1000000000, 10}, {2147483647, 10}};
    for (const auto& c : cases) EXPECT_EQ(num_digits(c.value), c.digits) << c.value;
    EXPECT_EQ(pow10i(0), 1u);
    EXPECT_EQ(pow10i(-3), 1u);
    EXPECT_EQ(pow10i(9), 1000000000u);
}

TEST(UtilsStrings, PadSpaces) {
    EXPECT_EQ(strlen(pad_spaces(300)), 255u);
    EXPECT_STREQ(pad_spaces(0), "");
    EXPECT_STREQ(pad_spaces(-4), "");
    EXPECT_STREQ(pad_spaces(3), "   ");
}

TEST(UtilsStrings, HexDumpAndMac) {
    testing::internal::CaptureStdout();
    hex_dump("ABCDEFGHIJKLMNOPQ", 17);
    hex_dump(nullptr, 4);
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xff};
    print_mac(mac);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\n  0000:  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP"
              "\n  0010:  51                                                Q\n"
              "00:1a:2b:3c:4d:ff");
}

TEST_F(UtilsTest, ShellRunResults) {
    EXPECT_EQ(shell_run("true"), 1);
    EXPECT_EQ(shell_run("false"), -1);
    std::filesystem::create_directories(real("/var/lib/bench/exit"));
    write_real(real("/var/lib/bench/exit/fix_vt"), "3");
    EXPECT_EQ(shell_run("fix_vt"), -3);  // a stub scripted to exit with 3
    EXPECT_EQ(shell_run("no-such-program-anywhere"), -1);
    EXPECT_EQ(shell_run("true | rm -rf x"), -1);  // needs a shell: refused
    EXPECT_EQ(shell_run("echo $(id)"), -1);
}

TEST_F(UtilsTest, ShellRunQuotingGlobsAndRedirections) {
    std::string dir = real("/tmp/g");
    std::filesystem::create_directories(dir);
    write_real(dir + "/one.jbc", "1");
    write_real(dir + "/two.jbc", "2");
    write_real(dir + "/name with blanks", "3");
    EXPECT_EQ(shell_run(("rm -f " + dir + "/*.jbc >/dev/null 2>&1").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/one.jbc"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/two.jbc"));
    EXPECT_EQ(shell_run(("rm -f \"" + dir + "/name with blanks\"").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/name with blanks"));
}

TEST_F(UtilsTest, ShellReadLine) {
    char buf[8] = "same";
    ASSERT_EQ(shell_read_line("echo hello-world", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "hello-w");  // size-1 bytes
    char line[32];
    ASSERT_EQ(shell_read_line("echo hi", line, sizeof line), 0);
    EXPECT_STREQ(line, "hi\n");  // newline kept
    char untouched[8] = "same";
    testing::internal::CaptureStdout();
    EXPECT_EQ(shell_read_line("true", untouched, sizeof untouched), -1);
    EXPECT_EQ(shell_read_line("no-such-program-anywhere", untouched, sizeof untouched), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_STREQ(untouched, "same");
    EXPECT_NE(out.find("Error ejecutando no-such-program-anywhere"), std::string::npos);
}

TEST_F(UtilsTest, Md5InProcessWhateverTheName) {
    char digest[33];
    // A name that a shell line would have run as a second command.
    std::string hostile = "/tmp/a; touch pwned";
    write_real(real(hostile), "abc");
    ASSERT_EQ(md5_of_file(hostile.c_str(), digest), 0);
    EXPECT_STREQ(digest, "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_FALSE(std::filesystem::exists(real("/tmp/pwned")));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
    ASSERT_EQ(md5_of_string("abc", digest), 0);
    EXPECT_STREQ(digest, "900150983cd24fb0d6963f7d28e17f72");
    ASSERT_EQ(md5_of_string("a  b", digest), 0);  // blanks hashed as given
    EXPECT_STREQ(digest, "b5cf57e329bd2a219a57cd31692c2d69");
    testing::internal::CaptureStdout();
    EXPECT_EQ(md5_of_file("/tmp/none", digest), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error ejecutando md5\n");
}

TEST_F(UtilsTest, ZipAdd) {
    write_real(real("/tmp/f1"), "one");
    std::string archive = real("/tmp/out.zip");
    EXPECT_EQ(zip_add(archive.c_str(), real("/tmp/f1").c_str()), 1);
    std::string listing;
    EXPECT_EQ(run_capture("unzip -l " + archive, &listing), 0);
    EXPECT_NE(listing.find("tmp/f1"), std::string::npos);
}

}  // namespace
