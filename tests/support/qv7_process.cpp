// Test fixture: QV7 as a child process on the test's bench root.
#include "tests/support/qv7_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/control_client.h"
#include "tests/support/frame_client.h"

namespace {

void reap(pid_t* pid) {
    if (*pid <= 0) return;
    kill(*pid, SIGKILL);
    waitpid(*pid, nullptr, 0);
    *pid = -1;
}

// The last lines of a text.
std::string last_lines(const std::string& text, size_t count) {
    size_t at = text.size();
    for (size_t n = 0; n <= count; ++n) {
        if (at == 0 || (at = text.rfind('\n', at - 1)) == std::string::npos) return text;
    }
    return text.substr(at + 1);
}

// The test's failed checks, each on a line of its own: repeated after the console so that the end of
// a long log still says what failed.
void print_failures() {
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    printf("Failed checks:\n");
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (!part.failed()) continue;
        const char* file = part.file_name() ? part.file_name() : "?";
        const char* slash = strrchr(file, '/');
        printf("  %s:%d: %s\n", slash ? slash + 1 : file, part.line_number(), part.summary());
    }
}

}  // namespace

void QV7ProcessTest::TearDown() {
    reap(&pid_);
    reap(&x_pid_);
    // A failed test shows what the meter said last: its root goes with the test.
    if (HasFailure()) {
        printf("QV7's console, last lines:\n%s\n", last_lines(read_text("/tmp/qv7.out"), 60).c_str());
        print_failures();
    }
    BenchRootTest::TearDown();
}

void QV7ProcessTest::start_qv7(const std::string& display) {
    const std::string out = real("/tmp/qv7.out");
    const program_exec program(build_program("QV7"), {"QV7"});
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        if (console_fd_ >= 0 ? dup2(console_fd_, STDOUT_FILENO) < 0 : !freopen(out.c_str(), "w", stdout))
            _exit(100);
        if (test_clock_) setenv("QV7_TEST_CLOCK", "skip", 1);
        if (display.empty()) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        } else {
            unsetenv("SDL_VIDEODRIVER");
            setenv("DISPLAY", display.c_str(), 1);
            // With a window the display library loads and unloads X and D-Bus client libraries whose
            // few blocks a sanitized build cannot trace to a module at the end; the headless runs
            // check the program's own leaks.
            const char* options = getenv("ASAN_OPTIONS");
            setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":detect_leaks=0").c_str(), 1);
        }
        program.exec();
        _exit(127);
    }
}

int QV7ProcessTest::wait_exit(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

namespace {

// True when the child has ended (it is left to be reaped by wait_exit).
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

void QV7ProcessTest::start_qv7_showing(const std::string& name) {
    start_qv7();
    std::string reply;
    ASSERT_TRUE(wait_until([&] { return bench_control_request(root_, "ping", &reply) == 0; }));
    ASSERT_TRUE(showing(name)) << screen().name;
}

void QV7ProcessTest::keys(const std::string& names) {
    std::string out;
    ASSERT_EQ(run_capture(program_command("qv7-bench") + " key " + root_ + " " + names, &out, true), 0)
        << out;
}

void QV7ProcessTest::open_home_item(int item, const std::string& name) {
    const int from = screen().item;
    ASSERT_GE(from, 0);
    std::string moves;
    for (int i = from; i < item; ++i) moves += " DOWN";
    for (int i = from; i > item; --i) moves += " UP";
    if (!moves.empty()) keys(moves.substr(1));
    ASSERT_TRUE(wait_until([&] { return screen().item == item; }));
    keys("OK");
    ASSERT_TRUE(showing(name)) << screen().name;
}

std::chrono::steady_clock::time_point QV7ProcessTest::meter_now() const {
    const auto now = std::chrono::steady_clock::now();
    std::string reply;
    unsigned long long skipped = 0;
    if (bench_control_request(root_, "clock", &reply) == 0)
        sscanf(reply.c_str(), "ok skipped %llu", &skipped);
    return now + std::chrono::microseconds(skipped);
}

shown_screen QV7ProcessTest::showing_in_meter_time(const std::function<bool(const shown_screen&)>& condition,
                                                   int ms) {
    const auto end = meter_now() + std::chrono::milliseconds(ms);
    shown_screen s;
    // Never longer than ms of real time either: the meter's clock runs at least as fast.
    wait_until([&] { return condition(s = screen()) || meter_now() >= end; }, ms);
    return s;
}

void QV7ProcessTest::meter_sleep(int ms) const {
    const auto end = meter_now() + std::chrono::milliseconds(ms);
    for (auto now = meter_now(); now < end; now = meter_now())
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(10)));
}

bool QV7ProcessTest::showing(const std::string& name) {
    return wait_until([&] { return screen().name == name; });
}

bool QV7ProcessTest::wait_answering() {
    bool up = false;
    wait_until([&] {
        if (pid_ <= 0 || ended(pid_)) return true;
        raw_client probe(1111);
        up = probe.connected() && probe.exchange(raw_client::kProbe, 1000) == frame(raw_client::kProbeReply);
        return up;
    });
    return up;
}

bool QV7ProcessTest::signal_qv7(int signal) {
    // pid_ is -1 once QV7 has been reaped: kill(-1, ...) would signal every process there is.
    return pid_ > 0 && kill(pid_, signal) == 0;
}

int QV7ProcessTest::quit_qv7() {
    raw_client client(1111);
    client.exchange({0x08});
    return wait_exit(kEventWaitMs / 1000);
}

bool QV7ProcessTest::wait_running(int seconds) {
    const std::string tasks = "cat /proc/" + std::to_string(pid_) + "/task/*/comm 2>/dev/null";
    for (int i = 0; i < seconds * 20; ++i) {
        std::string names;
        run_capture(tasks, &names);
        if (names.find("qv7_mpeg\n") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::string QV7ProcessTest::start_x_server() {
    int ready[2];
    if (pipe(ready) != 0) return "";
    x_pid_ = fork();
    if (x_pid_ < 0) return "";
    if (x_pid_ == 0) {
        close(ready[0]);
        if (!freopen((root_ + "/tmp/xvfb.out").c_str(), "w", stderr)) _exit(100);
        const std::string fd = std::to_string(ready[1]);
        // Each test's server listens in its own network only, so without lock files every one would
        // take display 0, and servers started together would write the same compiled keymap file
        // (named after the display) and fail; the test process's id is a number no other holds.
        const std::string number = ":" + std::to_string(getppid());
        execlp("Xvfb", "Xvfb", number.c_str(), "-displayfd", fd.c_str(), "-nolisten", "tcp", "-nolisten",
               "unix", "-nolock", "-screen", "0", "640x480x24", nullptr);
        _exit(127);
    }
    close(ready[1]);
    // Xvfb writes its display number once it takes connections.
    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    char c = 0;
    while (poll(&waiting, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    return number.empty() ? "" : ":" + number;
}

void QV7ProcessTest::kill_x_server() {
    reap(&x_pid_);
}
