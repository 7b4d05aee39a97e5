// i2c bus model: the bench's /dev/i2c-N. Each bus holds the device models at their 7-bit addresses;
// a message to an address with no model is not acknowledged, as on a real bus without the chip.
// Messages are logged in ROOT/var/log/bench/i2c.log as "BUS ADDR DIR BYTES[ NACK]": by default the
// commands, every message a chip takes but the reads and the register address a read follows
// (their bytes at the Full span of the Spectrum screen would be a megabyte a second), and every
// message that fails; what a test asks for with bench_i2c_log_set, or a program's environment with
// QV7_BENCH_I2C_LOG=all|commands|off.
//
// Other model files attach their chips from their own BENCH_BOARD_PART with bench_i2c_attach();
// the order of the board parts does not matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "bench/seam/bench.h"

// One chip on a bus. The handlers run with the bus held, one transfer at a time.
class bench_i2c_device {
  public:
    virtual ~bench_i2c_device() = default;
    // A write message: true when acknowledged.
    virtual bool write(const uint8_t* bytes, size_t count) = 0;
    // A read message: fills the buffer; the bytes delivered (fewer for a short read), -1 for no
    // acknowledge.
    virtual int read(uint8_t* buffer, size_t count) = 0;
    // A write and, after a repeated start, a read to this device in one transfer. By default the
    // write and then the read; the result is as for read, and -2 when the write was not acknowledged.
    virtual int write_read(const uint8_t* bytes, size_t count, uint8_t* buffer, size_t read_count);
    // Back to the power-on state.
    virtual void reset() {}
};

// A fault a test puts on an address.
enum class bench_i2c_fault {
    none,
    nack,        // no acknowledge: the message fails
    short_read,  // a read delivers only half of its bytes and the transfer fails
};

class bench_i2c_bus : public bench_device {
  public:
    explicit bench_i2c_bus(int number) : number_(number) {}

    int number() const { return number_; }
    // Puts a chip at an address (replacing any other) / takes it away.
    void attach(uint16_t address, std::shared_ptr<bench_i2c_device> device);
    void detach(uint16_t address);
    std::shared_ptr<bench_i2c_device> device(uint16_t address);
    template <typename T>
    std::shared_ptr<T> device_as(uint16_t address) {
        return std::dynamic_pointer_cast<T>(device(address));
    }
    // Makes the next `messages` messages to the address fail that way (-1: until cleared).
    void set_fault(uint16_t address, bench_i2c_fault fault, int messages = -1);
    void clear_faults();

    int ioctl(int fd, unsigned long request, void* arg) override;
    void reset() override;

  private:
    struct fault_state {
        bench_i2c_fault fault = bench_i2c_fault::none;
        int remaining = 0;
    };
    bench_i2c_fault take_fault(uint16_t address);
    int transfer(struct i2c_msg* messages, unsigned count);
    // Logs a message as the log level asks: a read, or the write of the register address a read
    // follows (address_of_read), only when every message is logged, and a failed one always.
    void log_message(const struct i2c_msg& msg, size_t shown, bool failed,
                     bool address_of_read = false) const;

    const int number_;
    std::mutex lock_;  // one transfer at a time, as on the wire
    std::map<uint16_t, std::shared_ptr<bench_i2c_device>> devices_;
    std::map<uint16_t, fault_state> faults_;
};

// What i2c.log records: nothing, the commands (the default), or every message with its bytes.
enum class bench_i2c_log_level { off, commands, all };
void bench_i2c_log_set(bench_i2c_log_level level);

// The bus model of /dev/i2c-NUMBER, made and registered when missing.
std::shared_ptr<bench_i2c_bus> bench_i2c_bus_get(int number);
// Attaches a chip to bus NUMBER at an address (from a BENCH_BOARD_PART).
void bench_i2c_attach(int number, uint16_t address, std::shared_ptr<bench_i2c_device> device);

// A chip whose registers are reached through a register pointer: a write sets the pointer from its
// first byte and stores the rest from there; a read delivers from the pointer on. Subclasses say
// how one register is read and written (and how the pointer moves).
class bench_i2c_register_device : public bench_i2c_device {
  public:
    bool write(const uint8_t* bytes, size_t count) override;
    int read(uint8_t* buffer, size_t count) override;

  protected:
    virtual uint8_t read_register(uint8_t reg, size_t offset) = 0;
    virtual void write_register(uint8_t reg, size_t offset, uint8_t value) = 0;
    // Called once at the end of a write message that carried data.
    virtual void write_done(uint8_t reg, size_t count) {
        (void)reg;
        (void)count;
    }
    std::mutex state_lock_;  // guards the subclass's state against setters from other threads
    uint8_t pointer_ = 0;
};
