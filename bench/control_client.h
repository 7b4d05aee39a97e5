// Client side of the bench control channel (used by qv7-bench and the tests).
#pragma once

#include <sys/types.h>

#include <string>

// Where the "shot" request leaves the screen (a device path: ROOT/tmp/bench-shot.png).
constexpr const char* kBenchShotPath = "/tmp/bench-shot.png";

// How long a request waits for its reply: keys each wait until the program has handled the one
// before, however loaded the machine is.
constexpr int kBenchControlReplySeconds = 120;

// Sends one request line to the QV7 running on ROOT and stores its reply line (without the newline).
// 0 when the reply begins with "ok", 1 when it begins with "error", -1 when no program answers.
int bench_control_request(const std::string& root, const std::string& line, std::string* reply);

// The lock that a running QV7 holds on its bench root for its whole life (one meter a root),
// relative to the root.
constexpr const char* kBenchRootLock = "var/run/bench.lock";

// The process id of the QV7 that holds the bench root ROOT, or 0 when no meter runs on it. Never
// called by the holder itself: closing the lock file would let its lock go.
pid_t bench_root_holder(const std::string& root);
// Takes the lock of ROOT for this process, for the rest of its life and across its own restart
// (the descriptor is kept open through exec; the processes it starts do not inherit the lock): 0,
// the holder's process id when another process holds the root, -1 when the lock cannot be made.
pid_t bench_root_claim(const std::string& root);
