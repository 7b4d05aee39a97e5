// The SH16 microcontroller that powerflash writes (bus 2, address 0x45): its application's
// commands and its boot loader. The boot loader checks every sector record it receives (count,
// checksum, the protected area, bytes already programmed) and, when it leaves, the application
// checksum at 0xE800 against the flash it holds.
//
// A test sets it up with ROOT/var/lib/bench/sh16.conf, one "key value" a line:
//   model TEXT         the model it answers to 'P' (QV7ARIA by default); "absent": no chip at all
//   boot V R           boot loader version and revision (1 2 by default)
//   crc_errors N       the first N sector records are received damaged (answer 0x80)
//   answer none        the boot loader never answers a sector write (always busy)
//   silent HEX         the read that follows that application command is not acknowledged
// It logs to ROOT/var/log/bench/sh16.log and leaves its flash (0xC000-0xFFFF) in
// ROOT/var/lib/bench/sh16-flash.bin when the boot loader ends.
#include <array>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/models/i2c_bus.h"
#include "platform/platform.h"

namespace {

constexpr int kBus = 2;
constexpr uint16_t kAddress = 0x45;
constexpr unsigned kFlashStart = 0xC000;
constexpr unsigned kFlashSize = 0x4000;
constexpr unsigned kProtected = 0xF000;
constexpr const char* kLog = "sh16.log";

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    std::string text;
    char two[4];
    for (size_t i = 0; i < count; ++i) {
        snprintf(two, sizeof two, "%02X", bytes[i]);
        text += two;
    }
    return text;
}

class bench_sh16 : public bench_i2c_device {
  public:
    std::string model = "QV7ARIA";
    uint8_t boot_version = 1;
    uint8_t boot_revision = 2;
    int crc_errors = 0;
    bool answers = true;
    int silent_command = -1;

    bench_sh16() { flash_.fill(0xFF); }

    bool write(const uint8_t* bytes, size_t count) override {
        std::lock_guard lock(lock_);
        for (size_t i = 0; i < count; ++i) take(bytes[i]);
        return true;
    }

    int read(uint8_t* buffer, size_t count) override {
        std::lock_guard lock(lock_);
        if (mute_next_read_) {
            mute_next_read_ = false;
            return -1;
        }
        for (size_t i = 0; i < count; ++i) {
            if (!reply_.empty()) {
                buffer[i] = reply_.front();
                reply_.pop_front();
            } else {
                buffer[i] = boot_ ? 0xBB : 0xFF;  // the boot loader is busy / nothing to say
            }
        }
        return static_cast<int>(count);
    }

  private:
    void reply(const std::vector<uint8_t>& bytes) { reply_.assign(bytes.begin(), bytes.end()); }

    void take(uint8_t byte) {
        if (!collecting_.empty() || expected_ > 0) {
            collecting_.push_back(byte);
            if (collecting_.size() == 1 && pending_ == 'S') expected_ = byte + 1u;
            if (collecting_.size() >= expected_) finish_collect();
            return;
        }
        boot_ ? boot_command(byte) : app_command(byte);
    }

    void collect(uint8_t command, size_t count) {
        pending_ = command;
        expected_ = count;
        collecting_.clear();
    }

    void app_command(uint8_t byte) {
        if (armed_ && byte == 0xDA) return enter_boot();
        armed_ = byte == 0xA5;
        mute_next_read_ = byte == silent_command;
        switch (byte) {
            case 'P': {
                std::vector<uint8_t> text(8, 0);
                std::copy_n(model.begin(), std::min<size_t>(model.size(), 7), text.begin());
                reply(text);
                break;
            }
            case 0xB9:
                reply(history_bytes(true));
                break;
            case 0x40:
                reply(std::vector<uint8_t>(serial_.begin(), serial_.end()));
                break;
            case 'X':
                reply(std::vector<uint8_t>(pre_serial_.begin(), pre_serial_.end()));
                break;
            case 0x00:
                reply(parameters());
                break;
            case 0xA8:
                collect(0xA8, 18);
                break;
            case 0xA7:
                collect(0xA7, 17);
                break;  // 16 bytes and the closing 0xDC
            case 'F':
                reply({'F'});
                break;
            default:
                break;
        }
    }

    void boot_command(uint8_t byte) {
        switch (byte) {
            case 'S':
                collect('S', 1);
                break;  // the count byte says how many follow
            case 'R':
                collect('R', 2);
                break;
            case 'F':
                leave_boot();
                break;
            default:
                bench_log(kLog, "boot unknown " + hex_bytes(&byte, 1));
                break;
        }
    }

    void finish_collect() {
        std::vector<uint8_t> data = std::move(collecting_);
        collecting_.clear();
        expected_ = 0;
        if (pending_ == 'S') return program(data);
        if (pending_ == 'R') return read_back((data[0] << 8) | data[1]);
        if (pending_ == 0xA8) {
            std::ostringstream line;
            line << "history";
            for (int i = 0; i < 10; i += 2) line << ' ' << ((data[i] << 8) | data[i + 1]);
            for (int i = 10; i < 18; i += 4)
                line << ' '
                     << ((uint32_t(data[i]) << 24) | (data[i + 1] << 16) | (data[i + 2] << 8) | data[i + 3]);
            bench_log(kLog, line.str());
        } else if (pending_ == 0xA7) {
            std::string text;
            for (int i = 0; i < 16; ++i) {
                if (!(data[i] & 0x80)) bench_log(kLog, "serial byte without bit 7");
                text += static_cast<char>(data[i] & 0x7F);
            }
            bench_log(kLog, "serial " + hex_bytes(reinterpret_cast<const uint8_t*>(text.data()), 16) +
                                (data[16] == 0xDC ? "" : " unclosed"));
        }
    }

    void enter_boot() {
        boot_ = true;
        armed_ = false;
        for (unsigned a = kFlashStart; a < kProtected; ++a) flash_[a - kFlashStart] = 0xFF;
        bench_log(kLog, "boot entry, application erased");
        reply({boot_version, boot_revision});
    }

    void program(const std::vector<uint8_t>& data) {
        // data: count, address, bytes, checksum
        const unsigned count = data[0];
        unsigned sum = 0;
        for (unsigned i = 0; i < count; ++i) sum += data[i];
        const unsigned address = (data[1] << 8) | data[2];
        const std::string where = hex_bytes(&data[1], 2);
        if (crc_errors > 0 || static_cast<uint8_t>(~sum) != data[count] || count < 3) {
            if (crc_errors > 0) --crc_errors;
            bench_log(kLog, "sector " + where + " checksum error");
            return answer({0x80, 0x01});
        }
        if (address < kFlashStart || address + (count - 3) > kProtected) {
            bench_log(kLog, "sector " + where + " refused: outside the application");
            return answer({0x81});
        }
        for (unsigned i = 0; i < count - 3; ++i) {
            uint8_t& cell = flash_[address + i - kFlashStart];
            if (cell != 0xFF) bench_log(kLog, "sector " + where + " programs a used byte");
            cell &= data[3 + i];  // flash can only clear bits
        }
        bench_log(kLog, "sector " + where + " " + hex_bytes(&data[3], count - 3));
        answer({'#'});
    }

    void answer(std::vector<uint8_t> result) {
        if (!answers) return reply_.clear();
        result.insert(result.begin(), {0xBB, 0xBB});  // busy for two polls
        reply(result);
    }

    void read_back(unsigned address) {
        std::vector<uint8_t> bytes(32, 0xFF);
        // The vector area is also seen at 0x8F00 by the boot loader.
        if (address >= 0x8F00 && address < 0x9000) address = address - 0x8F00 + 0xEF00;
        for (unsigned i = 0; i < 32; ++i)
            if (address + i >= kFlashStart && address + i < kFlashStart + kFlashSize)
                bytes[i] = flash_[address + i - kFlashStart];
        bench_log(kLog, "read " + std::to_string(address));
        reply(bytes);
    }

    void leave_boot() {
        unsigned sum = 0;
        for (unsigned a = 0xC000; a <= 0xDFFF; ++a) sum += flash_[a - kFlashStart];
        for (unsigned a = 0xEFC0; a <= 0xEFFF; ++a) sum += flash_[a - kFlashStart];
        const uint8_t computed = static_cast<uint8_t>(sum) ^ 0xFF;
        const uint8_t stored = flash_[0xE800 - kFlashStart];
        bench_log(kLog, std::string("boot end, application checksum ") +
                            (computed == stored ? "good"
                                                : "bad (stored " + hex_bytes(&stored, 1) + " computed " +
                                                      hex_bytes(&computed, 1) + ")"));
        std::ofstream(plat_path("/var/lib/bench/sh16-flash.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(flash_.data()), flash_.size());
        boot_ = false;
        reply({'F'});
    }

    std::vector<uint8_t> history_bytes(bool with_checksum) const {
        std::vector<uint8_t> b = {0,    12,   0,    11,   0x01, 0x2C, 0x01, 0x90, 0x1F,
                                  0xA4, 0x00, 0x01, 0x86, 0xA0, 0x00, 0x03, 0x0D, 0x40};
        if (with_checksum) b.insert(b.end(), {0x12, 0x34});
        return b;
    }

    // The 40 bytes of the parameter answer, with the same history as the flash record.
    std::vector<uint8_t> parameters() const {
        std::vector<uint8_t> p(40, 0);
        const std::vector<uint8_t> h = history_bytes(false);
        p[2] = h[8], p[3] = h[9];    // vBAT
        p[12] = h[6], p[13] = h[7];  // tempo_descarga
        p[14] = h[4], p[15] = h[5];  // tempo_carga
        p[16] = h[0], p[17] = h[1];  // contador_cargas
        p[18] = h[2], p[19] = h[3];  // contador_descargas
        p[21] = 2, p[22] = 5, p[23] = 7;
        std::copy(h.begin() + 10, h.begin() + 18, p.begin() + 26);
        p[34] = 0xAB, p[35] = 0xCD;
        return p;
    }

    std::mutex lock_;
    std::array<uint8_t, kFlashSize> flash_{};
    std::deque<uint8_t> reply_;
    std::vector<uint8_t> collecting_;
    size_t expected_ = 0;
    uint8_t pending_ = 0;
    bool boot_ = false;
    bool armed_ = false;
    bool mute_next_read_ = false;
    const std::array<uint8_t, 16> serial_ = {'Q', 'V', '7', 'B', 'A', 'T', '0', '0',
                                             '0', '1', '2', '3', '4', '5', 0,   0};
    const std::array<uint8_t, 16> pre_serial_ = {'P', 'R', 'E', '0', '0', '0', '0', '0',
                                                 '0', '0', '0', '0', '0', '4', '2', '7'};
};

BENCH_BOARD_PART(sh16_boot) {
    auto chip = std::make_shared<bench_sh16>();
    std::ifstream conf(plat_path("/var/lib/bench/sh16.conf"));
    std::string line;
    while (std::getline(conf, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "model") words >> chip->model;
        if (key == "boot") {
            int v = 1, r = 2;
            words >> v >> r;
            chip->boot_version = static_cast<uint8_t>(v);
            chip->boot_revision = static_cast<uint8_t>(r);
        }
        if (key == "crc_errors") words >> chip->crc_errors;
        if (key == "silent") words >> std::hex >> chip->silent_command;
        if (key == "answer") {
            std::string value;
            words >> value;
            chip->answers = value != "none";
        }
    }
    if (chip->model != "absent") bench_i2c_attach(kBus, kAddress, chip);
}

}  // namespace
