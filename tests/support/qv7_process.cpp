// Test fixture: QV7 as a child process on the test's bench root.
#include "tests/support/qv7_process.h"

#include "tests/support/frame_client.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

void QV7ProcessTest::TearDown() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BenchRootTest::TearDown();
}

void QV7ProcessTest::start_qv7() {
    const std::string out = real("/tmp/qv7.out");
    const std::string program = build_program("QV7");
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
        if (!freopen(out.c_str(), "w", stdout)) _exit(100);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        execl(program.c_str(), "QV7", nullptr);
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

int QV7ProcessTest::quit_qv7() {
    raw_client client(1111);
    client.exchange({0x08});
    return wait_exit(kEventWaitMs / 1000);
}
