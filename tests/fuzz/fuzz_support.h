// fuzz_support: what the libFuzzer targets share: a private bench root under /tmp for the whole
// run, files put into it, and the check that stops a run when a reader breaks its own contract.
//
// The support's LLVMFuzzerInitialize runs fuzz_init(); a target that needs more defines its own, which
// calls fuzz_init first. Everything else runs on the fuzzer's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Makes a private bench root under /tmp (removed when the run ends), attaches it with the board's
// models and runs the test clock, so that sleeps cost nothing. With open_buses the three I2C buses
// of the board are opened for the code that talks to its chips.
void fuzz_init(bool open_buses = false);
// The real path of the root.
const std::string& fuzz_root();
// Keeps a copy of the root as it is now (once, after the target's own set-up) ...
void fuzz_root_keep();
// ... and makes the root anew from that copy, or else as fuzz_init made it (for inputs that changed
// its files).
void fuzz_root_renew();
// Notes the state of every file under the root (but the bench's logs) ...
void fuzz_root_mark();
// ... and tells whether a file has changed, come or gone since (a cheap walk of the tree).
bool fuzz_root_changed();
// Called once per input by targets that drive the board: empties the bench's logs now and then, so
// that a long run does not fill /tmp with them.
void fuzz_tick();
// Writes bytes into a device path under the root, replacing what was there.
void fuzz_write(const std::string& device_path, const uint8_t* data, size_t size);

// A connected stream socket (one end of a Unix socket pair, in process) from which the bytes can be
// read as a client sent them, its peer's sending ended: the descriptor, or -1. The caller closes it.
int fuzz_stream(const uint8_t* data, size_t size);

// Stops the run as a crash (the input is kept as the fuzzer's artifact) with a message.
[[noreturn]] void fuzz_fail(const char* file, int line, const char* what);
#define FUZZ_CHECK(condition)                                        \
    do {                                                             \
        if (!(condition)) fuzz_fail(__FILE__, __LINE__, #condition); \
    } while (0)

// The round trip of a record and its file form: write(record, bytes) gives the size written and
// read(new record, bytes, size) 1. What a record writes must read back into a record writing the
// same bytes.
template <typename Record, typename Write, typename Read>
void fuzz_round_trip(const Record& record, Write write, Read read) {
    std::vector<uint8_t> first, second;
    FUZZ_CHECK(write(record, first) == static_cast<int>(first.size()));
    auto again = std::make_unique<Record>();
    FUZZ_CHECK(read(again.get(), first.data(), first.size()) == 1);
    FUZZ_CHECK(write(*again, second) == static_cast<int>(second.size()) && second == first);
}
