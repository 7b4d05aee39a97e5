// The FPGA model's transport-stream feeder: the locked carrier's stream, looped live, paced, filtered.
#include "bench/models/fpga_ts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "bench/models/si2183.h"
#include "bench/seam/bench.h"

namespace {

constexpr size_t PACKET = 188;
constexpr size_t PACKETS_PER_WRITE = 21;  // 3948 bytes: one atomic pipe write of whole packets
constexpr auto FEED_PERIOD = std::chrono::milliseconds(5);
constexpr auto LOCK_PERIOD = std::chrono::milliseconds(50);
constexpr int PIPE_BYTES = 1 << 20;  // about a second of a busy multiplex
constexpr int PID_PAT = 0x0000, PID_SDT = 0x0011, PID_NULL = 0x1FFF;
constexpr uint64_t PCR_WRAP = (1ull << 33) * 300;
constexpr uint64_t PTS_WRAP = 1ull << 33;

int pid_of(const uint8_t* p) {
    return (p[1] & 0x1F) << 8 | p[2];
}

// Offset of the payload in a packet, or PACKET when it has none.
size_t payload_offset(const uint8_t* p) {
    const int afc = p[3] >> 4 & 3;
    if (!(afc & 1)) return PACKET;
    const size_t at = afc == 3 ? 5u + p[4] : 4u;
    return at < PACKET ? at : PACKET;
}

bool has_pcr(const uint8_t* p) {
    return (p[3] & 0x20) && p[4] > 0 && (p[5] & 0x10);
}

uint64_t read_pcr(const uint8_t* p) {
    const uint8_t* b = p + 6;
    const uint64_t base = static_cast<uint64_t>(b[0]) << 25 | static_cast<uint64_t>(b[1]) << 17 |
                          static_cast<uint64_t>(b[2]) << 9 | static_cast<uint64_t>(b[3]) << 1 | b[4] >> 7;
    return base * 300 + ((b[4] & 1u) << 8 | b[5]);
}

void write_pcr(uint8_t* p, uint64_t pcr) {
    const uint64_t base = pcr / 300 % PTS_WRAP, ext = pcr % 300;
    uint8_t* b = p + 6;
    b[0] = static_cast<uint8_t>(base >> 25);
    b[1] = static_cast<uint8_t>(base >> 17);
    b[2] = static_cast<uint8_t>(base >> 9);
    b[3] = static_cast<uint8_t>(base >> 1);
    b[4] = static_cast<uint8_t>((base & 1) << 7 | 0x7E | ext >> 8);
    b[5] = static_cast<uint8_t>(ext);
}

// A PES time stamp of 5 bytes (its marker bits kept), moved on by ticks.
void move_time_stamp(uint8_t* t, uint64_t ticks) {
    uint64_t v = static_cast<uint64_t>(t[0] >> 1 & 7) << 30 | static_cast<uint64_t>(t[1]) << 22 |
                 static_cast<uint64_t>(t[2] >> 1) << 15 | static_cast<uint64_t>(t[3]) << 7 | t[4] >> 1;
    v = (v + ticks) % PTS_WRAP;
    t[0] = static_cast<uint8_t>((t[0] & 0xF1) | (v >> 29 & 0x0E));
    t[1] = static_cast<uint8_t>(v >> 22);
    t[2] = static_cast<uint8_t>((v >> 14 & 0xFE) | 1);
    t[3] = static_cast<uint8_t>(v >> 7);
    t[4] = static_cast<uint8_t>((v << 1 & 0xFE) | 1);
}

// The PTS and DTS of a PES header that starts in this packet, moved on by ticks.
void move_pes_times(uint8_t* p, size_t at, uint64_t ticks) {
    if (!(p[1] & 0x40) || at + 19 > PACKET) return;
    const uint8_t* h = p + at;
    const int stream_id = h[3];
    const bool pes = h[0] == 0 && h[1] == 0 && h[2] == 1 &&
                     (stream_id == 0xBD || (stream_id >= 0xC0 && stream_id <= 0xEF));
    if (!pes || (h[6] & 0xC0) != 0x80) return;
    const int flags = h[7] >> 6;
    if (flags & 2) move_time_stamp(p + at + 9, ticks);
    if (flags == 3) move_time_stamp(p + at + 14, ticks);
}

}  // namespace

// ---- stream files ------------------------------------------------------------------------------

std::shared_ptr<bench_ts_file> bench_ts_file_load(const std::string& path, uint64_t bits_per_second) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    auto file = std::make_shared<bench_ts_file>();
    file->path = path;
    file->data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    file->packets = file->data.size() / PACKET;
    file->data.resize(file->packets * PACKET);
    // The clock of the first PID that carries one: its first and last value give rate and loop.
    int pcr_pid = -1;
    size_t first_at = 0, last_at = 0;
    uint64_t first_pcr = 0, last_pcr = 0;
    for (size_t i = 0; i < file->packets; ++i) {
        const uint8_t* p = &file->data[i * PACKET];
        if (p[0] != 0x47) continue;
        if (payload_offset(p) < PACKET) ++file->payload_packets[pid_of(p)];
        if (!has_pcr(p) || (pcr_pid != -1 && pid_of(p) != pcr_pid)) continue;
        if (pcr_pid == -1) {
            pcr_pid = pid_of(p);
            first_at = i;
            first_pcr = read_pcr(p);
        }
        last_at = i;
        last_pcr = read_pcr(p);
    }
    if (last_at > first_at && last_pcr > first_pcr) {
        const double ticks_per_packet =
            static_cast<double>(last_pcr - first_pcr) / static_cast<double>(last_at - first_at);
        // One loop moves the time stamps on by whole 90 kHz ticks: round it to one.
        const double loop = ticks_per_packet * static_cast<double>(file->packets);
        file->loop_pcr = static_cast<uint64_t>(loop / 300 + 0.5) * 300;
        if (!bits_per_second)
            bits_per_second = static_cast<uint64_t>(PACKET * 8 * 27e6 / ticks_per_packet + 0.5);
    }
    file->bits_per_second = file->packets ? bits_per_second : 0;
    return file;
}

void bench_ts_file_packet(const bench_ts_file& file, uint64_t round, size_t index, uint8_t* out) {
    const uint8_t* p = &file.data[index * PACKET];
    std::copy(p, p + PACKET, out);
    if (round == 0 || out[0] != 0x47) return;
    const int pid = pid_of(out);
    const uint64_t cc_shift = round * file.payload_packets[pid];
    out[3] = static_cast<uint8_t>((out[3] & 0xF0) | ((out[3] + cc_shift) & 0x0F));
    if (!file.loop_pcr) return;
    if (has_pcr(out)) write_pcr(out, (read_pcr(out) + round % PCR_WRAP * file.loop_pcr) % PCR_WRAP);
    const size_t at = payload_offset(out);
    if (at < PACKET) move_pes_times(out, at, round % PTS_WRAP * (file.loop_pcr / 300) % PTS_WRAP);
}

// ---- the feeder ----------------------------------------------------------------------------------

bench_ts_source::bench_ts_source(int pipe_write) : pipe_write_(pipe_write) {
    std::fill(std::begin(filters_), std::end(filters_), 0);
    if (pipe_write_ >= 0) fcntl(pipe_write_, F_SETPIPE_SZ, PIPE_BYTES);  // a smaller pipe serves too
}

bench_ts_source::~bench_ts_source() {
    halt();
}

void bench_ts_source::run() {
    std::lock_guard guard(lock_);
    if (running_) return;
    running_ = true;
    stop_ = false;
    feeder_ = std::thread(&bench_ts_source::feed_loop, this);
}

void bench_ts_source::halt() {
    std::thread feeder;
    {
        std::lock_guard guard(lock_);
        if (!running_) return;
        running_ = false;
        stop_ = true;
        feeder = std::move(feeder_);
    }
    wake_.notify_all();
    if (feeder.joinable()) feeder.join();
}

void bench_ts_source::reset() {
    std::lock_guard guard(lock_);
    fixed_path_.clear();
    fixed_rate_ = 0;
    filtering_ = false;
    std::fill(std::begin(filters_), std::end(filters_), 0);
    fed_ = dropped_ = 0;
    output_on_ = false;
}

void bench_ts_source::set_stream(const std::string& path, uint64_t bits_per_second) {
    std::lock_guard guard(lock_);
    fixed_path_ = path;
    fixed_rate_ = bits_per_second;
}

void bench_ts_source::command(uint32_t word) {
    const uint32_t code = word >> 24;
    std::lock_guard guard(lock_);
    if (code == 0x0A) {
        filtering_ = true;
        std::fill(std::begin(filters_), std::end(filters_), 0);
    } else if (code == 0x0B) {
        filters_[word >> 16 & 0xF] = static_cast<int>(word & 0x1FFF);
    }
}

void bench_ts_source::set_output(bool on) {
    std::lock_guard guard(lock_);
    output_on_ = on;
}

bool bench_ts_source::output_on() {
    std::lock_guard guard(lock_);
    return output_on_;
}

uint64_t bench_ts_source::packets_fed() {
    std::lock_guard guard(lock_);
    return fed_;
}

uint64_t bench_ts_source::packets_dropped() {
    std::lock_guard guard(lock_);
    return dropped_;
}

std::string bench_ts_source::playing() {
    std::lock_guard guard(lock_);
    return playing_;
}

std::vector<int> bench_ts_source::filtered_pids() {
    std::lock_guard guard(lock_);
    std::vector<int> pids;
    if (filtering_)
        for (int pid : filters_)
            if (pid) pids.push_back(pid);
    return pids;
}

bool bench_ts_source::passes(int pid) const {
    if (!filtering_) return true;
    if (pid == PID_PAT || pid == PID_SDT) return true;
    if (pid == PID_NULL) return false;
    return std::find(std::begin(filters_), std::end(filters_), pid) != std::end(filters_);
}

// The stream to feed now: the fixed one, else the locked carrier's ("" for none). Without the lock.
std::string bench_ts_source::wanted_stream(uint64_t* bits_per_second) {
    {
        std::lock_guard guard(lock_);
        *bits_per_second = fixed_rate_;
        if (!fixed_path_.empty()) return fixed_path_;
    }
    rf_carrier carrier;
    auto demodulator = bench_si2183_get();
    if (demodulator && demodulator->locked_carrier(&carrier)) return carrier.stream;
    return "";
}

// Writes the packets [from, to) of the broadcast (counted from its start) that pass the filters.
// Called with the lock held.
void bench_ts_source::feed(const bench_ts_file& file, uint64_t from, uint64_t to) {
    uint8_t batch[PACKETS_PER_WRITE * PACKET];
    for (uint64_t n = from; n < to;) {
        size_t in_batch = 0, taken = 0;
        for (; n < to && in_batch < PACKETS_PER_WRITE; ++n, ++taken) {
            const size_t index = n % file.packets;
            if (!passes(pid_of(&file.data[index * PACKET]))) continue;
            bench_ts_file_packet(file, n / file.packets, index, batch + in_batch * PACKET);
            ++in_batch;
        }
        if (in_batch == 0) continue;
        const ssize_t written = ::write(pipe_write_, batch, in_batch * PACKET);
        if (written < 0) {
            dropped_ += in_batch;  // pipe full: the packets are lost, as in the device's buffer
        } else {
            fed_ += in_batch;
        }
    }
}

void bench_ts_source::feed_loop() {
    std::shared_ptr<bench_ts_file> file;  // the broadcast last tuned to
    auto epoch = std::chrono::steady_clock::now();
    auto next_choice = epoch;
    uint64_t sent = 0;  // packets of the broadcast gone by since its epoch
    bool delivering = false;
    std::unique_lock guard(lock_);
    while (!stop_) {
        wake_.wait_for(guard, FEED_PERIOD, [this] { return stop_; });
        if (stop_) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= next_choice) {
            next_choice = now + LOCK_PERIOD;
            guard.unlock();
            uint64_t rate = 0;
            const std::string path = wanted_stream(&rate);
            std::shared_ptr<bench_ts_file> fresh;
            if (!path.empty() && (!file || file->path != path || (rate && rate != file->bits_per_second)))
                fresh = bench_ts_file_load(path, rate);
            guard.lock();
            if (fresh) {
                // Another broadcast: it starts now. The same one runs on while the lock comes and goes.
                file = fresh;
                epoch = now;
                sent = 0;
            }
            delivering = !path.empty() && file && file->path == path && file->bits_per_second;
            playing_ = delivering ? path : "";
        }
        if (!file || !file->bits_per_second) continue;
        const double seconds = std::chrono::duration<double>(now - epoch).count();
        const auto due =
            static_cast<uint64_t>(seconds * static_cast<double>(file->bits_per_second) / (PACKET * 8));
        if (delivering && due > sent) feed(*file, sent, due);
        sent = std::max(sent, due);
    }
    playing_.clear();
}
