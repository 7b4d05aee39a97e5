// FPGA model: the bench's /dev/gpmi-qv7f. Logs every command word in ROOT/var/log/bench/fpga.log
// (8 upper-case hex digits a line), reports the version and status bytes the bench sets, fills
// sample reads from the RF scene (bench/models/adc_source.h) or a test's source, and while the
// transport-stream output is on feeds whole 188-byte packets of a stream file into a real pipe at
// the stream's rate, so that select and non-blocking reads behave as on the device.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    void reset() override;

    // Properties the bench and the tests set.
    void set_version(uint8_t version);
    void set_status(uint8_t status);
    void set_sample_source(sample_source source);  // nullptr: the scene's samples again
    // The next `count` sample reads fail (EIO).
    void fail_sample_reads(int count);
    // The stream the transport-stream output plays (looped), at bits_per_second. "" for none.
    void set_stream(const std::string& path, uint64_t bits_per_second);

    // What the code did.
    std::vector<uint32_t> words();
    bool ts_output_on();
    uint64_t packets_fed();
    uint64_t packets_dropped();  // the reader did not keep up
    int sample_reads();

  private:
    void start_feeder();
    void stop_feeder();
    void feed_loop();
    int get_samples(void* arg);

    std::mutex lock_;
    std::condition_variable wake_;
    uint8_t version_ = 0x23;
    uint8_t status_ = 0;
    sample_source source_;
    int failing_reads_ = 0;
    int sample_reads_ = 0;
    std::vector<uint32_t> words_;
    std::string stream_path_;
    uint64_t stream_rate_ = 0;
    bool ts_on_ = false;
    bool stop_ = false;
    uint64_t fed_ = 0, dropped_ = 0;
    int pipe_read_ = -1, pipe_write_ = -1;
    std::thread feeder_;
};

// The model behind /dev/gpmi-qv7f of the attached root.
std::shared_ptr<bench_fpga> bench_fpga_get();
