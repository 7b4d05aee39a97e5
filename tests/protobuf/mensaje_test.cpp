// The message schema judged by protoc: the generated code and Debian's protoc agree on the wire.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protobuf/mensaje.pb-c.h"
#include "tests/protobuf/protoc_reader.h"

namespace {

template <class T>
std::vector<uint8_t> packed(const T* message, size_t (*size)(const T*), size_t (*pack)(const T*, uint8_t*)) {
    std::vector<uint8_t> out(size(message));
    out.resize(pack(message, out.data()));
    return out;
}

TEST(Mensaje, ZeroQualityMarkPacksEmptyAndReadsFourZeros) {
    QV7__QualityMark mark;
    qv7__quality_mark__init(&mark);
    EXPECT_TRUE(packed(&mark, qv7__quality_mark__get_packed_size, qv7__quality_mark__pack).empty());

    QV7__QualityMark* read = qv7__quality_mark__unpack(nullptr, 0, nullptr);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->has_min || read->has_max || read->has_th_min || read->has_th_max);
    EXPECT_EQ(read->min | read->max | read->th_min | read->th_max, 0u);
    qv7__quality_mark__free_unpacked(read, nullptr);
}

TEST(Mensaje, PlanTipoIsTheToolsSatelliteFlagOnTheWire) {
    ProtocReader protoc;
    char name[] = "Astra";
    QV7__Plan plan;
    qv7__plan__init(&plan);
    plan.name = name;
    plan.id = 7;
    plan.tipo = 1;
    plan.has_circular = 1;
    plan.circular = 1;
    auto bytes = packed(&plan, qv7__plan__get_packed_size, qv7__plan__pack);
    EXPECT_EQ(protoc.decode("QV7.Plan", bytes, ProtocReader::kFixtureDir, "plan_satellite_flag.proto"),
              "name: \"Astra\"\nid: 7\nsatellite: true\nuserplan: false\ncircular: true\n");

    auto from_tool = protoc.encode("QV7.Plan", "name: \"Hispasat\" id: 3 satellite: true userplan: true",
                                   ProtocReader::kFixtureDir, "plan_satellite_flag.proto");
    QV7__Plan* read = qv7__plan__unpack(nullptr, from_tool.size(), from_tool.data());
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->name, "Hispasat");
    EXPECT_EQ(read->tipo, 1u);
    EXPECT_TRUE(read->userplan);
    qv7__plan__free_unpacked(read, nullptr);
}

TEST(Mensaje, LogCarriesLogChannelsAsItsOneof) {
    ProtocReader protoc;
    auto bytes = protoc.encode("QV7.Log",
                               "date: \"18/12/26 09:46\" type: 1 serial: \"A1\" "
                               "log_channels { plans { name: \"CCIR\" id: 0 tipo: 0 userplan: false } }");
    QV7__Log* log = qv7__log__unpack(nullptr, bytes.size(), bytes.data());
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->log_case, QV7__LOG__LOG_LOG_CHANNELS);
    ASSERT_EQ(log->log_channels->n_plans, 1u);
    EXPECT_STREQ(log->log_channels->plans[0]->name, "CCIR");
    EXPECT_EQ(log->log_channels->spectrum, nullptr);
    qv7__log__free_unpacked(log, nullptr);
}

TEST(Mensaje, MissingRequiredFieldOrTruncatedBytesDoNotUnpack) {
    ProtocReader protoc;
    // A Channel without its required name: protoc cannot write one, so the bytes are made by hand
    // (id 1, freq 2, bw 3, satellite false).
    const std::vector<uint8_t> no_name = {0x10, 0x01, 0x18, 0x02, 0x20, 0x03, 0x28, 0x00};
    EXPECT_EQ(qv7__channel__unpack(nullptr, no_name.size(), no_name.data()), nullptr);

    auto whole =
        protoc.encode("QV7.Channel", "name: \"CH21\" id: 21 freq: 474000000 bw: 8000 satellite: false");
    ASSERT_FALSE(whole.empty());
    QV7__Channel* channel = qv7__channel__unpack(nullptr, whole.size(), whole.data());
    ASSERT_NE(channel, nullptr);
    qv7__channel__free_unpacked(channel, nullptr);
    EXPECT_EQ(qv7__channel__unpack(nullptr, whole.size() - 1, whole.data()), nullptr);
}

}  // namespace
