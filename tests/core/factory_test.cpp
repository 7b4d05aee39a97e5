// Factory data in the two flash images and the service-mode switch.
#include "core/factory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/config.h"
#include "core/utils.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

class FactoryTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        factory_mode = 0;
        debug_mode[0] = debug_mode[1] = 0;
        factory_set_password_hook(nullptr);
    }
    void TearDown() override {
        factory_mode = 0;
        factory_set_password_hook(nullptr);
        BenchRootTest::TearDown();
    }
    std::string flash(const char* image, long offset, size_t n) const {
        return read_text(image).substr(static_cast<size_t>(offset), n);
    }
};

TEST_F(FactoryTest, TextSlotsLandAtTheirOffsetsWithTheirNumber) {
    ASSERT_EQ(factory_text_write("MAINBOARD-7", 1), 1);
    EXPECT_EQ(flash("/dev/mtdblock2", 64, 17), std::string("MAINBOARD\0\0\0\0\0\0\0\x07", 17));
    ASSERT_EQ(factory_text_write("PRE0001", 6), 1);
    EXPECT_EQ(flash("/dev/mtdblock2", 32, 17), std::string("PRE0001\0\0\0\0\0\0\0\0\0\xFF", 17));
    ASSERT_EQ(factory_text_write("ABCDEFGHIJKLMNOPQRST-255", 5), 1);  // the name is cut to 16 bytes
    EXPECT_EQ(flash("/dev/mtdblock2", 160, 17), "ABCDEFGHIJKLMNOP\xFF");
    // Neighbouring slots stay erased.
    EXPECT_EQ(flash("/dev/mtdblock2", 96, 32), std::string(32, '\xFF'));
    uint8_t text[16];
    ASSERT_EQ(factory_text_read(text, 1), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 9), "MAINBOARD");
}

TEST_F(FactoryTest, BadKindsAndNumbersAreRefused) {
    uint8_t buffer[16];
    std::memset(buffer, 0x33, sizeof buffer);
    EXPECT_EQ(factory_text_read(buffer, 7), -1);
    EXPECT_EQ(factory_text_read(buffer, 9), -1);
    EXPECT_EQ(buffer[0], 0x33);
    EXPECT_EQ(factory_text_write("X-1", 7), -1);
    EXPECT_EQ(factory_text_write("X-256", 1), -1);
    EXPECT_EQ(factory_text_write("X-1a", 1), -1);
    EXPECT_EQ(flash("/dev/mtdblock2", 64, 17), std::string(17, '\xFF'));
}

TEST_F(FactoryTest, MacModelReferenceAndKeypadVersionDoNotOverlap) {
    const uint8_t mac[6] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    ASSERT_EQ(factory_mac_write(mac), 1);
    ASSERT_EQ(keypad_hwver_write(0x0203), 1);
    ASSERT_EQ(factory_text_write("QV7ARIA-PRO", 8), 1);
    uint8_t back[6];
    ASSERT_EQ(factory_mac_read(back), 6);
    EXPECT_EQ(std::memcmp(back, mac, 6), 0);
    EXPECT_EQ(flash("/dev/mtdblock3", 6, 2), "\x03\x02");
    uint8_t ref[16];
    ASSERT_EQ(config_get_ref(ref), 16);
    EXPECT_STREQ(reinterpret_cast<char*>(ref), "QV7ARIA");
    ASSERT_EQ(factory_text_write("001122334455", 4), 1);  // kind 4 takes the first 6 name bytes
    EXPECT_EQ(flash("/dev/mtdblock3", 0, 6), "001122");
}

TEST_F(FactoryTest, RegionAndModeBytes) {
    EXPECT_EQ(factory_zone_read(), -1);  // erased
    EXPECT_EQ(factory_lang_read(), -1);
    EXPECT_EQ(factory_mode_read(), 0);  // an erased byte is not service mode
    ASSERT_EQ(factory_zone_write(0x90), 1);
    EXPECT_LT(factory_zone_read(), 0);
    ASSERT_EQ(factory_zone_write(6), 1);
    ASSERT_EQ(factory_lang_write(10), 1);
    ASSERT_EQ(factory_flag19_write(1), 1);
    EXPECT_EQ(factory_zone_read(), 6);
    EXPECT_EQ(factory_lang_read(), 10);
    EXPECT_EQ(factory_flag19_read(), 1);
    EXPECT_EQ(flash("/dev/mtdblock3", 16, 5), "\xFF\x06\xFF\x01\x0A");
}

TEST_F(FactoryTest, MissingPartitionReadsAsUnset) {
    std::filesystem::remove(real("/dev/mtdblock3"));
    EXPECT_EQ(factory_mode_read(), 0);
    EXPECT_EQ(factory_lang_read(), -1);
    EXPECT_EQ(factory_zone_write(1), -1);
}

TEST_F(FactoryTest, SerialGoesIntoTheFirstErasedSlotOnly) {
    ASSERT_EQ(factory_serial_write_empty("P123"), 1);
    EXPECT_EQ(flash("/dev/mtdblock2", 32, 4), "P123");
    ASSERT_EQ(factory_serial_write_empty("F456"), 1);
    EXPECT_EQ(flash("/dev/mtdblock2", 0, 4), "F456");
    const std::string before = read_text("/dev/mtdblock2");
    EXPECT_EQ(factory_serial_write_empty("X789"), 0);
    EXPECT_EQ(read_text("/dev/mtdblock2"), before);
    uint8_t serial[16];
    ASSERT_EQ(factory_serial_read(serial), 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 4), "F456");
}

int g_password_calls[2];
int record_password(int service) {
    ++g_password_calls[service];
    return 0;
}

TEST_F(FactoryTest, ServiceModeOnAndOffChangesMarkerAndFlashTogether) {
    g_password_calls[0] = g_password_calls[1] = 0;
    factory_set_password_hook(record_password);
    snprintf(config.ter_plan_name, sizeof config.ter_plan_name, "%s", "OIRT");
    ASSERT_EQ(set_debug_mode(1), 1);
    EXPECT_TRUE(is_debug_mode());
    EXPECT_EQ(flash("/dev/mtdblock3", 16, 1), "\x01");
    EXPECT_EQ(factory_mode_read(), 1);
    EXPECT_EQ(factory_mode, 1);
    EXPECT_EQ(debug_mode[0] + debug_mode[1], 2);
    EXPECT_STREQ(config.ter_plan_name, "CCIR");
    EXPECT_STREQ(config.sat_plan_name, "Astra19");
    EXPECT_EQ(g_password_calls[1], 1);
    EXPECT_EQ(plat_check_writable("/etc/default/debug"), -1);  // read-only again

    ASSERT_EQ(set_debug_mode(0), 1);
    EXPECT_FALSE(is_debug_mode());
    EXPECT_EQ(flash("/dev/mtdblock3", 16, 1), std::string(1, '\0'));
    EXPECT_EQ(factory_mode, 0);
    EXPECT_EQ(g_password_calls[0], 1);
}

TEST_F(FactoryTest, ServiceModeFailsWholeWhenTheFlashCannotBeWritten) {
    std::filesystem::remove(real("/dev/mtdblock3"));
    EXPECT_EQ(set_debug_mode(1), -1);
    EXPECT_FALSE(is_debug_mode());  // the marker was taken back
    EXPECT_EQ(factory_mode, 0);
}

}  // namespace
