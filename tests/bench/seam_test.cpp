// The bench side of the platform seam: paths, read-only mounts, commands, stubs, device models.
#include <fcntl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/seam/bench.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

class SeamTest : public BenchRootTest {};

TEST_F(SeamTest, DevicePathsMapUnderTheRoot) {
    struct {
        const char* device;
        std::string real;
    } cases[] = {
        {"/etc/QV7/config", "/etc/QV7/config"},
        {"/media/data/../../etc/passwd", "/etc/passwd"},  // ".." stops at the device's "/"
        {"/../../../etc/shadow", "/etc/shadow"},
        {"//tmp/./x", "/tmp/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat_path(c.device), root_ + c.real) << c.device;
    EXPECT_EQ(plat_path("relative/name"), "relative/name");
}

TEST_F(SeamTest, CommandNamingAPathOutsideTheRootIsRefused) {
    EXPECT_EQ(plat_run({"cat", "/etc/passwd"}), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(plat_run({"cp", plat_path("/tmp/a"), "/tmp/escape"}), -1);
    EXPECT_EQ(plat_run({"dd", "if=/etc/passwd", "of=" + plat_path("/tmp/x")}), -1);
    EXPECT_EQ(plat_run({"/bin/sh", "-c", "id"}), -1);  // a host program by path
    EXPECT_EQ(plat_run({"rm", plat_path("/tmp") + "/../../x"}), -1);
    auto log = bench_log_lines("commands.log");
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "refused outside-root /etc/passwd : cat /etc/passwd");
    for (const auto& line : log) EXPECT_EQ(line.rfind("refused ", 0), 0u) << line;
}

TEST_F(SeamTest, HostToolsWorkOnPathsUnderTheRoot) {
    std::ofstream(real("/tmp/a")) << "data";
    EXPECT_EQ(plat_run({"cp", plat_path("/tmp/a"), plat_path("/tmp/b")}), 0);
    EXPECT_EQ(read_text("/tmp/b"), "data");
    std::string out;
    EXPECT_EQ(plat_run({"cat", plat_path("/tmp/b")}, &out), 0);
    EXPECT_EQ(out, "data");
    EXPECT_EQ(bench_log_lines("commands.log").back(), "run 0 : cat /tmp/b");
}

TEST_F(SeamTest, DeviceProgramsAreStubsWithScriptedStatus) {
    EXPECT_EQ(plat_run({plat_path("/usr/bin/fsck.fat"), "-a", plat_path("/dev/mmcblk2p3")}), 0);
    EXPECT_EQ(plat_run({"modprobe", "g_mass_storage", "file=" + plat_path("/dev/mmcblk2p3"), "removable=y"}),
              0);
    std::ofstream(real("/var/lib/bench/exit/chpasswd")) << "4";
    EXPECT_EQ(plat_run({"chpasswd"}), 4);
    EXPECT_EQ(bench_log_lines("stubs.log"),
              (std::vector<std::string>{
                  "fsck.fat -a " + root_ + "/dev/mmcblk2p3",
                  "modprobe g_mass_storage file=" + root_ + "/dev/mmcblk2p3 removable=y", "chpasswd "}));
    auto log = bench_log_lines("commands.log");
    EXPECT_EQ(log[0], "run 0 : /usr/bin/fsck.fat -a /dev/mmcblk2p3");
    EXPECT_EQ(log[2], "run 4 : chpasswd");
}

TEST_F(SeamTest, MountTableRejectsWhatTheKernelWould) {
    EXPECT_EQ(plat_mount("/dev/x", "/media/data", "vfat", 32, ""), -1);  // remount of what is not mounted
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(plat_mount("/dev/x", "/media/data", "vfat", 0, ""), 0);
    EXPECT_EQ(plat_mount("/dev/x", "/media/data", "vfat", 0, ""), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(plat_mount("/dev/x", "/no/such/dir", "vfat", 0, ""), -1);
    EXPECT_EQ(bench_log_lines("mounts.log"),
              (std::vector<std::string>{"remount /media/data rw EINVAL", "mount /dev/x /media/data vfat rw 0",
                                        "mount /dev/x /media/data vfat rw EBUSY",
                                        "mount /dev/x /no/such/dir vfat rw ENOENT"}));
}

TEST_F(SeamTest, ReadOnlyCheckCoversEveryWriter) {
    EXPECT_EQ(plat_mkdir("/etc/new", 0755), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(plat_fopen("/etc/x", "w"), nullptr);
    EXPECT_EQ(plat_unlink("/dev/../etc/QV7"), -1);
    EXPECT_EQ(plat_open("/etc/QV7/config", O_WRONLY | O_CREAT, 0600), -1);
    int fd = plat_open("/tmp/ok", O_WRONLY | O_CREAT, 0600);  // tmpfs stays writable
    EXPECT_GE(fd, 0);
    plat_close(fd);
    FILE* f = plat_fopen("/proc/mounts", "r");  // reading is always fine
    ASSERT_NE(f, nullptr);
    fclose(f);
}

// A tiny model: answers reads with a counter and records writes.
class counter_device : public bench_device {
  public:
    ssize_t read(int, void* buf, size_t count) override {
        memset(buf, ++reads, count);
        return static_cast<ssize_t>(count);
    }
    ssize_t write(int, const void*, size_t count) override {
        written += count;
        return static_cast<ssize_t>(count);
    }
    int ioctl(int, unsigned long request, void* arg) override {
        *static_cast<unsigned long*>(arg) = request + 1;
        return 0;
    }
    int reads = 0;
    size_t written = 0;
};

TEST_F(SeamTest, DeviceFilesReachTheirModel) {
    auto model = std::make_shared<counter_device>();
    bench_device_register("/dev/test0", model);
    int fd = plat_open("/dev/test0", O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char b[3];
    EXPECT_EQ(plat_read(fd, b, 3), 3);
    EXPECT_EQ(b[2], 1);
    EXPECT_EQ(plat_write(fd, "abcd", 4), 4);
    unsigned long arg = 0;
    EXPECT_EQ(plat_ioctl(fd, 41, &arg), 0);
    EXPECT_EQ(arg, 42u);
    EXPECT_EQ(model->written, 4u);
    EXPECT_EQ(plat_close(fd), 0);
    EXPECT_EQ(bench_device_get<counter_device>("/dev/test0"), model);
    bench_device_unregister("/dev/test0");
    EXPECT_EQ(plat_open("/dev/test0", O_RDONLY), -1);  // no model, no file
}

TEST_F(SeamTest, WallClockIsTheProgramsOwn) {
    timeval host{}, set{1000000000, 0}, now{};
    gettimeofday(&host, nullptr);
    ASSERT_EQ(plat_set_wall_time(&set), 0);
    plat_wall_time(&now);
    EXPECT_NEAR(static_cast<double>(now.tv_sec), 1e9, 2);
    timeval after{};
    gettimeofday(&after, nullptr);
    EXPECT_GE(after.tv_sec, host.tv_sec);  // the host clock is untouched
    timeval back{host.tv_sec, host.tv_usec};
    plat_set_wall_time(&back);
}

// A time the clock cannot hold is refused as settimeofday refuses it, and the clock stays (CMD_SETTIME
// near the 64-bit limit overflowed the clock's offset).
TEST_F(SeamTest, WallClockRefusesTimesItCannotHold) {
    const timeval cases[] = {{INT64_MAX, 0}, {INT64_MAX / 1000000 + 1, 0}, {-1, 0}, {1000000000, 1000000}};
    for (const timeval& wanted : cases) {
        timeval before{}, after{};
        plat_wall_time(&before);
        errno = 0;
        EXPECT_EQ(plat_set_wall_time(&wanted), -1) << wanted.tv_sec;
        EXPECT_EQ(errno, EINVAL) << wanted.tv_sec;
        plat_wall_time(&after);
        EXPECT_NEAR(static_cast<double>(after.tv_sec), static_cast<double>(before.tv_sec), 2)
            << wanted.tv_sec;
    }
    // The year 2200 still goes (Linux takes times up to about 2232).
    timeval host{}, far{7258118400, 0}, now{};
    gettimeofday(&host, nullptr);
    ASSERT_EQ(plat_set_wall_time(&far), 0);
    plat_wall_time(&now);
    EXPECT_NEAR(static_cast<double>(now.tv_sec), 7258118400.0, 2);
    plat_set_wall_time(&host);
}

// The logs stay bounded: past its cap a log is renamed NAME.1, replacing the one before, and begun
// anew; a log that a test removed or emptied goes on in the new file; a second process that writes
// the same log keeps to the same bound and tears no line.
TEST_F(SeamTest, LogsRotatePastTheirCapAndFollowTheFileAsRenamedOrRemoved) {
    constexpr off_t kCap = 4096;
    bench_log_set_cap(kCap);
    const std::string log = real("/var/log/bench/test.log");
    auto size_of = [](const std::string& path) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        return ec ? 0 : static_cast<off_t>(size);
    };
    auto line = [](int writer, int n) {
        char text[64];
        snprintf(text, sizeof text, "writer %d line %05d of the bench's test log", writer, n);
        return std::string(text);
    };
    for (int n = 0; n < 1000; ++n) bench_log("test.log", line(0, n));
    EXPECT_LE(size_of(log), kCap);
    EXPECT_LE(size_of(log + ".1"), kCap);
    auto newest = bench_log_lines("test.log");
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(newest.back(), line(0, 999));
    EXPECT_EQ(bench_log_lines("test.log.1").back(), line(0, 999 - static_cast<int>(newest.size())));

    ::unlink(log.c_str());
    bench_log("test.log", "after the removal");
    EXPECT_EQ(bench_log_lines("test.log"), std::vector<std::string>{"after the removal"});
    std::ofstream(log, std::ios::trunc);
    bench_log("test.log", "after emptying");
    EXPECT_EQ(bench_log_lines("test.log"), std::vector<std::string>{"after emptying"});

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int n = 0; n < 2000; ++n) bench_log("test.log", line(1, n));
        _exit(0);
    }
    for (int n = 0; n < 2000; ++n) bench_log("test.log", line(0, n));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_LE(size_of(log), kCap + 64);
    EXPECT_LE(size_of(log + ".1"), kCap + 64);
    for (const char* name : {"test.log", "test.log.1"})
        for (const auto& l : bench_log_lines(name))
            EXPECT_TRUE(l.size() == line(0, 0).size() || l == "after emptying") << l;
    bench_log_set_cap(0);
}

TEST(SeamStart, ProgramsRefuseToStartWithoutARoot) {
    std::string out;
    EXPECT_EQ(run_capture("env -u QV7_ROOT " + program_command("QV7"), &out, true), 1);
    EXPECT_NE(out.find("QV7_ROOT is not set"), std::string::npos) << out;
    EXPECT_EQ(run_capture("env QV7_ROOT=/nonexistent/root " + program_command("QV7"), &out, true), 1);
    EXPECT_NE(out.find("is not a bench root"), std::string::npos) << out;
}

}  // namespace
