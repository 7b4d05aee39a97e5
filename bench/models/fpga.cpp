// FPGA model: command-word log, version and status bytes, sample reads; the transport stream is
// fed by its own part (fpga_ts.cpp).
#include "bench/models/fpga.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "bench/models/adc_source.h"
#include "bench/models/lnb.h"
#include "platform/fpga_device.h"
#include "platform/platform.h"

namespace {

constexpr const char* DEVICE_PATH = "/dev/gpmi-qv7f";
constexpr size_t PACKET = FPGA_TS_PACKET;

}  // namespace

bench_fpga::bench_fpga() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        pipe_read_ = fds[0];
        pipe_write_ = fds[1];
        // The device drops what the reader does not take in time rather than stall the stream.
        fcntl(pipe_write_, F_SETFL, fcntl(pipe_write_, F_GETFL) | O_NONBLOCK);
    }
    ts_ = std::make_unique<bench_ts_source>(pipe_write_);
}

bench_fpga::~bench_fpga() {
    ts_.reset();
    if (pipe_read_ >= 0) ::close(pipe_read_);
    if (pipe_write_ >= 0) ::close(pipe_write_);
}

int bench_fpga::open_fd(int flags) {
    int fd = fcntl(pipe_read_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (flags & O_NONBLOCK) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard guard(lock_);
        ++open_count_;
    }
    ts_->run();
    return fd;
}

void bench_fpga::closed(int) {
    bool last;
    {
        std::lock_guard guard(lock_);
        last = --open_count_ <= 0;
        if (last) open_count_ = 0;
    }
    if (last) ts_->halt();
}

int bench_fpga::get_samples(void* arg) {
    auto* request = static_cast<fpga_samples_request*>(arg);
    if (!request || (request->length & 1) || (request->length && !request->buffer)) {
        errno = EINVAL;
        return -1;
    }
    const size_t count = request->length / 2;
    {
        std::lock_guard guard(lock_);
        ++sample_reads_;
        if (failing_reads_ > 0) {
            --failing_reads_;
            errno = EIO;
            return -1;
        }
        if (source_) {
            source_(request->buffer, count);
            return 0;
        }
    }
    // The samples of the RF scene, made outside the model's lock: the source reads the tuner and
    // demodulator models.
    adc_source_fill(request->buffer, count);
    return 0;
}

int bench_fpga::ioctl(int, unsigned long request, void* arg) {
    switch (request) {
        case FPGA_IOC_WRITE_REG: {
            const uint32_t word = *static_cast<uint32_t*>(arg);
            char line[16];
            snprintf(line, sizeof line, "%08X", word);
            {
                std::lock_guard guard(lock_);
                if (words_.size() >= 2 * kKeptWords)
                    words_.erase(words_.begin(), words_.end() - static_cast<long>(kKeptWords) + 1);
                words_.push_back(word);
                last_values_[word >> 24] = static_cast<int>(word & 0xFFFFFF);
            }
            adc_source_command(word);
            ts_->command(word);
            if ((word >> 24) == FPGA_CMD_LNB_OUTPUT || (word >> 24) == FPGA_CMD_LNB_ENABLE)
                bench_lnb_publish();
            bench_log("fpga.log", line);
            return 0;
        }
        case FPGA_IOC_VERSION:
        case FPGA_IOC_STATUS: {
            std::lock_guard guard(lock_);
            *static_cast<uint8_t*>(arg) = request == FPGA_IOC_VERSION ? version_ : status_;
            return 0;
        }
        case FPGA_IOC_GET_SAMPLES:
            return get_samples(arg);
        case FPGA_IOC_TS_ON:
        case FPGA_IOC_TS_OFF:
            ts_->set_output(request == FPGA_IOC_TS_ON);
            return 0;
        default:
            errno = ENOTTY;
            return -1;
    }
}

ssize_t bench_fpga::read(int fd, void* buf, size_t count) {
    // The device hands out whole packets only.
    const size_t whole = count / PACKET * PACKET;
    if (whole == 0) {
        errno = EINVAL;
        return -1;
    }
    return ::read(fd, buf, whole);
}

void bench_fpga::reset() {
    ts_->reset();
    std::lock_guard guard(lock_);
    words_.clear();
    last_values_ = empty_values();
    failing_reads_ = 0;
    sample_reads_ = 0;
    adc_source_reset();
}

void bench_fpga::set_version(uint8_t version) {
    std::lock_guard guard(lock_);
    version_ = version;
}

void bench_fpga::set_status(uint8_t status) {
    std::lock_guard guard(lock_);
    status_ = status;
}

void bench_fpga::set_sample_source(sample_source source) {
    std::lock_guard guard(lock_);
    source_ = std::move(source);
}

void bench_fpga::fail_sample_reads(int count) {
    std::lock_guard guard(lock_);
    failing_reads_ = count;
}

void bench_fpga::set_stream(const std::string& path, uint64_t bits_per_second) {
    ts_->set_stream(path, bits_per_second);
}

std::vector<uint32_t> bench_fpga::words() {
    std::lock_guard guard(lock_);
    const size_t kept = std::min(words_.size(), kKeptWords);
    return {words_.end() - static_cast<long>(kept), words_.end()};
}

int bench_fpga::last_value(uint8_t command) {
    std::lock_guard guard(lock_);
    return last_values_[command];
}

std::array<int, 256> bench_fpga::empty_values() {
    std::array<int, 256> values;
    values.fill(-1);
    return values;
}

bool bench_fpga::ts_output_on() {
    return ts_->output_on();
}

uint64_t bench_fpga::packets_fed() {
    return ts_->packets_fed();
}

uint64_t bench_fpga::packets_dropped() {
    return ts_->packets_dropped();
}

std::string bench_fpga::ts_playing() {
    return ts_->playing();
}

std::vector<int> bench_fpga::ts_filtered_pids() {
    return ts_->filtered_pids();
}

int bench_fpga::sample_reads() {
    std::lock_guard guard(lock_);
    return sample_reads_;
}

std::shared_ptr<bench_fpga> bench_fpga_get() {
    return bench_device_get<bench_fpga>(DEVICE_PATH);
}

BENCH_BOARD_PART(fpga) {
    bench_device_register(DEVICE_PATH, std::make_shared<bench_fpga>());
}

// "fpga_stream DEVICE_PATH BITS_PER_SECOND": a stream file under the root played in place of the
// locked carrier's (rate 0: its own); "none" gives the choice back to the demodulator.
BENCH_CONTROL(fpga_stream) {
    auto fpga = bench_fpga_get();
    uint64_t rate = 0;
    if (!fpga || args.size() != 2 || sscanf(args[1].c_str(), "%" SCNu64, &rate) != 1 ||
        (args[0] != "none" && (args[0].empty() || args[0][0] != '/'))) {
        *reply = "usage: fpga_stream DEVICE_PATH|none BITS_PER_SECOND";
        return 1;
    }
    fpga->set_stream(args[0] == "none" ? "" : plat_path(args[0]), rate);
    return 0;
}

// "fpga_status BYTE": the status byte (decimal or 0x hexadecimal).
BENCH_CONTROL(fpga_status) {
    auto fpga = bench_fpga_get();
    unsigned long status = 0;
    char* end = nullptr;
    if (fpga && args.size() == 1) status = strtoul(args[0].c_str(), &end, 0);
    if (!fpga || !end || *end || status > 0xFF) {
        *reply = "usage: fpga_status BYTE";
        return 1;
    }
    fpga->set_status(static_cast<uint8_t>(status));
    return 0;
}
