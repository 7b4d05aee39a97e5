// The record serialiser: round trips of every record type, exact byte layouts, and damaged
// records refused whole without a read beyond the bytes given.
#include "core/serial.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/capture_stdout.h"

namespace {

using bytes = std::vector<uint8_t>;

channel_record sample_channel() {
    channel_record c{};
    c.id = 0xBEEF;
    c.frequency = 786000000;
    c.bandwidth = 8000000;
    c.satellite = CHANNEL_SATELLITE;
    c.polarisation = POL_HORIZONTAL_HIGH;
    std::strcpy(c.name, "CH60");
    std::strcpy(c.plan_name, "CCIR+LTE extended plan");
    c.video_offset = 0x01020304;
    c.kind = CHANNEL_KIND_DIGITAL;
    c.level = 653;
    c.cn = -250;
    c.cber = 435;
    c.j83b_ber1 = 512;
    c.j83b_ber2 = 620;
    c.mer = 312;
    c.spare_measure = 7;
    c.symbol_rate = -1;
    c.lock = 1;
    c.constellation = CONSTELLATION_64QAM;
    c.standard = STANDARD_J83B;
    c.analog_level = 701;
    c.audio_level = 555;
    c.analog_cn = 480;
    c.va = 146;
    c.temperature = -123;
    c.audio_offset = 4500;
    return c;
}

quality_profile sample_profile() {
    quality_profile p{};
    p.id = 51;
    std::strcpy(p.names[0], "Default");
    std::strcpy(p.names[6], "Профиль");
    std::strcpy(p.icons[0], "DEF");
    std::strcpy(p.icons[6], "ПР");
    p.version = 12;
    p.units = 2;
    for (int i = 0; i < kProfileMarks; ++i) p.marks[i] = {i * 10, i * 10 + 5, -i, 0};
    return p;
}

TEST(SerialTest, ChannelRecordHasTheLegacyByteLayout) {
    channel_record c = sample_channel();
    uint8_t out[64];
    ASSERT_EQ(serialize_channel(&c, out), 49);
    EXPECT_EQ(out[0], SER_CHANNEL_TYPE);
    EXPECT_EQ(out[1], 44);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0xEF);  // id little-endian
    EXPECT_EQ(out[4], 0xBE);
    EXPECT_EQ(std::memcmp(out + 3 + 10, "CH60\0\0\0\0\0\0\0", 11), 0);
    EXPECT_EQ(std::memcmp(out + 3 + 21, "CCIR+LTE ex", 11), 0);  // the first 11 bytes of the plan name
    EXPECT_EQ(out[3 + 32], 0x04);
    EXPECT_EQ(out[3 + 36], 1);
    EXPECT_EQ(out[3 + 40], 3);
    EXPECT_EQ(out[47], 0xAC);
    EXPECT_EQ(out[48], 0xFE);
}

TEST(SerialTest, ChannelRoundTripKeepsIdentityAndLeavesSatelliteAndClass) {
    channel_record c = sample_channel();
    uint8_t out[64];
    serialize_channel(&c, out);
    channel_record back{};
    back.satellite = code_from<channel_input_code>(7);
    back.polarisation = code_from<channel_pol_code>(9);
    ASSERT_EQ(deserialize_channel(out, sizeof out, &back), 49);
    EXPECT_EQ(back.id, c.id);
    EXPECT_EQ(back.frequency, c.frequency);
    EXPECT_EQ(back.bandwidth, c.bandwidth);
    EXPECT_STREQ(back.name, "CH60");
    EXPECT_STREQ(back.plan_name, "CCIR+LTE ex");
    EXPECT_EQ(back.video_offset, c.video_offset);
    EXPECT_EQ(back.satellite, code_from<channel_input_code>(7));  // the plan store sets these itself
    EXPECT_EQ(code_value(back.polarisation), 9u);
}

TEST(SerialTest, ElevenCharacterNameIsReadBackTerminated) {
    uint8_t out[64];
    channel_record c = sample_channel();
    serialize_channel(&c, out);
    std::memcpy(out + 3 + 10, "ABCDEFGHIJK", 11);  // a legacy file whose name fills the field
    channel_record back{};
    ASSERT_EQ(deserialize_channel(out, sizeof out, &back), 49);
    EXPECT_STREQ(back.name, "ABCDEFGHIJ");  // ten characters and the terminator the record needs
}

TEST(SerialTest, MeasuresRoundTripFillsOnlyTheMeasurementFields) {
    channel_record c = sample_channel();
    uint8_t out[80];
    ASSERT_EQ(serialize_measures(&c, out), 74);
    EXPECT_EQ(out[1], 69);
    EXPECT_EQ(out[3], 2);  // kind
    channel_record back{};
    std::memset(&back, 0x5A, sizeof back);
    channel_record untouched = back;
    ASSERT_EQ(deserialize_measures(out, sizeof out, &back), 74);
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.level, c.level);
    EXPECT_EQ(back.cn, c.cn);
    EXPECT_EQ(back.cber, c.cber);
    EXPECT_EQ(back.j83b_ber1, c.j83b_ber1);
    EXPECT_EQ(back.j83b_ber2, c.j83b_ber2);
    EXPECT_EQ(back.mer, c.mer);
    EXPECT_EQ(back.spare_measure, c.spare_measure);
    EXPECT_EQ(back.symbol_rate, -1);
    EXPECT_EQ(back.lock, 1u);
    EXPECT_EQ(back.constellation, c.constellation);
    EXPECT_EQ(back.standard, c.standard);
    EXPECT_EQ(back.analog_level, c.analog_level);
    EXPECT_EQ(back.audio_level, c.audio_level);
    EXPECT_EQ(back.analog_cn, c.analog_cn);
    EXPECT_EQ(back.va, c.va);
    EXPECT_EQ(back.temperature, -123);
    EXPECT_EQ(back.audio_offset, c.audio_offset);
    // Fields the record does not carry keep their bytes.
    EXPECT_EQ(back.id, untouched.id);
    EXPECT_EQ(back.vber, untouched.vber);
    EXPECT_EQ(back.link_margin, untouched.link_margin);
    EXPECT_EQ(std::memcmp(back.network_name, untouched.network_name, sizeof back.network_name), 0);
}

TEST(SerialTest, ChannelAndMeasuresTogether) {
    channel_record c = sample_channel();
    uint8_t out[130];
    ASSERT_EQ(serialize_channel_measures(&c, out), 123);
    channel_record back{};
    ASSERT_EQ(deserialize_channel_measures(out, 123, &back), 123);
    EXPECT_EQ(back.frequency, c.frequency);
    EXPECT_EQ(back.va, c.va);
    // A pair whose second record is cut short changes nothing.
    channel_record other{};
    std::string text =
        captured_stdout([&] { EXPECT_EQ(deserialize_channel_measures(out, 122, &other), -1); });
    EXPECT_NE(text.find("Error deserializando medidas"), std::string::npos);
    EXPECT_EQ(other.frequency, 0u);
}

TEST(SerialTest, ProfileRoundTripInTheConfiguredLanguage) {
    quality_profile p = sample_profile();
    uint8_t out[600];
    ASSERT_EQ(serialize_profile(&p, 6, out), 565);
    EXPECT_EQ(out[1] | out[2] << 8, 560);
    EXPECT_EQ(std::memcmp(out + 3 + 4, "Профиль", std::strlen("Профиль")), 0);
    // The mark items: position 13 (DVB-T2 link margin) is carried before 11 and 12.
    const uint8_t* item11 = out + 3 + 50 + 11 * 17;
    EXPECT_EQ(item11[0], SER_QMARK_TYPE);
    EXPECT_EQ(item11[3], 130);  // min of mark 13
    quality_profile back{};
    ASSERT_EQ(deserialize_profile(out, sizeof out, 6, &back), 565);
    EXPECT_EQ(back.id, 51);
    EXPECT_STREQ(back.names[6], "Профиль");
    EXPECT_STREQ(back.icons[6], "ПР");
    EXPECT_EQ(back.version, 12);
    EXPECT_EQ(back.units, 2);
    for (int i = 0; i < kProfileMarks; ++i) {
        EXPECT_EQ(back.marks[i].min, p.marks[i].min) << i;
        EXPECT_EQ(back.marks[i].max, p.marks[i].max) << i;
        EXPECT_EQ(back.marks[i].th_min, p.marks[i].th_min) << i;
    }
}

TEST(SerialTest, ProfileWithAnEmptyNameWritesZeros) {
    quality_profile p = sample_profile();
    uint8_t out[600];
    std::memset(out, 0x77, sizeof out);
    serialize_profile(&p, 3, out);  // no Polish name
    for (int i = 0; i < 28; ++i) EXPECT_EQ(out[3 + 4 + i], 0) << i;
}

TEST(SerialTest, QmarkAndLnbAndSingleItems) {
    quality_mark m{-5, 70000, -2, 99};
    uint8_t out[32];
    ASSERT_EQ(serialize_qmark(&m, out), 17);
    quality_mark back{};
    ASSERT_EQ(deserialize_qmark(out, 17, &back), 17);
    EXPECT_EQ(back.min, -5);
    EXPECT_EQ(back.max, 70000);
    EXPECT_EQ(back.th_min, -2);
    EXPECT_EQ(back.th_max, 0);  // the upper tolerance is not carried

    lnb_state lnb{LNB_MODE_13V_TONE, 180, 1, 17950, 230, 0x55, 1};
    ASSERT_EQ(serialize_lnb(&lnb, out), 18);
    const uint8_t expected[18] = {6, 13, 0, 4, 180, 0, 1, 0x1E, 0x46, 230, 0, 0x55, 1, 0, 0, 0, 0xAC, 0xFE};
    EXPECT_EQ(std::memcmp(out, expected, 18), 0);
    lnb_state lnb_back{};
    ASSERT_EQ(deserialize_lnb(out, 18, &lnb_back), 18);
    EXPECT_EQ(lnb_back.measured_voltage, 17950);
    EXPECT_EQ(lnb_back.start_check, 1u);

    ASSERT_EQ(serialize_u16_item(9, 0x1234, out), 7);
    const uint8_t u16[7] = {9, 2, 0, 0x34, 0x12, 0xAC, 0xFE};
    EXPECT_EQ(std::memcmp(out, u16, 7), 0);
    ASSERT_EQ(serialize_u32_item(0xF0, 0x01234FEB, out), 9);
    const uint8_t u32[9] = {0xF0, 4, 0, 0xEB, 0x4F, 0x23, 0x01, 0xAC, 0xFE};
    EXPECT_EQ(std::memcmp(out, u32, 9), 0);
}

TEST(SerialTest, PlanHeaderRoundTrip) {
    ser_plan_header h{3, "FCC", 125, 2};
    uint8_t out[32];
    ASSERT_EQ(serialize_plan_header(&h, out), 21);
    ser_plan_header back{};
    ASSERT_EQ(deserialize_plan_header(out, 21, &back), 21);
    EXPECT_EQ(back.kind, 3);
    EXPECT_STREQ(back.name, "FCC");
    EXPECT_EQ(back.count, 125);
    EXPECT_EQ(back.second, 2);
}

// One damaged record per row: every reader refuses it whole and leaves the destination untouched.
struct damage {
    const char* what;
    std::function<void(bytes&)> harm;
    size_t given;  // bytes handed to the reader; 0 = the whole (harmed) buffer
};

TEST(SerialTest, DamagedRecordsAreRefusedWhole) {
    const std::vector<damage> cases = {
        {"end mark swapped", [](bytes& b) { std::swap(b[b.size() - 2], b[b.size() - 1]); }, 0},
        {"wrong type", [](bytes& b) { b[0] = 0x42; }, 0},
        {"cut before the end mark", [](bytes&) {}, 1},
        {"only the header", [](bytes&) {}, 3},
        {"empty", [](bytes&) {}, 0xFFFF},
        {"length too short, end mark moved there",
         [](bytes& b) {
             uint16_t l = static_cast<uint16_t>(b[1] | b[2] << 8) - 4;
             b[1] = static_cast<uint8_t>(l);
             b[2] = static_cast<uint8_t>(l >> 8);
             b[3 + l] = 0xAC;
             b[4 + l] = 0xFE;
         },
         0},
        {"length longer than the buffer", [](bytes& b) { b[2] = 0x40; }, 0},
        {"length longer, end mark past it inside the buffer",
         [](bytes& b) {
             uint16_t l = static_cast<uint16_t>(b[1] | b[2] << 8) + 2;
             b[1] = static_cast<uint8_t>(l);
             b.resize(l + 5, 0);
             b[3 + l] = 0xAC;
             b[4 + l] = 0xFE;
         },
         0},
    };
    channel_record c = sample_channel();
    quality_profile p = sample_profile();
    lnb_state lnb{LNB_MODE_OFF_TONE, 130, 0, 13000, 100, 0, 0};
    quality_mark m{1, 2, 3, 4};
    ser_plan_header h{1, "CCIR", 50, 0};

    struct reader {
        const char* name;
        std::function<int(uint8_t*)> write;
        std::function<int(const uint8_t*, size_t)> read;  // -1 expected; checks the destination itself
    };
    const std::vector<reader> readers = {
        {"channel", [&](uint8_t* o) { return serialize_channel(&c, o); },
         [](const uint8_t* in, size_t n) {
             channel_record d{};
             int r = deserialize_channel(in, n, &d);
             EXPECT_EQ(d.frequency, 0u);
             return r;
         }},
        {"measures", [&](uint8_t* o) { return serialize_measures(&c, o); },
         [](const uint8_t* in, size_t n) {
             channel_record d{};
             int r = deserialize_measures(in, n, &d);
             EXPECT_EQ(d.level, 0);
             return r;
         }},
        {"profile", [&](uint8_t* o) { return serialize_profile(&p, 0, o); },
         [](const uint8_t* in, size_t n) {
             quality_profile d{};
             int r = deserialize_profile(in, n, 0, &d);
             EXPECT_EQ(d.id, 0);
             EXPECT_EQ(d.marks[0].max, 0);
             return r;
         }},
        {"qmark", [&](uint8_t* o) { return serialize_qmark(&m, o); },
         [](const uint8_t* in, size_t n) {
             quality_mark d{};
             int r = deserialize_qmark(in, n, &d);
             EXPECT_EQ(d.max, 0);
             return r;
         }},
        {"lnb", [&](uint8_t* o) { return serialize_lnb(&lnb, o); },
         [](const uint8_t* in, size_t n) {
             lnb_state d{};
             int r = deserialize_lnb(in, n, &d);
             EXPECT_EQ(d.set_voltage, 0);
             return r;
         }},
        {"plan header", [&](uint8_t* o) { return serialize_plan_header(&h, o); },
         [](const uint8_t* in, size_t n) {
             ser_plan_header d{};
             int r = deserialize_plan_header(in, n, &d);
             EXPECT_EQ(d.count, 0);
             return r;
         }},
    };
    for (const auto& r : readers) {
        for (const auto& d : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + d.what);
            bytes record(600);
            record.resize(static_cast<size_t>(r.write(record.data())));
            d.harm(record);
            size_t given = d.given == 0 ? record.size() : d.given == 0xFFFF ? 0 : record.size() - d.given;
            // The reader sees exactly `given` bytes on the heap, so ASan catches a read past them.
            bytes exact(record.begin(), record.begin() + static_cast<long>(std::min(given, record.size())));
            std::string text = captured_stdout([&] { EXPECT_EQ(r.read(exact.data(), exact.size()), -1); });
        }
    }
}

TEST(SerialTest, SwappedEndMarkPrintsTheEndMarkError) {
    channel_record c = sample_channel();
    uint8_t out[64];
    serialize_channel(&c, out);
    std::swap(out[47], out[48]);
    channel_record back{};
    std::string text = captured_stdout([&] { EXPECT_EQ(deserialize_channel(out, 49, &back), -1); });
    EXPECT_NE(text.find("Error en marca de final"), std::string::npos);
}

TEST(SerialTest, ProfileWithADamagedMarkItemIsRefused) {
    quality_profile p = sample_profile();
    uint8_t out[600];
    serialize_profile(&p, 0, out);
    out[3 + 50 + 29 * 17] = SER_PROFILE_TYPE;  // the last mark item has the wrong type
    quality_profile back{};
    std::string text = captured_stdout([&] { EXPECT_EQ(deserialize_profile(out, 565, 0, &back), -1); });
    EXPECT_NE(text.find("Error en tipo SER_QMARK_TYPE"), std::string::npos);
    EXPECT_EQ(back.marks[0].max, 0);  // nothing of it was kept
}

}  // namespace
