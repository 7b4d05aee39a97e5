// QV7 itself on a fresh bench root: banner, data folders, mounts, thread names, the libraries the
// start leaves unloaded, and keys and shots through the bench tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "bench/control_client.h"
#include "bench/root_init.h"
#include "core/factory.h"
#include "tests/support/qv7_process.h"
#include "tests/support/screen_reader.h"

namespace {

class QV7StartTest : public QV7ProcessTest {
  protected:
    void start() { start_qv7(); }
    // Waits until every expected thread runs (an emulator's own threads count in the process too).
    std::set<std::string> thread_names(const std::set<std::string>& expected) {
        std::set<std::string> names;
        wait_until([&] {
            std::string out;
            run_capture("cat /proc/" + std::to_string(pid_) + "/task/*/comm", &out);
            names.clear();
            size_t from = 0;
            for (size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
                names.insert(out.substr(from, nl - from));
            return std::ranges::includes(names, expected);
        });
        return names;
    }
};

TEST_F(QV7StartTest, StartsWithTheBannerTheDataFoldersAndTheNamedThreads) {
    start();
    const std::set<std::string> expected = {"QV7",         "qv7_sound",       "qv7_keypad",
                                            "qv7_monitor", "qv7_monitor_udp", "qv7_spectrum",
                                            "qv7_const",   "qv7_events",      "qv7_mpeg"};
    std::set<std::string> names = thread_names(expected);
    for (const auto& name : expected) EXPECT_TRUE(names.count(name)) << name;

    const std::string out = read_text("/tmp/qv7.out");
    // The banner is the first thing on the console.
    EXPECT_EQ(out.rfind("\n-------------------------------------------------\n"
                        "          QV7ARIA version 1.31.00006\n"
                        "-------------------------------------------------\n",
                        0),
              0u)
        << out;
    // The bench root ships the battery's calibration curves.
    for (const char* missing :
         {"Fallo abrindo calibracion bateria por defecto", "Sin curva de calibracion de BAT"})
        EXPECT_EQ(out.find(missing), std::string::npos) << missing;
    for (const char* folder : {"/media/data/updates", "/media/data/logs"}) {
        struct stat st {};
        ASSERT_EQ(stat(real(folder).c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    const auto mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 2u);
    EXPECT_EQ(mounts[0], "mount /dev/mmcblk2p3 /media/data vfat rw 0");
    EXPECT_EQ(mounts[1], "remount /media/data ro 0");
}

// What writers ended by a kill left, the temporaries of whole-file writes and of the web state
// files, is gone once QV7 has started; names that are not such temporaries stay. The removal comes
// right after the data folders are made, before anything reads the configuration or the stores.
TEST_F(QV7StartTest, TheStartRemovesTheTemporariesThatAKillLeft) {
    const char* left[] = {"/etc/QV7/.config.1a2b3c4d",
                          "/usr/share/plans/user/.listado.0badf00d",
                          "/usr/share/profiles/user/.listado.12345678",
                          "/usr/share/scr/.listado.deadbeef",
                          "/var/lib/.QV7.ver.cafe0123",
                          "/media/data/logs/.ILOG_03-15-24_101500.log.00c0ffee",
                          "/media/data/logs/.ILOG_03-15-24_101500.xlsx.abcdef01",
                          "/tmp/data.tmp",
                          "/tmp/spectrum.bin.tmp"};
    const char* kept[] = {"/etc/QV7/.config.1a2b3c4", "/media/data/logs/notes.tmp", "/tmp/other.tmp",
                          "/var/lib/.other.cafe0123", "/usr/share/plans/user/listado.0badf00d"};
    auto plant = [&](const char* path) {
        std::filesystem::create_directories(std::filesystem::path(real(path)).parent_path());
        std::ofstream(real(path)) << "left by a kill";
    };
    for (const char* path : left) plant(path);
    for (const char* path : kept) plant(path);
    start();
    ASSERT_TRUE(wait_answering());
    for (const char* path : left) EXPECT_FALSE(std::filesystem::exists(real(path))) << path;
    for (const char* path : kept) EXPECT_TRUE(std::filesystem::exists(real(path))) << path;
    const auto mounts = bench_log_lines("mounts.log");
    ASSERT_GE(mounts.size(), 6u);
    // The data folders, then the root file system and the data partition writable for the removal.
    EXPECT_EQ(mounts[1], "remount /media/data ro 0");
    EXPECT_EQ(mounts[2], "remount / rw 0");
    EXPECT_EQ(mounts[3], "remount / ro 0");
    EXPECT_EQ(mounts[4], "remount /media/data rw 0");
    EXPECT_EQ(mounts[5], "remount /media/data ro 0");
}

// The libraries that only later work calls (video and sound decoding, digests and signatures,
// workbooks, transforms, transfers) are opened on their first call, not by the start.
TEST_F(QV7StartTest, TheStartLoadsNoLibraryThatOnlyLaterWorkCalls) {
    start();
    ASSERT_TRUE(wait_running(30));
    std::ifstream file("/proc/" + std::to_string(pid_) + "/maps");
    const std::string maps((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_NE(maps.find("libc.so"), std::string::npos);
    for (const char* library :
         {"libavformat.so", "libavcodec.so", "libavutil.so", "libswresample.so", "libswscale.so",
          "libcrypto.so", "libssl.so", "libxlsxwriter.so", "libfftw3f.so", "libcurl.so"})
        EXPECT_EQ(maps.find(library), std::string::npos) << library;
}

// A second QV7 in the same network finds the remote port taken: its console says so, with the
// system's own words for it, and the first goes on answering.
TEST_F(QV7StartTest, ASecondQV7InTheSameNetworkNamesWhyItHasNoRemotePort) {
    start();
    ASSERT_TRUE(wait_answering());
    char pattern[] = "/tmp/qv7-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string second_root = pattern;
    std::string error;
    ASSERT_EQ(bench_root_init(second_root, &error), 0) << error;
    const std::string out = second_root + "/tmp/qv7.out";
    const program_exec program(build_program("QV7"), {"QV7"});
    const pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        if (!freopen(out.c_str(), "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(100);
        setenv("QV7_ROOT", second_root.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        program.exec();
        _exit(127);
    }
    auto console = [&] {
        std::ifstream file(out);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(wait_until([&] {
        return console().find("Error inicializando monitor") != std::string::npos;
    })) << console();
    kill(second, SIGTERM);
    waitpid(second, nullptr, 0);
    EXPECT_NE(console().find("Error inicializando monitor: Address already in use\n"), std::string::npos)
        << console();
    EXPECT_TRUE(wait_answering()) << "the first QV7 still answers";
    std::filesystem::remove_all(second_root);
}

// One meter a root: a second QV7 on the root of a running one refuses to start, in one line that
// names the first by its process and says how to reach it, and touches nothing of it: the first
// still answers its remote port and the bench's control socket, as the same process. qv7-bench
// names it as the root's holder and makes no fresh root in its place.
TEST_F(QV7StartTest, ASecondQV7OnTheRootRefusesInOneLineAndTheFirstStaysReachable) {
    start();
    ASSERT_TRUE(wait_answering());
    const std::string first = std::to_string(pid_);
    std::string out;
    const int status = run_capture(
        "QV7_ROOT='" + root_ + "' SDL_VIDEODRIVER=dummy timeout 60 " + program_command("QV7") + " 2>&1",
        &out);
    EXPECT_EQ(status, 1) << out;
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_NE(out.find("in use by the QV7 of process " + first), std::string::npos) << out;
    EXPECT_NE(out.find("--join '" + root_ + "'"), std::string::npos) << out;
    EXPECT_TRUE(wait_answering()) << "the first QV7 no longer answers";
    std::string reply;
    EXPECT_EQ(bench_control_request(root_, "ping", &reply), 0) << reply;
    EXPECT_EQ(reply, "ok pid " + first);
    std::string holder;
    EXPECT_EQ(run_capture(program_command("qv7-bench") + " holder " + root_, &holder), 0);
    EXPECT_EQ(holder, first + "\n");
    EXPECT_EQ(run_capture(program_command("qv7-bench") + " init --fresh " + root_ + " 2>&1", &out), 1);
    EXPECT_NE(out.find("the QV7 of process " + first + " runs on"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(root_ + "/var/run/bench.sock"));
    EXPECT_TRUE(wait_answering()) << "the first QV7 no longer answers";
}

// A stale DISPLAY (no X server behind it) leaves QV7 headless, and its console says so; an empty
// folder as its root is refused with the hint to make a bench root there.
TEST_F(QV7StartTest, AStaleDisplayRunsHeadlessAndSaysSoAndAnEmptyRootHintsInit) {
    start_qv7(":9999");
    ASSERT_TRUE(wait_answering());
    EXPECT_TRUE(wait_until([&] {
        return read_text("/tmp/qv7.out")
                   .find("bench: no X server answers at DISPLAY=:9999: QV7 runs headless") !=
               std::string::npos;
    })) << read_text("/tmp/qv7.out");
    EXPECT_EQ(quit_qv7(), 0);
    char pattern[] = "/tmp/qv7-empty-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string out;
    EXPECT_EQ(run_capture("QV7_ROOT=" + std::string(pattern) + " SDL_VIDEODRIVER=dummy timeout 60 " +
                              program_command("QV7") + " 2>&1",
                          &out),
              1);
    EXPECT_NE(out.find("make one with 'qv7-bench init " + std::string(pattern) + "'"), std::string::npos)
        << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(std::filesystem::is_empty(pattern)) << "QV7 wrote into the empty folder";
    std::filesystem::remove_all(pattern);
}

// The mean row of the orange (246, 164, 0) pixels between rows from and to of a 400 x 240 picture
// in the home screen's list columns; -1 without any.
double orange_row(const std::string& rgb, int from, int to) {
    long rows = 0, count = 0;
    for (int y = from; y <= to; ++y)
        for (int x = 200; x < 380; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + (y * 400 + x) * 3;
            if (std::abs(p[0] - 246) < 24 && std::abs(p[1] - 164) < 24 && p[2] < 40) {
                rows += y;
                ++count;
            }
        }
    return count ? static_cast<double>(rows) / static_cast<double>(count) : -1;
}

// Keys pressed with the bench tool reach the meter as the key pad's do, and its shot is the screen
// the meter drew: on the home screen the highlighted entry is where the meter says its selection is,
// and it moves up one row with UP.
TEST_F(QV7StartTest, BenchToolKeysMoveTheMetersSelectionAndItsShotShowsIt) {
    set_flash_bytes(real("/dev/mtdblock3"), {kFactoryZoneOffset, kFactoryLangOffset}, 0);
    ASSERT_NO_FATAL_FAILURE(start_qv7_showing("Setup"));
    const std::string tool = program_command("qv7-bench");
    std::string out;
    EXPECT_EQ(run_capture(tool + " key " + root_ + " BACK", &out), 0);
    EXPECT_EQ(out, "ok 1 keys\n");
    ASSERT_TRUE(showing("HOME"));
    ASSERT_EQ(screen().item, 9);

    // The shot as a picture: 400 x 240, read back by ffmpeg.
    auto shot_rgb = [&] {
        const std::string shot = root_ + "/shot.png";
        std::string reply, rgb;
        EXPECT_EQ(run_capture(tool + " shot " + root_ + " " + shot, &reply), 0) << reply;
        EXPECT_EQ(
            run_capture("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + shot, &reply), 0);
        EXPECT_EQ(reply, "400,240\n");
        run_capture("ffmpeg -v error -i " + shot + " -f rawvideo -pix_fmt rgb24 -", &rgb);
        EXPECT_EQ(rgb.size(), 400u * 240 * 3);
        return rgb.size() == 400u * 240 * 3 ? rgb : std::string(400 * 240 * 3, '\0');
    };
    // Between the arrows above and below the list: the selected entry is the orange one.
    const double last = orange_row(shot_rgb(), 50, 210);
    ASSERT_GT(last, 0) << "no entry highlighted";

    EXPECT_EQ(run_capture(tool + " key " + root_ + " UP", &out), 0);
    ASSERT_TRUE(wait_until([&] { return screen().item == 8; }));
    double moved = -1;
    // The picture follows the selection on the next redraw.
    EXPECT_TRUE(wait_until([&] {
        moved = orange_row(shot_rgb(), 50, 210);
        return std::abs(last - moved - 21) < 2;
    })) << "highlight from row "
        << last << " to " << moved;

    // An unknown key name is refused and nothing reaches the meter.
    EXPECT_NE(run_capture(tool + " key " + root_ + " NOPE", &out, true), 0);
    EXPECT_EQ(screen().item, 8);
}

}  // namespace
