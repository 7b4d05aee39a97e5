// Test fixture: QV7 itself, run as a child process on the test's bench root (SDL's dummy display),
// its console in ROOT/tmp/qv7.out. The child is killed when the fixture ends.
#pragma once

#include <sys/types.h>

#include "tests/support/bench_root.h"

class QV7ProcessTest : public BenchRootTest {
  protected:
    void TearDown() override;
    // Starts build/bin/QV7 on this root.
    void start_qv7();
    // The exit status of QV7 (128 + N for signal N) within the given time; -1 while it still runs.
    int wait_exit(int seconds);
    // Waits until QV7's remote service answers (its start has reached the worker threads); false
    // when QV7 ended first or the wait's bound passed.
    bool wait_answering();
    // Ends QV7 with a remote quit (CMD_QUIT); its exit status.
    int quit_qv7();

    pid_t pid_ = -1;
};
