// Test fixture: QV7 as a child process on the test's bench root.
#include "tests/support/qv7_process.h"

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
