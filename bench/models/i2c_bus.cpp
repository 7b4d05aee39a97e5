// i2c bus model: /dev/i2c-0, -1 and -2, their message log and the faults tests put on them.
#include "bench/models/i2c_bus.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int bench_i2c_device::write_read(const uint8_t* bytes, size_t count, uint8_t* buffer, size_t read_count) {
    if (!write(bytes, count)) return -2;
    return read(buffer, read_count);
}

void bench_i2c_bus::attach(uint16_t address, std::shared_ptr<bench_i2c_device> device) {
    std::lock_guard guard(lock_);
    devices_[address] = std::move(device);
}

void bench_i2c_bus::detach(uint16_t address) {
    std::lock_guard guard(lock_);
    devices_.erase(address);
}

std::shared_ptr<bench_i2c_device> bench_i2c_bus::device(uint16_t address) {
    std::lock_guard guard(lock_);
    auto it = devices_.find(address);
    return it == devices_.end() ? nullptr : it->second;
}

void bench_i2c_bus::set_fault(uint16_t address, bench_i2c_fault fault, int messages) {
    std::lock_guard guard(lock_);
    faults_[address] = {fault, messages};
}

void bench_i2c_bus::clear_faults() {
    std::lock_guard guard(lock_);
    faults_.clear();
}

void bench_i2c_bus::reset() {
    std::lock_guard guard(lock_);
    faults_.clear();
    for (auto& [address, device] : devices_) device->reset();
}

bench_i2c_fault bench_i2c_bus::take_fault(uint16_t address) {
    auto it = faults_.find(address);
    if (it == faults_.end() || it->second.fault == bench_i2c_fault::none || it->second.remaining == 0)
        return bench_i2c_fault::none;
    if (it->second.remaining > 0) --it->second.remaining;
    return it->second.fault;
}

namespace {

bench_i2c_log_level level_of(const char* name) {
    if (name && strcmp(name, "all") == 0) return bench_i2c_log_level::all;
    if (name && strcmp(name, "off") == 0) return bench_i2c_log_level::off;
    return bench_i2c_log_level::commands;
}

std::atomic<bench_i2c_log_level>& log_level() {
    static std::atomic<bench_i2c_log_level> level{level_of(getenv("QV7_BENCH_I2C_LOG"))};
    return level;
}

}  // namespace

void bench_i2c_log_set(bench_i2c_log_level level) {
    log_level() = level;
}

void bench_i2c_bus::log_message(const i2c_msg& msg, size_t shown, bool failed, bool address_of_read) const {
    const bench_i2c_log_level level = log_level();
    const bool command = !(msg.flags & I2C_M_RD) && !address_of_read;
    if (level == bench_i2c_log_level::off || (level == bench_i2c_log_level::commands && !command && !failed))
        return;
    char head[32];
    snprintf(head, sizeof head, "%d 0x%02X %c", number_, msg.addr & 0x7F, (msg.flags & I2C_M_RD) ? 'R' : 'W');
    std::string line = head;
    for (size_t i = 0; i < shown; ++i) {
        char cell[4];
        snprintf(cell, sizeof cell, " %02X", msg.buf[i]);
        line += cell;
    }
    if (failed) line += " NACK";
    bench_log("i2c.log", line);
}

// Runs the messages in order, as the adapter does; stops at the first that fails.
int bench_i2c_bus::transfer(i2c_msg* messages, unsigned count) {
    std::lock_guard guard(lock_);
    for (unsigned i = 0; i < count; ++i) {
        i2c_msg& msg = messages[i];
        auto it = devices_.find(msg.addr);
        auto device = it == devices_.end() ? nullptr : it->second;
        bench_i2c_fault fault = take_fault(msg.addr);
        const bool is_read = msg.flags & I2C_M_RD;
        if (!device || fault == bench_i2c_fault::nack) {
            log_message(msg, is_read ? 0 : msg.len, true);
            errno = ENXIO;
            return -1;
        }
        if (!is_read) {
            // A write followed by a read of the same chip reaches it as one combined exchange.
            i2c_msg* next = i + 1 < count ? &messages[i + 1] : nullptr;
            if (next && next->addr == msg.addr && (next->flags & I2C_M_RD)) {
                bench_i2c_fault read_fault = take_fault(next->addr);
                int got = device->write_read(msg.buf, msg.len, next->buf, next->len);
                log_message(msg, msg.len, got == -2, true);
                if (got == -2) {
                    errno = ENXIO;
                    return -1;
                }
                if (read_fault == bench_i2c_fault::nack) got = -1;
                if (read_fault == bench_i2c_fault::short_read && got > 0) got = next->len / 2;
                log_message(*next, got < 0 ? 0 : static_cast<size_t>(got), got != next->len);
                if (got != next->len) {
                    errno = got < 0 ? ENXIO : EIO;
                    return -1;
                }
                ++i;
                continue;
            }
            bool ack = device->write(msg.buf, msg.len);
            log_message(msg, msg.len, !ack);
            if (!ack) {
                errno = ENXIO;
                return -1;
            }
            continue;
        }
        int got = device->read(msg.buf, msg.len);
        if (fault == bench_i2c_fault::short_read && got > 0) got = msg.len / 2;
        log_message(msg, got < 0 ? 0 : static_cast<size_t>(got), got != msg.len);
        if (got != msg.len) {
            errno = got < 0 ? ENXIO : EIO;
            return -1;
        }
    }
    return static_cast<int>(count);
}

int bench_i2c_bus::ioctl(int, unsigned long request, void* arg) {
    if (request != I2C_RDWR) {
        errno = ENOTTY;  // the meter's code addresses every message itself: no I2C_SLAVE
        return -1;
    }
    auto* data = static_cast<i2c_rdwr_ioctl_data*>(arg);
    if (!data || !data->msgs || data->nmsgs == 0 || data->nmsgs > I2C_RDWR_IOCTL_MAX_MSGS) {
        errno = EINVAL;
        return -1;
    }
    return transfer(data->msgs, data->nmsgs);
}

std::shared_ptr<bench_i2c_bus> bench_i2c_bus_get(int number) {
    const std::string path = "/dev/i2c-" + std::to_string(number);
    if (auto bus = bench_device_get<bench_i2c_bus>(path)) return bus;
    auto bus = std::make_shared<bench_i2c_bus>(number);
    bench_device_register(path, bus);
    return bus;
}

void bench_i2c_attach(int number, uint16_t address, std::shared_ptr<bench_i2c_device> device) {
    bench_i2c_bus_get(number)->attach(address, std::move(device));
}

// ---- register devices ------------------------------------------------------------------------

bool bench_i2c_register_device::write(const uint8_t* bytes, size_t count) {
    std::lock_guard guard(state_lock_);
    if (count == 0) return true;
    pointer_ = bytes[0];
    for (size_t i = 1; i < count; ++i) write_register(pointer_, i - 1, bytes[i]);
    if (count > 1) write_done(pointer_, count - 1);
    return true;
}

int bench_i2c_register_device::read(uint8_t* buffer, size_t count) {
    std::lock_guard guard(state_lock_);
    for (size_t i = 0; i < count; ++i) buffer[i] = read_register(pointer_, i);
    return static_cast<int>(count);
}

// The three buses of the board; the chips come from their own model files.
BENCH_BOARD_PART(i2c_buses) {
    for (int number = 0; number < 3; ++number) bench_i2c_bus_get(number);
}
