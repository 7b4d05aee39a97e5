// The transport-stream side of the FPGA model: what the demodulator delivers, played into the pipe
// that the code reads behind /dev/gpmi-qv7f.
//
// The stream is the file of the carrier the demodulator model is locked on (nothing while it is not
// locked), or one a test or the bench fixes in its place. It runs as a live broadcast: paced at its
// own rate (from its PCRs, or the rate given), looped with its clocks, time stamps and continuity
// counters carried on across the loop, and running on while nobody listens (a lock found again
// picks it up where the broadcast is). Packets the reader does not take in time are dropped and
// counted, as in the device's buffer.
//
// The hardware PID filters: after a reset every packet passes. The first PID-filter control word
// (0x0A) switches the filter bank in; from then on only the PAT (PID 0), the SDT (0x11) and the PIDs
// that a filter holds (0x0B words; PID 0 frees a filter) pass, and null packets never do.
//
// All functions may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One stream file as the feeder plays it.
struct bench_ts_file {
    std::string path;
    std::vector<uint8_t> data;  // whole packets
    size_t packets = 0;
    uint64_t bits_per_second = 0;         // 0: not playable (no rate given and fewer than two PCRs)
    uint64_t loop_pcr = 0;                // the length of one loop in 27 MHz ticks (0 without PCRs)
    uint16_t payload_packets[8192] = {};  // per PID, the packets with a payload in one loop
};

// Loads a stream file: nullptr when it cannot be read.
std::shared_ptr<bench_ts_file> bench_ts_file_load(const std::string& path, uint64_t bits_per_second);
// Copies packet `index` of loop `round` into out: the clocks (PCR), time stamps (PTS, DTS) and
// continuity counters moved on by `round` loops.
void bench_ts_file_packet(const bench_ts_file& file, uint64_t round, size_t index, uint8_t* out);

class bench_ts_source {
  public:
    explicit bench_ts_source(int pipe_write);
    ~bench_ts_source();
    bench_ts_source(const bench_ts_source&) = delete;
    bench_ts_source& operator=(const bench_ts_source&) = delete;

    // Starts the feeder (a descriptor was opened); nothing when it runs.
    void run();
    // Stops it and waits for it.
    void halt();
    // Back to the power-on state: no fixed stream, filters out, counters cleared.
    void reset();

    // A stream in place of the scene's (a path; bits_per_second 0: its own rate). "" gives the
    // choice back to the scene.
    void set_stream(const std::string& path, uint64_t bits_per_second);
    // A command word of the PID filters (0x0A control, 0x0B filter); others are ignored.
    void command(uint32_t word);
    // The transport-stream output switch: kept for the tests to read; it gates nothing.
    void set_output(bool on);

    bool output_on();
    uint64_t packets_fed();
    uint64_t packets_dropped();
    // The file being fed now ("" when nothing is).
    std::string playing();
    // The PIDs the filters hold (empty while the filter bank is out).
    std::vector<int> filtered_pids();

  private:
    void feed_loop();
    std::string wanted_stream(uint64_t* bits_per_second);
    bool passes(int pid) const;
    void feed(const bench_ts_file& file, uint64_t from, uint64_t to);

    int pipe_write_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread feeder_;
    bool running_ = false, stop_ = false;
    bool output_on_ = false;
    std::string fixed_path_;
    uint64_t fixed_rate_ = 0;
    bool filtering_ = false;
    int filters_[16];
    uint64_t fed_ = 0, dropped_ = 0;
    std::string playing_;
};
