// Demodulator properties and boot against the bench's demodulator model: packing, the writes that
// the shadow saves, the download order, the patch chosen by the part information, and the
// configuration after a boot.
#include <gmock/gmock.h>

#include <set>

#include "bench/models/i2c_bus.h"
#include "frontend/si2183_patches.h"
#include "tests/support/si2183_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

std::vector<uint16_t> written_codes(const std::vector<std::pair<uint16_t, uint16_t>>& writes) {
    std::vector<uint16_t> codes;
    for (const auto& w : writes) codes.push_back(w.first);
    return codes;
}

// What the chip sees of an image: FNV-1a over each line sent (length, then bytes).
std::pair<int, uint32_t> expected_download(const si2183_patch_image& image) {
    uint32_t hash = 2166136261u;
    int lines = 0;
    auto add = [&](const uint8_t* bytes, int n) {
        ++lines;
        hash = (hash ^ static_cast<uint8_t>(n)) * 16777619u;
        for (int i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    };
    for (int i = 0; i < image.count; ++i) {
        const uint8_t* record = image.data + i * image.record_size;
        if (image.record_size == 8)
            add(record, 8);
        else if (record[0] != 0)
            add(record + 1, record[0]);
    }
    return {lines, hash};
}

// ---- packing ----------------------------------------------------------------------------------------

TEST(Si2183Properties, FieldsPackIntoTheirBits) {
    Si2183_PropertyRecord prop{};
    prop.dd_mode = {8, 2, 0, 0};
    prop.dd_ts_setup_ser = {15, 3, 15, 3, 1, 0, 0, 0};
    prop.dd_ts_setup_par = {3, 1, 3, 1, 1, 0, 0, 5};
    prop.scan_int_sense = {1, 0, 0, 1};
    prop.dvbt2_fef_tuner = {1, 1, 1};
    prop.dd_ts_freq.value = 0xFFFF;  // 14 bits
    const std::pair<uint16_t, uint16_t> cases[] = {{0x100A, 0x0028}, {0x1008, 0x1FFF}, {0x1009, 0xB4D3},
                                                   {0x0307, 0x0201}, {0x1302, 0x1101}, {0x100D, 0x3FFF}};
    for (const auto& [code, word] : cases) {
        uint16_t packed = 0;
        ASSERT_EQ(Si2183_L1_PropertyToWord(&prop, code, &packed), 0) << std::hex << code;
        EXPECT_EQ(packed, word) << std::hex << code;
        Si2183_PropertyRecord back{};
        ASSERT_EQ(Si2183_L1_WordToProperty(&back, code, word), 0);
        uint16_t again = 0;
        Si2183_L1_PropertyToWord(&back, code, &again);
        EXPECT_EQ(again, word) << std::hex << code;
    }
    EXPECT_EQ(prop.dd_mode.modulation, 2);
}

TEST(Si2183Properties, UnknownCodeGives241AndWritesNothing) {
    Si2183_PropertyRecord prop{};
    uint16_t word = 0xBEEF;
    EXPECT_EQ(Si2183_L1_PropertyToWord(&prop, 0x1011, &word), SI2183_ERR_UNKNOWN_PROPERTY);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(Si2183_L1_WordToProperty(&prop, 0x9999, 1), SI2183_ERR_UNKNOWN_PROPERTY);
}

TEST(Si2183Properties, MediaOfEveryModulationCode) {
    Si2183_L1_Context api;
    Si2183_L1_InitContext(&api, 0x65);
    for (uint16_t code : {1, 2, 3, 4, 7, 11, 50}) EXPECT_EQ(Si2183_L1_MediaOfMode(&api, code), 1) << code;
    for (uint16_t code : {8, 9, 10}) EXPECT_EQ(Si2183_L1_MediaOfMode(&api, code), 2) << code;
    for (uint16_t code : {0, 5, 6, 12, 14, 16}) EXPECT_EQ(Si2183_L1_MediaOfMode(&api, code), 0) << code;
    const std::pair<uint16_t, int> auto_detect[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 0}};
    for (const auto& [detect, media] : auto_detect) {
        api.prop.dd_mode.auto_detect = detect;
        EXPECT_EQ(Si2183_L1_MediaOfMode(&api, 15), media) << detect;
    }
}

// ---- writes against the shadow ------------------------------------------------------------------

TEST_F(Si2183Test, ShadowAfterBootHoldsWhatTheChipHolds) {
    boot();
    const uint16_t* codes = nullptr;
    int count = Si2183_L1_PropertyCodes(&codes);
    ASSERT_EQ(count, 61);
    for (int i = 0; i < count; ++i) {
        uint16_t word = 0;
        Si2183_L1_PropertyToWord(&api.propShadow, codes[i], &word);
        EXPECT_EQ(word, demod->property(codes[i])) << Si2183_L1_PropertyName(codes[i]);
    }
}

TEST_F(Si2183Test, SameValueTwiceSendsOneSetProperty) {
    boot();
    api.prop.dd_if_input_freq.value = 36125;
    EXPECT_EQ(Si2183_L1_SetProperty2(&api, Si2183_DD_IF_INPUT_FREQ_PROP), 0);
    EXPECT_EQ(Si2183_L1_SetProperty2(&api, Si2183_DD_IF_INPUT_FREQ_PROP), 0);
    EXPECT_THAT(demod_writes(), ElementsAre("14 00 0B 10 1D 8D"));
    EXPECT_EQ(demod->property(0x100B), 36125);
    EXPECT_EQ(api.propShadow.dd_if_input_freq.value, 36125);

    api.download_on_change = 0;  // then every write goes out
    EXPECT_EQ(Si2183_L1_SetProperty2(&api, Si2183_DD_IF_INPUT_FREQ_PROP), 0);
    EXPECT_EQ(demod_writes().size(), 2u);
}

TEST_F(Si2183Test, FailedWriteKeepsTheShadowSoTheNextWriteRetries) {
    boot();
    demod->set_error_opcode(0x14);
    api.prop.dd_mode.modulation = Si2183_DD_MODE_DVBC;
    EXPECT_EQ(Si2183_L1_SetProperty2(&api, Si2183_DD_MODE_PROP), SI2183_ERR_STATUS);
    EXPECT_EQ(api.propShadow.dd_mode.modulation, Si2183_DD_MODE_DVBT);
    demod->set_error_opcode(-1);
    EXPECT_EQ(Si2183_L1_SetProperty2(&api, Si2183_DD_MODE_PROP), 0);
    EXPECT_EQ(demod->property(0x100A), 0x0038);
    EXPECT_EQ(Si2183_L1_SetProperty2(&api, 0x1011), SI2183_ERR_UNKNOWN_PROPERTY);
    EXPECT_EQ(demod_writes().size(), 2u);
}

TEST_F(Si2183Test, DownloadAfterBootSendsOnlyWhatDiffersInItsOrder) {
    struct download_case {
        const char* name;
        bench_si2183_persona persona;
        bool secondary_ts;
    };
    auto dual = [](bench_si2183_persona p, uint8_t die) {
        p.mcm_die = die;
        return p;
    };
    const download_case cases[] = {
        {"single die", bench_si2183_persona::image1(), false},
        {"die A, firmware 6", dual(bench_si2183_persona::image1(), 1), true},
        {"die B, firmware 5", dual(bench_si2183_persona::image2(), 2), true},
        {"die A, firmware 2", dual(bench_si2183_persona::image3(), 1), false},
    };
    for (const auto& c : cases) {
        demod->reset();
        demod->set_persona(c.persona);
        Si2183_L1_InitContext(&api, 0x65);
        ASSERT_EQ(Si2183_L1_BootAndConfigure(&api), 0) << c.name;
        std::vector<uint16_t> expected = {0x100E, 0x1007};
        if (c.secondary_ts) expected.insert(expected.end(), {0x1015, 0x1016});
        expected.insert(expected.end(),
                        {0x100F, 0x1001, 0x1009, 0x1008, 0x1701, 0x1502, 0x1402, 0x1803, 0x0301});
        EXPECT_THAT(written_codes(demod->property_writes()), ElementsAreArray(expected)) << c.name;
    }
}

// ---- boot -----------------------------------------------------------------------------------------

TEST(Si2183Patches, ImagesHaveTheirShapes) {
    const std::pair<int, int> shapes[] = {{1032, 17}, {1205, 17}, {3209, 8}};
    for (int image = 1; image <= 3; ++image) {
        si2183_patch_image p = si2183_patch_get(image);
        ASSERT_NE(p.data, nullptr);
        EXPECT_EQ(p.count, shapes[image - 1].first);
        EXPECT_EQ(p.record_size, shapes[image - 1].second);
        if (p.record_size == 17) {
            for (int i = 0; i < p.count; ++i) EXPECT_LE(p.data[i * 17], 16);
        }
    }
    EXPECT_EQ(si2183_patch_get(0).data, nullptr);
    EXPECT_EQ(si2183_patch_get(4).data, nullptr);
}

TEST(Si2183Patches, ChoiceByPartInformation) {
    struct choice {
        uint8_t part, rev, rom, major, minor, build;
        int image;
    };
    const choice cases[] = {
        {83, 2, 2, '6', '0', 1, 1}, {0, 9, 2, '6', '0', 1, 1},  {62, 3, 2, '6', '0', 1, 1},
        {64, 3, 2, '6', '0', 1, 1}, {66, 4, 2, '6', '0', 1, 1}, {80, 3, 2, '6', '0', 1, 0},
        {83, 2, 2, '6', '0', 2, 0}, {83, 2, 1, '6', '0', 1, 0}, {83, 1, 1, '5', '5', 1, 2},
        {69, 3, 1, '5', '5', 1, 2}, {60, 2, 1, '5', '5', 1, 2}, {0, 1, 1, '5', '5', 1, 0},
        {69, 1, 2, '2', '0', 3, 3}, {68, 1, 2, '2', '0', 3, 0}, {83, 7, 2, '6', '0', 1, 0},
        {61, 3, 2, '6', '0', 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(si2183_patch_for_part(c.part, c.rev, c.rom, c.major, c.minor, c.build), c.image)
            << int(c.part) << " rev " << int(c.rev) << " rom " << int(c.rom);
}

TEST_F(Si2183Test, BootDownloadsThePatchThatFitsEachChip) {
    const std::pair<bench_si2183_persona, int> cases[] = {{bench_si2183_persona::image1(), 1},
                                                          {bench_si2183_persona::image2(), 2},
                                                          {bench_si2183_persona::image3(), 3}};
    for (const auto& [persona, image] : cases) {
        demod->reset();
        demod->set_persona(persona);
        Si2183_L1_InitContext(&api, 0x65);
        api.firmware_download_ms = 12345;
        ASSERT_EQ(Si2183_L1_BootWithPatch(&api), 0) << image;
        auto [lines, hash] = expected_download(si2183_patch_get(image));
        EXPECT_EQ(demod->patch_lines(), lines) << image;
        EXPECT_EQ(demod->patch_hash(), hash) << image;
        EXPECT_EQ(demod->state(), bench_si2183::power_state::firmware);
        EXPECT_EQ(api.firmware_loaded, 1);
        EXPECT_NE(api.firmware_download_ms, 12345u);
        EXPECT_EQ(api.rsp.part_info.part, persona.part);
        EXPECT_EQ(api.rsp.part_info.romid, persona.romid);
        EXPECT_EQ(api.rsp.part_info.serial, persona.serial);
        EXPECT_EQ(api.rsp.get_rev.fwmajor, persona.pmajor);
        EXPECT_EQ(api.rsp.get_rev.patch, persona.patch);
        EXPECT_EQ(api.rsp.get_rev.chiprev, persona.chiprev);
        EXPECT_EQ(api.rsp.get_rev.rx, 1);
        EXPECT_EQ(api.cmd.power_up.reset, 8);  // the next power-up resumes the firmware
    }
    // The power-up bytes of a crystal start: reset 1, function 0, 16 MHz.
    auto writes = demod_writes();
    EXPECT_THAT(std::vector<std::string>(writes.begin(), writes.begin() + 3),
                ElementsAre("C0 12 00 0C 3F 02 16 00 00 00 00 00 00", "C0 06 01 0F 00 20 00 01", "02"));
    EXPECT_EQ(writes.end()[-2], "01 01");
    EXPECT_EQ(writes.back(), "11");
}

TEST_F(Si2183Test, BootFailures) {
    demod->set_persona(bench_si2183_persona::no_image());
    EXPECT_EQ(Si2183_L1_BootWithPatch(&api), SI2183_ERR_FIRMWARE);
    EXPECT_EQ(demod->patch_lines(), 0);
    EXPECT_EQ(api.firmware_loaded, 0);
    EXPECT_EQ(demod->state(), bench_si2183::power_state::boot_loader);

    demod->reset();
    Si2183_L1_InitContext(&api, 0x65);
    demod->set_exit_fails(true);
    EXPECT_EQ(Si2183_L1_BootWithPatch(&api), SI2183_ERR_START_FIRMWARE);

    demod->reset();
    Si2183_L1_InitContext(&api, 0x65);
    demod->set_error_opcode(0x05);  // every patch line is refused
    EXPECT_EQ(Si2183_L1_BootWithPatch(&api), SI2183_ERR_FIRMWARE);
    EXPECT_EQ(api.firmware_loaded, 0);
    EXPECT_EQ(demod->state(), bench_si2183::power_state::boot_loader);

    demod->reset();
    Si2183_L1_InitContext(&api, 0x65);
    demod->set_error_opcode(0x02);
    EXPECT_EQ(Si2183_L1_BootWithPatch(&api), SI2183_ERR_STATUS);
}

TEST_F(Si2183Test, EmptyRecordsSendNothing) {
    api.cmd.power_up.reset = 1;
    ASSERT_EQ(Si2183_L1_StartClockPowerUp(&api), 0);
    uint8_t records[3 * 17] = {};
    records[17] = 2;
    records[18] = 0x05;
    records[19] = 0x99;
    clear_log();
    EXPECT_EQ(Si2183_L1_LoadPatch17(&api, records, 3), 0);
    EXPECT_THAT(demod_writes(), ElementsAre("05 99"));
    records[34] = 17;  // a count above 16 is a broken image, not a longer line
    EXPECT_EQ(Si2183_L1_LoadPatch17(&api, records, 3), SI2183_ERR_FIRMWARE);
}

TEST_F(Si2183Test, ClockFollowsTheMediaAndKeepsTheCrystalTuneCapacitor) {
    const struct {
        uint16_t standard;
        uint16_t clock_mode;
        uint8_t tune_cap;
    } steps[] = {
        {Si2183_DD_MODE_DVBT, 575, 12}, {Si2183_DD_MODE_DVBS2, 1536, 0}, {Si2183_DD_MODE_DVBC, 575, 12}};
    for (const auto& s : steps) {
        api.standard = s.standard;
        api.cmd.power_up.reset = 1;
        ASSERT_EQ(Si2183_L1_StartClockPowerUp(&api), 0);
        EXPECT_EQ(demod->clock_mode(), s.clock_mode) << s.standard;
        EXPECT_EQ(demod->tune_cap(), s.tune_cap) << s.standard;
    }
    const std::pair<uint8_t, const char*> freqs[] = {
        {16, "C0 06 01 0F 00 20 00 01"}, {24, "C0 06 01 0F 00 20 20 01"}, {27, "C0 06 01 0F 00 20 30 01"}};
    for (const auto& [mhz, bytes] : freqs) {
        clear_log();
        api.tuner_ter_clock_freq = mhz;
        api.cmd.power_up.reset = 1;
        ASSERT_EQ(Si2183_L1_StartClockPowerUp(&api), 0);
        EXPECT_EQ(demod_writes().at(1), bytes);
    }
}

TEST_F(Si2183Test, ConfigurationAfterBootByDieAndMedia) {
    struct config_case {
        uint8_t die;
        uint16_t standard;
        std::vector<std::string> commands;
    };
    const config_case cases[] = {
        {0, Si2183_DD_MODE_DVBT, {"51 00", "88 01 01 01 01", "89 21 06 12 00 00", "12 08 04"}},
        {1, Si2183_DD_MODE_DVBT, {"51 00", "88 01 00 01 00", "89 21 06 12 00 00", "12 08 08"}},
        {2, Si2183_DD_MODE_DVBS, {"51 00", "88 00 01 00 01", "8A 14 12 00 00 00", "12 08 00"}},
    };
    for (const auto& c : cases) {
        demod->reset();
        auto persona = bench_si2183_persona::image1();
        persona.mcm_die = c.die;
        demod->set_persona(persona);
        Si2183_L1_InitContext(&api, 0x65);
        api.standard = c.standard;
        ASSERT_EQ(Si2183_L1_BootWithPatch(&api), 0);
        clear_log();
        api.prop.dd_if_input_freq.value = 36125;  // a change of another layer, reset by the configuration
        EXPECT_EQ(Si2183_L1_ConfigureAfterBoot(&api), 0);
        auto writes = demod_writes();
        ASSERT_GE(writes.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(writes.begin(), writes.begin() + 4), c.commands) << int(c.die);
        EXPECT_EQ(writes.back(), "8E 86 42 01 06 00 00 00");
        EXPECT_EQ(api.prop.dd_if_input_freq.value, 5000);
        EXPECT_EQ(demod->register_value(134, 66, 1), 6u);
    }
}

TEST_F(Si2183Test, BootAndConfigureLeavesItsTraceInTheBusLog) {
    ASSERT_EQ(Si2183_L1_BootAndConfigure(&api), 0);
    std::vector<std::string> properties;
    for (const auto& w : demod_writes())
        if (w.rfind("14 ", 0) == 0) properties.push_back(w);
    EXPECT_THAT(properties, ElementsAre("14 00 0E 10 00 00", "14 00 07 10 00 20", "14 00 0F 10 1E 00",
                                        "14 00 01 10 10 00", "14 00 09 10 00 00", "14 00 08 10 00 00",
                                        "14 00 01 17 64 00", "14 00 02 15 88 13", "14 00 02 14 88 13",
                                        "14 00 03 18 10 00", "14 00 01 03 0C 00"));
    // Nothing is written a second time: the shadow holds the chip's values now.
    clear_log();
    Si2183_L1_ConfigureAfterBoot(&api);
    for (const auto& w : demod_writes()) EXPECT_NE(w.rfind("14 ", 0), 0u) << w;
}

}  // namespace
