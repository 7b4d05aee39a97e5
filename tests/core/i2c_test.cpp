// I2C transfers, the key pad controller and the I/O expander, against the bench's bus models.
#include "core/i2c.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "bench/models/i2c_bus.h"
#include "bench/models/keypad_chips.h"
#include "bench/seam/bench.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

// A chip that acknowledges everything, keeps what it was sent and answers with a fixed pattern.
class echo_chip : public bench_i2c_device {
  public:
    bool write(const uint8_t* bytes, size_t count) override {
        written.assign(bytes, bytes + count);
        return true;
    }
    int read(uint8_t* buffer, size_t count) override {
        for (size_t i = 0; i < count; ++i) buffer[i] = static_cast<uint8_t>(0xA0 + i);
        return static_cast<int>(count);
    }
    std::vector<uint8_t> written;
};

class I2cTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        // Each test opens its own buses on its own root (i2c_init opens once per process).
        i2c_bus_keypad = i2c_open("/dev/i2c-0");
        i2c_bus_power = i2c_open("/dev/i2c-1");
        i2c_bus_rf = i2c_open("/dev/i2c-2");
        ASSERT_GE(i2c_bus_keypad, 0);
        keypad = bench_keypad_controller_get();
        expander = bench_io_expander_get();
        ASSERT_TRUE(keypad && expander);
    }
    void TearDown() override {
        for (int* fd : {&i2c_bus_keypad, &i2c_bus_power, &i2c_bus_rf}) {
            if (*fd >= 0) plat_close(*fd);
            *fd = -1;
        }
        BenchRootTest::TearDown();
    }
    std::shared_ptr<bench_keypad_controller> keypad;
    std::shared_ptr<bench_io_expander> expander;
};

TEST_F(I2cTest, InitOpensTheThreeBusesOnceAndSaysSoTheSecondTime) {
    for (int* fd : {&i2c_bus_keypad, &i2c_bus_power, &i2c_bus_rf}) {
        plat_close(*fd);
        *fd = -1;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(i2c_init(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const int fds[3] = {i2c_bus_keypad, i2c_bus_power, i2c_bus_rf};
    for (int fd : fds) EXPECT_GE(fd, 0);
    // The buses are distinct: the key pad controller answers on bus 0 only.
    EXPECT_TRUE(i2c_probe(i2c_bus_keypad, I2C_ADDR_KEYPAD));
    EXPECT_FALSE(i2c_probe(i2c_bus_rf, I2C_ADDR_KEYPAD));

    testing::internal::CaptureStdout();
    i2c_init();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No need to init i2c\n");
    EXPECT_EQ(i2c_bus_keypad, fds[0]);
    EXPECT_EQ(i2c_bus_power, fds[1]);
    EXPECT_EQ(i2c_bus_rf, fds[2]);
}

TEST_F(I2cTest, EveryMessageIsLoggedAndAnAbsentChipDoesNotAcknowledge) {
    auto chip = std::make_shared<echo_chip>();
    bench_i2c_attach(2, 0x65, chip);
    const uint8_t command[] = {0xC0, 0x06, 0x01, 0x0F, 0x00, 0x20, 0x00, 0x01};
    EXPECT_EQ(i2c_write(i2c_bus_rf, 0x65, command, sizeof command), 8);
    EXPECT_EQ(chip->written, std::vector<uint8_t>(command, command + 8));
    uint8_t reply[3] = {};
    EXPECT_EQ(i2c_write_read(i2c_bus_rf, 0x65, command, 1, reply, 3), 2);
    EXPECT_EQ(reply[2], 0xA2);
    EXPECT_EQ(i2c_read(i2c_bus_rf, 0x65, reply, 2), 2);

    bench_i2c_bus_get(2)->detach(0x65);
    EXPECT_LT(i2c_write(i2c_bus_rf, 0x65, command, 2), 0);
    EXPECT_LT(i2c_write_read(i2c_bus_rf, 0x65, command, 1, reply, 1), 0);
    EXPECT_LT(i2c_read(i2c_bus_rf, 0x65, reply, 1), 0);

    EXPECT_THAT(bench_log_lines("i2c.log"), testing::ElementsAre("2 0x65 W C0 06 01 0F 00 20 00 01",  //
                                                                 "2 0x65 W C0", "2 0x65 R A0 A1 A2",  //
                                                                 "2 0x65 R A0 A1",                    //
                                                                 "2 0x65 W C0 06 NACK",               //
                                                                 "2 0x65 W C0 NACK",  // no read after it
                                                                 "2 0x65 R NACK"));
}

// The bus log by default (a program's, the Full span's register reads aside) holds the commands and
// every failure; all of it, or nothing, when asked.
TEST_F(I2cTest, TheBusLogHoldsWhatItWasAskedFor) {
    struct level_case {
        bench_i2c_log_level level;
        std::vector<std::string> lines;
    };
    const level_case cases[] = {
        {bench_i2c_log_level::commands, {"2 0x65 W C0 06", "2 0x65 R NACK"}},
        {bench_i2c_log_level::all,
         {"2 0x65 W C0 06", "2 0x65 W C0", "2 0x65 R A0 A1 A2", "2 0x65 R A0", "2 0x65 R NACK"}},
        {bench_i2c_log_level::off, {}},
    };
    auto chip = std::make_shared<echo_chip>();
    const uint8_t command[] = {0xC0, 0x06};
    for (const level_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        bench_i2c_attach(2, 0x65, chip);
        ::unlink(real("/var/log/bench/i2c.log").c_str());
        bench_i2c_log_set(c.level);
        uint8_t reply[3] = {};
        EXPECT_EQ(i2c_write(i2c_bus_rf, 0x65, command, sizeof command), 2);
        EXPECT_EQ(i2c_write_read(i2c_bus_rf, 0x65, command, 1, reply, 3), 2);
        EXPECT_EQ(i2c_read(i2c_bus_rf, 0x65, reply, 1), 1);
        bench_i2c_bus_get(2)->detach(0x65);
        EXPECT_LT(i2c_read(i2c_bus_rf, 0x65, reply, 1), 0);
        EXPECT_EQ(bench_log_lines("i2c.log"), c.lines);
    }
}

TEST_F(I2cTest, ReadRegKeepsValueZeroApartFromFailure) {
    expander->set_input_pins(0xFF);
    bench_i2c_attach(1, 0x48, std::make_shared<echo_chip>());
    // Register 1 of the expander is its output port: write 0 and read it back as 0.
    EXPECT_EQ(i2c_write_reg(i2c_bus_keypad, I2C_ADDR_EXPANDER, 1, 0x00), 2);
    EXPECT_EQ(i2c_read_reg(i2c_bus_keypad, I2C_ADDR_EXPANDER, 1), 0);
    EXPECT_EQ(i2c_read_reg(i2c_bus_power, 0x48, 7), 0xA0);

    testing::internal::CaptureStdout();
    int result = i2c_read_reg(i2c_bus_power, 0x2C, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("i2c_read_reg addr 0x2C: ") + strerror(ENXIO) + "\n");
    EXPECT_LT(result, 0);
    EXPECT_FALSE(i2c_probe(i2c_bus_power, 0x2C));
    EXPECT_TRUE(i2c_probe(i2c_bus_power, 0x48));
}

TEST_F(I2cTest, FaultsMakeTransfersFailThenTheBusRecovers) {
    auto bus = bench_i2c_bus_get(0);
    uint8_t block[16];
    struct {
        bench_i2c_fault fault;
        const char* logged_read;
    } cases[] = {
        {bench_i2c_fault::nack, "0 0x3F R NACK"},
        {bench_i2c_fault::short_read, "0 0x3F R 42 45 4E 43 48 30 30 30 NACK"},  // half of the block
    };
    for (const auto& c : cases) {
        ::unlink(real("/var/log/bench/i2c.log").c_str());
        // The write message takes the first faulty message for nack; let only the read fail.
        bus->set_fault(I2C_ADDR_KEYPAD, bench_i2c_fault::none);
        bus->set_fault(I2C_ADDR_KEYPAD, c.fault, 2);
        if (c.fault == bench_i2c_fault::nack) {
            EXPECT_LT(i2c_read(i2c_bus_keypad, I2C_ADDR_KEYPAD, block, 16), 0);
            EXPECT_LT(i2c_read(i2c_bus_keypad, I2C_ADDR_KEYPAD, block, 16), 0);
        } else {
            EXPECT_LT(i2c_read_regs(i2c_bus_keypad, I2C_ADDR_KEYPAD, 0x11, block, 16), 0);
        }
        EXPECT_EQ(i2c_read_regs(i2c_bus_keypad, I2C_ADDR_KEYPAD, 0x11, block, 16), 16);
        auto log = bench_log_lines("i2c.log");
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 3], c.logged_read);
        EXPECT_EQ(log.back(), "0 0x3F R 42 45 4E 43 48 30 30 30 30 30 30 31 00 01 00 00");
    }
}

TEST_F(I2cTest, KeyStatusByte) {
    struct {
        int status;  // -1: the controller does not answer
        int result;
        uint8_t mask;
    } cases[] = {
        {0xFF, 0, 0x5A},  // no key: the mask stays as it was
        {0xFE, 1, 0x01}, {0x7F, 1, 0x80}, {0x00, 1, 0xFF}, {-1, -1, 0x5A},
    };
    for (const auto& c : cases) {
        bench_i2c_bus_get(0)->clear_faults();
        if (c.status < 0) {
            bench_i2c_bus_get(0)->set_fault(I2C_ADDR_KEYPAD, bench_i2c_fault::nack);
        } else {
            keypad->set_status_byte(static_cast<uint8_t>(c.status));
        }
        uint8_t mask = 0x5A;
        EXPECT_EQ(read_keypad_status(&mask), c.result) << c.status;
        EXPECT_EQ(mask, c.mask) << c.status;
    }
    keypad->set_pressed_keys(0x24);
    bench_i2c_bus_get(0)->clear_faults();
    uint8_t mask = 0;
    EXPECT_EQ(read_keypad_status(&mask), 1);
    EXPECT_EQ(mask, 0x24);
}

bench_keypad_controller::block make_block(const char* text, size_t text_length, uint8_t a, uint8_t b,
                                          uint8_t c) {
    bench_keypad_controller::block block{};
    memcpy(block.data(), text, text_length);
    block[text_length] = a;
    block[text_length + 1] = b;
    block[text_length + 2] = c;
    return block;
}

TEST_F(I2cTest, SerialBlockLayouts) {
    struct {
        bench_keypad_controller::block block;
        const char* serial;
        uint16_t version;
    } cases[] = {
        {make_block("QV7123456789", 12, 0x00, 0x07, 0x00), "QV7123456789", 0x0007},
        {make_block("QV7123456789", 12, 0x01, 0x02, 0x33), "QV7123456789", 0x0102},
        {make_block("QV71234567895", 13, 0x00, 0x09, 0x00), "QV71234567895", 0x0009},
        {make_block("QV71234567895", 13, 0x12, 0x34, 0x00), "QV71234567895", 0x1234},
    };
    for (const auto& c : cases) {
        keypad->set_serial_block(c.block);
        char serial[14] = {};
        uint16_t version = 0;
        EXPECT_EQ(keypad_readsn(serial, &version), 16);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_EQ(version, c.version) << c.serial;
    }
    bench_i2c_bus_get(0)->set_fault(I2C_ADDR_KEYPAD, bench_i2c_fault::nack);
    char serial[14] = "untouched";
    uint16_t version = 77;
    EXPECT_LT(keypad_readsn(serial, &version), 0);
    EXPECT_STREQ(serial, "untouched");
    EXPECT_EQ(version, 77);
}

TEST_F(I2cTest, WrittenSerialReadsBackTheSame) {
    struct {
        const char* serial;
        uint16_t version;
        const char* message;  // the block message as logged
    } cases[] = {
        {"QV7123456789", 0x0102, "0 0x3F W 11 51 56 37 31 32 33 34 35 36 37 38 39 01 02 00 00"},
        {"QV71234567895", 0x3004, "0 0x3F W 11 51 56 37 31 32 33 34 35 36 37 38 39 35 30 04 00"},
        {"SHORT", 0x0001, "0 0x3F W 11 53 48 4F 52 54 00 00 00 00 00 00 00 00 01 00 00"},
    };
    for (const auto& c : cases) {
        ::unlink(real("/var/log/bench/i2c.log").c_str());
        EXPECT_EQ(keypad_writesn(c.serial, c.version), 2) << c.serial;
        EXPECT_THAT(bench_log_lines("i2c.log"), testing::ElementsAre(c.message, "0 0x3F W 10 01"));
        char serial[14] = {};
        uint16_t version = 0;
        ASSERT_EQ(keypad_readsn(serial, &version), 16);
        EXPECT_STREQ(serial, c.serial);
        EXPECT_EQ(version, c.version);
    }
    EXPECT_EQ(keypad->commits(), 3);
}

TEST_F(I2cTest, SerialThatWouldReadBackDifferentlyIsRefused) {
    const auto before = keypad->serial_block();
    struct {
        const char* serial;
        uint16_t version;
    } cases[] = {
        {"QV7123456789", 0x3001},    // the version's high byte would read as a 13th character
        {"QV7123456789-", 0x0001},   // a 13th character below '0' would read as a version byte
        {"QV7123456789012", 0x0001}  // too long for the block
    };
    for (const auto& c : cases) EXPECT_EQ(keypad_writesn(c.serial, c.version), -1) << c.serial;
    EXPECT_TRUE(bench_log_lines("i2c.log").empty());
    EXPECT_EQ(keypad->serial_block(), before);
    EXPECT_EQ(keypad->commits(), 0);
}

TEST_F(I2cTest, PowerButtonIsBitThreeLowWhilePressed) {
    struct {
        uint8_t input;
        int pressed;
    } cases[] = {{0xF7, 1}, {0xFF, 0}, {0x00, 1}, {0x08, 0}};
    for (const auto& c : cases) {
        expander->set_input_pins(c.input);
        int pressed = -5;
        EXPECT_EQ(read_power_button(&pressed), 2);
        EXPECT_EQ(pressed, c.pressed) << int(c.input);
    }
    expander->set_input_pins(0xFF);
    expander->set_power_button(true);
    int pressed = 0;
    read_power_button(&pressed);
    EXPECT_EQ(pressed, 1);
    // Configured as outputs, the other lines read back the output port; line 3 stays the button.
    EXPECT_EQ(i2c_write_reg(i2c_bus_keypad, I2C_ADDR_EXPANDER, 3, 0x08), 2);
    EXPECT_EQ(i2c_write_reg(i2c_bus_keypad, I2C_ADDR_EXPANDER, 1, 0x41), 2);
    EXPECT_EQ(i2c_read_reg(i2c_bus_keypad, I2C_ADDR_EXPANDER, 0), 0x41);
    EXPECT_EQ(expander->output_port(), 0x41);
    EXPECT_EQ(expander->direction(), 0x08);

    bench_i2c_bus_get(0)->set_fault(I2C_ADDR_EXPANDER, bench_i2c_fault::nack);
    pressed = 7;
    EXPECT_EQ(read_power_button(&pressed), -1);
    EXPECT_EQ(pressed, 7);
}

TEST_F(I2cTest, MissingBusFailsEveryTransfer) {
    bench_device_unregister("/dev/i2c-1");
    EXPECT_EQ(i2c_open("/dev/i2c-1"), -1);
    uint8_t byte = 0;
    EXPECT_LT(i2c_write(-1, 0x44, &byte, 1), 0);
    EXPECT_LT(i2c_write_read(-1, 0x44, &byte, 1, &byte, 1), 0);
}

}  // namespace
