// Client side of the bench control channel (used by qv7-bench and the tests).
#pragma once

#include <string>

// Where the "shot" request leaves the screen (a device path: ROOT/tmp/bench-shot.png).
constexpr const char* kBenchShotPath = "/tmp/bench-shot.png";

// How long a request waits for its reply: keys each wait until the program has handled the one
// before, however loaded the machine is.
constexpr int kBenchControlReplySeconds = 120;

// Sends one request line to the QV7 running on ROOT and stores its reply line (without the newline).
// 0 when the reply begins with "ok", 1 when it begins with "error", -1 when no program answers.
int bench_control_request(const std::string& root, const std::string& line, std::string* reply);
