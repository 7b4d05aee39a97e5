// The settings table judged through the store: the defaults a reset gives are the rows' defaults,
// and a stored value outside a row's legal values is refused by the load (each bound, every row).
#include "core/config_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "core/factory.h"
#include "tests/support/bench_root.h"
#include "tests/support/capture_stdout.h"

namespace {

using bytes = std::vector<uint8_t>;

int64_t int_field(const config_record& record, const config_setting& row) {
    const auto* field = reinterpret_cast<const uint8_t*>(&record) + row.offset;
    if (row.datatype == CFG_U32) {
        uint32_t value;
        memcpy(&value, field, sizeof value);
        return value;
    }
    int32_t value;
    memcpy(&value, field, sizeof value);
    return value;
}

void set_int_field(config_record& record, const config_setting& row, int32_t value) {
    memcpy(reinterpret_cast<uint8_t*>(&record) + row.offset, &value, sizeof value);
}

std::string text_field(const config_record& record, const config_setting& row) {
    return reinterpret_cast<const char*>(&record) + row.offset;
}

bytes image_of(const config_record& record) {
    bytes b(kConfigFileMax);
    b.resize(static_cast<size_t>(serialize_config(&record, b.data())));
    return b;
}

class ConfigSettingsTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_set_hooks({});
        factory_mode = 0;
        channel_instances_reset();
    }
    config_record defaults() const {
        config_record r{};
        // A zone whose presets name only the plans.
        captured_stdout([&] { config_defaults_for_zone(&r, kPlansOnlyZone); });
        return r;
    }
    static constexpr int kPlansOnlyZone = 2;
};

TEST_F(ConfigSettingsTest, AResetGivesEverySettingTheDefaultOfItsRow) {
    const config_record r = defaults();
    for (const config_setting& row : kConfigSettings) {
        SCOPED_TRACE(row.name);
        const bool preset_plan = row.offset == offsetof(config_record, ter_plan_name) ||
                                 row.offset == offsetof(config_record, sat_plan_name);
        switch (row.datatype) {
            case CFG_INT:
            case CFG_U32:
                EXPECT_EQ(int_field(r, row), row.default_value);
                EXPECT_TRUE(config_setting_legal(row, row.default_value));
                break;
            case CFG_STRING:
                if (!preset_plan) {
                    EXPECT_EQ(text_field(r, row), row.default_text ? row.default_text : "");
                }
                break;
            default:
                EXPECT_EQ(bytes(reinterpret_cast<const uint8_t*>(&r) + row.offset,
                                reinterpret_cast<const uint8_t*>(&r) + row.offset + row.size),
                          bytes(row.size, 0));
        }
    }
    EXPECT_EQ(text_field(r, CONFIG_SETTING(ter_plan_name)), "CCIR+LTE");
    EXPECT_EQ(r.config_magic_code, kConfigMagic);
}

// Each stored int setting of bounded values: its last legal value is taken, the one above it is
// refused with a warning and the value before stays.
TEST_F(ConfigSettingsTest, TheLoadTakesEachRowsLastLegalValueAndRefusesTheOneAbove) {
    int bounded = 0;
    for (const config_setting& row : kConfigSettings) {
        if (row.item == kNotSaved || row.datatype != CFG_INT || row.last == kAnyValue) continue;
        SCOPED_TRACE(row.name);
        ++bounded;
        const config_record before = defaults();
        for (int32_t stored : {row.last, row.last + 1}) {
            config_record file = before;
            set_int_field(file, row, stored);
            const bytes image = image_of(file);
            config_record read = before;
            const std::string out = captured_stdout(
                [&] { EXPECT_EQ(deserialize_config(image.data(), image.size(), &read), int(image.size())); });
            const bool legal = stored == row.last;
            EXPECT_EQ(int_field(read, row), legal ? stored : int_field(before, row)) << stored;
            EXPECT_EQ(out.find("out of range") != std::string::npos, !legal) << out;
        }
    }
    EXPECT_EQ(bounded, 35);  // every bounded item of the file
}

// Through the store: a file whose bandwidth is no bandwidth code loads with the default one.
TEST_F(ConfigSettingsTest, AFileWithAnUnknownBandwidthLoadsWithTheDefaultBandwidth) {
    config_record file = defaults();
    file.bw = code_from<config_bandwidth_code>(BANDWIDTH_8MHZ + 1);
    file.span = 5;
    captured_stdout([&] { ASSERT_EQ(config_save(&file), 1); });
    config_record loaded{};
    captured_stdout([&] { EXPECT_EQ(config_load(&loaded), 1); });
    EXPECT_EQ(code_value(loaded.bw), CONFIG_SETTING(bw).default_value);
    EXPECT_EQ(loaded.span, 5);
}

}  // namespace
