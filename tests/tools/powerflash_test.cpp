// powerflash from its command line against the bench's SH16 microcontroller, with S19 files made
// here; the chip model judges what it received and leaves its flash for comparison.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/bench_root.h"

namespace {

struct s19_record {
    unsigned address;
    std::vector<uint8_t> data;
};

std::string s1_line(const s19_record& r, bool break_checksum = false) {
    const unsigned count = static_cast<unsigned>(r.data.size()) + 3;
    unsigned sum = count + (r.address >> 8) + (r.address & 0xFF);
    char text[24];
    snprintf(text, sizeof text, "S1%02X%04X", count, r.address);
    std::string line = text;
    for (uint8_t b : r.data) {
        sum += b;
        snprintf(text, sizeof text, "%02X", b);
        line += text;
    }
    snprintf(text, sizeof text, "%02X", static_cast<uint8_t>(~sum + (break_checksum ? 1 : 0)));
    return line + text + "\r\n";
}

std::vector<uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// A firmware for a model: code, the model's name in its data, the vector area and a record in the
// boot loader's own area.
std::vector<s19_record> firmware(const std::string& model) {
    std::vector<uint8_t> code(16);
    for (int i = 0; i < 16; ++i) code[i] = static_cast<uint8_t>(0x10 + i);
    return {{0xC000, code},
            {0xC010, bytes_of("id:" + model + "\0\0\0\0\0\0")},
            {0xD000, {}},
            {0xEFF0, {0xC0, 0x00, 0xC0, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
            {0xF800, {0xAA, 0xAA}}};
}

// The flash the chip must end with: the records below 0xF000 and the checksum at 0xE800.
std::vector<uint8_t> expected_flash(const std::vector<s19_record>& records) {
    std::vector<uint8_t> flash(0x4000, 0xFF);
    for (const auto& r : records)
        if (r.address < 0xF000)
            for (size_t i = 0; i < r.data.size(); ++i) flash[r.address - 0xC000 + i] = r.data[i];
    unsigned sum = 0;
    for (unsigned a = 0xC000; a <= 0xDFFF; ++a) sum += flash[a - 0xC000];
    for (unsigned a = 0xEFC0; a <= 0xEFFF; ++a) sum += flash[a - 0xC000];
    flash[0xE800 - 0xC000] = static_cast<uint8_t>(sum) ^ 0xFF;
    return flash;
}

class PowerflashTest : public BenchRootTest {
  protected:
    void chip(const std::string& conf) {
        std::filesystem::create_directories(real("/var/lib/bench"));
        std::ofstream(real("/var/lib/bench/sh16.conf")) << conf;
    }
    std::string write_file(const std::vector<s19_record>& records, int broken_line = -1) {
        const std::string path = real("/tmp/firmware.abs.s19");
        std::ofstream out(path);
        out << "S0030000FC\r\n";
        for (size_t i = 0; i < records.size(); ++i)
            out << s1_line(records[i], static_cast<int>(i) == broken_line);
        out << "S9030000FC\r\n";
        return path;
    }
    int run(const std::string& file, std::string* output, const std::string& options = "",
            const std::string& bus = "/dev/i2c-2") {
        return run_capture(
            "QV7_TEST_CLOCK=1 " + program_command("powerflash") + " " + bus + " 0x45 " + file + " " + options,
            output, true);
    }
    std::string chip_log() {
        std::string all;
        for (const auto& line : bench_log_lines("sh16.log")) all += line + "\n";
        return all;
    }
    std::vector<uint8_t> flash() {
        std::ifstream in(real("/var/lib/bench/sh16-flash.bin"), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(PowerflashTest, FlashesEveryRecordWithTheChecksumWhateverTheBootRevision) {
    struct revision_case {
        int revision;
        bool read_back;  // records checked by reading the flash back
    };
    for (const revision_case c : {revision_case{1, false}, {2, true}, {4, true}}) {
        SCOPED_TRACE(c.revision);
        std::filesystem::remove(real("/var/log/bench/sh16.log"));
        chip("model QV7ARIA\nboot 1 " + std::to_string(c.revision) + "\n");
        const auto records = firmware("QV7ARIA");
        std::string output;
        // The installer names the bus by its real path under the root.
        ASSERT_EQ(run(write_file(records), &output, "", real("/dev/i2c-2")), 0) << output;
        EXPECT_TRUE(has(output, "Actualización para QV7ARIA")) << output;
        EXPECT_TRUE(has(output, "descartado sector de zona protexida contra escritura 0xF800"));
        EXPECT_TRUE(has(output, "fin grabacion 46"));
        const std::string log = chip_log();
        EXPECT_TRUE(has(log, "application checksum good")) << log;
        EXPECT_FALSE(has(log, "F800")) << log;
        EXPECT_FALSE(has(log, "used byte")) << log;
        EXPECT_TRUE(has(log, "sector D000 \n")) << log;         // a record without data still goes
        EXPECT_EQ(has(log, "read 49152"), c.read_back) << log;  // 0xC000
        EXPECT_EQ(flash(), expected_flash(records));
    }
}

TEST_F(PowerflashTest, TheFirmwareFileIsAPathOfTheMeter) {
    chip("model QV7ARIA\n");
    const auto records = firmware("QV7ARIA");
    write_file(records);
    std::string output;
    // As typed on the meter: the device path, which the bench finds under its root.
    ASSERT_EQ(run("/tmp/firmware.abs.s19", &output), 0) << output;
    EXPECT_EQ(flash(), expected_flash(records));
}

TEST_F(PowerflashTest, ADamagedFileIsRefusedBeforeTheChipIsTouched) {
    chip("model QV7ARIA\n");
    std::string output;
    EXPECT_EQ(run(write_file(firmware("QV7ARIA"), 3), &output), 255);
    EXPECT_TRUE(has(output, "rexistro S19 erroneo na linea 5")) << output;
    EXPECT_EQ(chip_log(), "");
}

TEST_F(PowerflashTest, ChecksumErrorsOnTheWireAreRetriedAndPersistentOnesFail) {
    chip("model QV7ARIA\nboot 1 2\ncrc_errors 2\n");
    const auto records = firmware("QV7ARIA");
    std::string output;
    ASSERT_EQ(run(write_file(records), &output), 0) << output;
    EXPECT_TRUE(has(output, "error crc 80 01")) << output;
    EXPECT_TRUE(has(output, "reintentando..."));
    EXPECT_EQ(flash(), expected_flash(records));

    for (const char* revision : {"1", "2"}) {
        SCOPED_TRACE(revision);
        chip(std::string("model QV7ARIA\nboot 1 ") + revision + "\ncrc_errors 1000\n");
        EXPECT_EQ(run(write_file(records), &output), 255);
        EXPECT_TRUE(has(output, "sectores sen grabar")) << output;
        EXPECT_TRUE(has(output, "fin grabacion"));  // the boot loader is still left
    }
}

TEST_F(PowerflashTest, NoAnswerEndsWithAFailure) {
    std::string output;
    chip("model absent\n");
    EXPECT_EQ(run(write_file(firmware("QV7ARIA")), &output), 255);
    EXPECT_TRUE(has(output, "erro escribindo 80 para averiguar modelo")) << output;

    chip("model QV7ARIA\nanswer none\n");
    EXPECT_EQ(run(write_file(firmware("QV7ARIA")), &output), 255);
    EXPECT_TRUE(has(output, "error grabando crc, vamos intentar sair de modo grabacion")) << output;
    EXPECT_TRUE(has(output, "enviar Orden de finalizacion"));
}

TEST_F(PowerflashTest, AFileForAnotherModelIsRefusedBeforeBootEntry) {
    chip("model JOV_BAT\n");
    std::string output;
    EXPECT_EQ(run(write_file(firmware("JOVMAIN")), &output), 255);
    EXPECT_TRUE(has(output, "Erro de modelo <=> ficheiro. Modelo JOV_BAT e ficheiro para JOVMAIN")) << output;
    EXPECT_FALSE(has(chip_log(), "boot entry"));
}

TEST_F(PowerflashTest, BatteryDataIsReadWithQAndRestoredWithR) {
    chip("model JOV_BAT\nboot 1 2\n");
    const std::string file = write_file(firmware("JOV_BAT"));
    std::string output;
    EXPECT_EQ(run(file, &output, "-q"), 255);
    EXPECT_TRUE(has(output, "SN QV7BAT00012345")) << output;
    EXPECT_TRUE(has(output, "SN premontado PRE0000000000427"));
    EXPECT_TRUE(has(output, "Version SW 2.05, build 7"));
    EXPECT_TRUE(has(output, "Enerxia 100000 (enerxia max 200000)"));
    EXPECT_FALSE(has(chip_log(), "boot entry"));

    ASSERT_EQ(run(file, &output, "-r"), 0) << output;
    const std::string log = chip_log();
    EXPECT_TRUE(has(log, "history 0 0 0 0 8100 0 226800")) << log;
    // The serial sector, then both numbers: the first gets byte 15 = 1, the second bytes 14-15 cleared.
    EXPECT_TRUE(has(log, "sector E400 515637424154303030313233343500")) << log;
    EXPECT_TRUE(has(log,
                    "serial 51563742415430303031323334350001\n"
                    "serial 50524530303030303030303030340000\n"))
        << log;
    EXPECT_TRUE(has(log, "application checksum good"));
}

TEST_F(PowerflashTest, AModelNameSplitAcrossTwoRecordsIsFound) {
    chip("model JOV_BAT\n");
    std::vector<s19_record> records = {{0xC000, bytes_of("abcdefghijklmJOV")}, {0xC010, bytes_of("MAINxyz")}};
    std::string output;
    EXPECT_EQ(run(write_file(records), &output), 255);
    EXPECT_TRUE(has(output, "Actualización para JOVMAIN")) << output;
    EXPECT_TRUE(has(output, "Erro de modelo <=> ficheiro. Modelo JOV_BAT e ficheiro para JOVMAIN"));

    // Only the end of the first record's data may start the name; a file for no model is not for
    // the chip's model either.
    records = {{0xC000, bytes_of("JOVabcdefghijklm")}, {0xC010, bytes_of("MAINxyz")}};
    EXPECT_EQ(run(write_file(records), &output), 255);
    EXPECT_TRUE(has(output, "non atopado modelo")) << output;
    EXPECT_TRUE(has(output, "Erro de modelo <=> ficheiro. Modelo JOV_BAT e ficheiro para \n"));
    EXPECT_FALSE(has(chip_log(), "boot entry"));
}

TEST_F(PowerflashTest, ABatteryWhoseDataCannotBeSavedIsNotFlashed) {
    for (const char* command : {"40", "58", "00"}) {
        SCOPED_TRACE(command);
        chip(std::string("model JOV_BAT\nsilent ") + command + "\n");
        std::string output;
        EXPECT_EQ(run(write_file(firmware("JOV_BAT")), &output), 255);
        EXPECT_TRUE(has(output, "non se gardaron os datos da bateria")) << output;
        EXPECT_FALSE(has(chip_log(), "boot entry"));
    }
}

TEST_F(PowerflashTest, BadCommandLinesEndWithTheirMessage) {
    struct usage_case {
        std::string arguments;
        const char* message;
    };
    const std::string file = write_file(firmware("QV7ARIA"));
    for (const auto& c : {usage_case{"", "faltan parametros"},
                          usage_case{"/dev/i2c-2 0x45", "powerflash dev_i2c dir_i2c file.abs.s19"},
                          usage_case{"/dev/i2c-2 -q 0x45", "faltan parametros"},
                          usage_case{"/dev/i2c-2 255 " + file, "DIR I2C erronea"},
                          usage_case{"/dev/i2c-2 0xZZ " + file, "DIR I2C erronea"},
                          usage_case{"/dev/i2c-2 4x5 " + file, "DIR I2C erronea"},
                          usage_case{"/dev/i2c-2 0x45 /tmp/none.s19",
                                     "Error open file /tmp/none.s19 (looked for under the bench root "}}) {
        SCOPED_TRACE(c.arguments);
        std::string output;
        EXPECT_EQ(run_capture(program_command("powerflash") + " " + c.arguments, &output, true), 255);
        EXPECT_TRUE(has(output, c.message)) << output;
    }
    EXPECT_EQ(chip_log(), "");
}

TEST_F(PowerflashTest, AProcessHoldingTheBusIsEndedButNeverTheFlasherItself) {
    chip("model QV7ARIA\nboot 1 1\n");
    std::string holder_pid;
    // A holder that its shell leaves behind, so that it is reaped as soon as it ends.
    ASSERT_EQ(run_capture("sleep 30 >/dev/null 2>&1 & echo $!", &holder_pid), 0);
    const pid_t holder = std::stoi(holder_pid);
    // fuser names the holder and the flasher itself (the stub's parent).
    std::ofstream(real("/bin/fuser")) << "#!/bin/sh\necho \" " << holder << " $PPID\"\n";
    std::string output;
    EXPECT_EQ(run(write_file(firmware("QV7ARIA")), &output), 0) << output;
    EXPECT_TRUE(has(output, "pid " + std::to_string(holder) + " ocupando bus /dev/i2c-2\n")) << output;
    EXPECT_TRUE(has(output, "proceso propio, non se mata")) << output;
    wait_until([&] { return kill(holder, 0) != 0; });
    EXPECT_EQ(kill(holder, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(PowerflashTest, TheFibreModuleIsPoweredBeforeItIsAsked) {
    for (const char* line : {"/sys/class/gpio/gpio478", "/sys/class/gpio/gpio466"}) {
        std::filesystem::create_directories(real(line));
        std::ofstream(real(std::string(line) + "/value")) << "0";
    }
    chip("model JOV_FIB\n");
    std::string output;
    EXPECT_EQ(run(write_file(firmware("JOV_FIB")), &output), 0) << output;
    EXPECT_EQ(read_text("/sys/class/gpio/gpio478/value"), "1");
    EXPECT_EQ(read_text("/sys/class/gpio/gpio466/value"), "1");
}

}  // namespace
