// FPGA model: the bench's /dev/gpmi-qv7f. Logs every command word in ROOT/var/log/bench/fpga.log
// (8 upper-case hex digits a line), reports the version and status bytes the bench sets, fills
// sample reads from the RF scene (bench/models/adc_source.h) or a test's source, and while a
// descriptor is open feeds the transport stream the demodulator delivers (bench/models/fpga_ts.h)
// into a real pipe, so that select and non-blocking reads behave as on the device.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/models/fpga_ts.h"
#include "bench/seam/bench.h"

class bench_fpga : public bench_device {
  public:
    // Fills count samples.
    using sample_source = std::function<void(int16_t* samples, size_t count)>;

    bench_fpga();
    ~bench_fpga() override;

    int open_fd(int flags) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    ssize_t read(int fd, void* buf, size_t count) override;
    void closed(int fd) override;
    void reset() override;

    // Properties the bench and the tests set.
    void set_version(uint8_t version);
    void set_status(uint8_t status);
    void set_sample_source(sample_source source);  // nullptr: the scene's samples again
    // The next `count` sample reads fail (EIO).
    void fail_sample_reads(int count);
    // A stream played (looped) in place of the locked carrier's, at bits_per_second (0: the rate
    // of its PCRs). "" gives the choice back to the demodulator.
    void set_stream(const std::string& path, uint64_t bits_per_second);

    // What the code did: the register words written since the reset, the latest kKeptWords at most
    // (a running meter writes words all the time: the record must not grow with it).
    static constexpr size_t kKeptWords = 4096;
    std::vector<uint32_t> words();
    // The value of the last word written with this command code since the reset (-1 when none).
    int last_value(uint8_t command);
    bool ts_output_on();
    uint64_t packets_fed();
    uint64_t packets_dropped();  // the reader did not keep up
    // The stream file being fed now ("" when none: unlocked, or no stream).
    std::string ts_playing();
    // The PIDs the hardware filters hold (empty while the filter bank is out).
    std::vector<int> ts_filtered_pids();
    int sample_reads();

  private:
    int get_samples(void* arg);

    std::mutex lock_;
    uint8_t version_ = 0x23;
    uint8_t status_ = 0;
    sample_source source_;
    int failing_reads_ = 0;
    int sample_reads_ = 0;
    std::vector<uint32_t> words_;  // the record, the oldest dropped past twice kKeptWords
    std::array<int, 256> last_values_ = empty_values();  // by command code
    static std::array<int, 256> empty_values();
    int pipe_read_ = -1, pipe_write_ = -1;
    int open_count_ = 0;
    std::unique_ptr<bench_ts_source> ts_;
};

// The model behind /dev/gpmi-qv7f of the attached root.
std::shared_ptr<bench_fpga> bench_fpga_get();
