#include "tests/support/si2183_fixture.h"

#include <fstream>

#include "bench/models/i2c_bus.h"
#include "bench/seam/bench.h"
#include "core/i2c.h"
#include "platform/platform.h"

void Si2183Test::SetUp() {
    BenchRootTest::SetUp();
    bench_clock_set_virtual(true);
    i2c_bus_rf = i2c_open("/dev/i2c-2");
    ASSERT_GE(i2c_bus_rf, 0);
    demod = bench_si2183_get();
    ASSERT_TRUE(demod);
    Si2183_L1_InitContext(&api, 0x65);
}

void Si2183Test::TearDown() {
    if (i2c_bus_rf >= 0) plat_close(i2c_bus_rf);
    i2c_bus_rf = -1;
    bench_clock_set_virtual(false);
    BenchRootTest::TearDown();
}

void Si2183Test::boot() {
    ASSERT_EQ(Si2183_L1_BootWithPatch(&api), SI2183_NO_ERROR);
    clear_log();
}

std::vector<std::string> Si2183Test::demod_messages() const {
    std::vector<std::string> out;
    for (const auto& line : bench_log_lines("i2c.log"))
        if (line.rfind("2 0x65 ", 0) == 0) out.push_back(line.substr(7));
    return out;
}

std::vector<std::string> Si2183Test::demod_writes() const {
    std::vector<std::string> out;
    for (const auto& m : demod_messages())
        if (m.rfind("W ", 0) == 0) out.push_back(m.substr(2));
    return out;
}

void Si2183Test::clear_log() const {
    std::ofstream(real("/var/log/bench/i2c.log"), std::ios::trunc);
}
