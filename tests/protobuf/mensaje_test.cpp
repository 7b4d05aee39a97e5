// The message schema mensaje as the meter uses it, judged by protoc: every plan and SCR file that
// ships is exactly one message of the schema, which protoc reads whole and the meter's readers
// take as protoc reads it; the command-line tools' view of a plan (a bool "satellite" where the
// schema has "tipo") agrees with what the meter writes and reads; a message the schema calls
// incomplete is refused and changes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/channel.h"
#include "core/plan_record.h"
#include "core/scr_record.h"
#include "protobuf/convert.h"
#include "tests/protobuf/protoc_reader.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(QV7_SOURCE_DIR) / "data";

std::vector<uint8_t> file_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The shipped files with an extension, below a folder of data/.
std::vector<fs::path> shipped(const char* folder, const char* extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(kData / folder))
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    EXPECT_FALSE(files.empty()) << folder;
    return files;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The text of a field at the top level of protoc's text form ("name: \"CCIR\"" gives "\"CCIR\"").
std::string top_field(const std::string& text, const std::string& field) {
    const std::string head = "\n" + field + ": ";
    const std::string whole = "\n" + text;
    const size_t at = whole.find(head);
    if (at == std::string::npos) return "";
    const size_t from = at + head.size();
    return whole.substr(from, whole.find('\n', from) - from);
}

class Mensaje : public ::testing::Test {
  protected:
    ProtocReader protoc;
};

// Satellite plans are named after their orbital position ("E019-Astra19.dat", "W030-..."),
// terrestrial ones after their number ("01-CCIR.dat").
TEST_F(Mensaje, EveryShippedPlanIsOneMessageThatProtocTheToolsAndTheMeterReadAlike) {
    for (const fs::path& path : shipped("plans", ".dat")) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = file_bytes(path);
        const std::string text = protoc.decode("QV7.Plan", bytes);
        ASSERT_FALSE(text.empty());
        const bool satellite = path.filename().string()[0] == 'E' || path.filename().string()[0] == 'W';
        EXPECT_EQ(top_field(text, "tipo"), satellite ? "1" : "0");
        const std::string tools =
            protoc.decode("QV7.Plan", bytes, ProtocReader::kFixtureDir, "plan_satellite_flag.proto");
        EXPECT_EQ(top_field(tools, "satellite"), satellite ? "true" : "false");

        plan_record plan{};
        ASSERT_EQ(message_to_plan(&plan, bytes.data(), bytes.size()), 1);
        EXPECT_EQ("\"" + std::string(plan.name) + "\"", top_field(text, "name"));
        EXPECT_EQ(std::to_string(plan.id), top_field(text, "id"));
        EXPECT_EQ((plan.flags & PLAN_FLAG_SATELLITE) != 0, satellite);
        EXPECT_EQ(plan.channel_count, occurrences(text, "\nchannels {"));
        EXPECT_GT(plan.channel_count, 0);
        plan_channels_free(plan.channels);
    }
}

TEST_F(Mensaje, EveryShippedScrDefinitionIsOneMessageThatProtocAndTheMeterReadAlike) {
    for (const fs::path& path : shipped("scr", ".scr")) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = file_bytes(path);
        const std::string text = protoc.decode("QV7.SCRSwitch", bytes);
        ASSERT_FALSE(text.empty());
        scr_multiswitch record{};
        ASSERT_EQ(message_to_scr_multiswitch(&record, bytes.data(), bytes.size()), 1);
        EXPECT_EQ("\"" + std::string(record.name) + "\"", top_field(text, "name"));
        EXPECT_GT(record.band_count, 0);
    }
}

// What the meter writes for a user's satellite plan, the tools read as a satellite plan; what a tool
// writes with its schema, the meter reads as one.
TEST_F(Mensaje, TheToolsSatelliteFlagIsTheMetersTipoBothWays) {
    plan_record plan{};
    snprintf(plan.name, sizeof plan.name, "%s", "Astra");
    plan.id = 57;
    plan.flags = PLAN_FLAG_SATELLITE;
    plan.band = PLAN_BAND_UNKNOWN;
    std::vector<uint8_t> written;
    ASSERT_GT(plan_to_buffer(plan, true, written), 0);
    const std::string tools =
        protoc.decode("QV7.Plan", written, ProtocReader::kFixtureDir, "plan_satellite_flag.proto");
    EXPECT_EQ(top_field(tools, "name"), "\"Astra\"");
    EXPECT_EQ(top_field(tools, "satellite"), "true");
    EXPECT_EQ(top_field(tools, "userplan"), "true");

    for (const bool satellite : {true, false}) {
        SCOPED_TRACE(satellite);
        const auto from_tool = protoc.encode("QV7.Plan",
                                             std::string("name: \"Hispasat\" id: 3 satellite: ") +
                                                 (satellite ? "true" : "false") + " userplan: true",
                                             ProtocReader::kFixtureDir, "plan_satellite_flag.proto");
        plan_record read{};
        ASSERT_EQ(message_to_plan(&read, from_tool.data(), from_tool.size()), 1);
        EXPECT_STREQ(read.name, "Hispasat");
        EXPECT_EQ((read.flags & PLAN_FLAG_SATELLITE) != 0, satellite);
        plan_channels_free(read.channels);
    }
}

// A Channel without its required name (protoc cannot write one, so the bytes are made by hand: id
// 1, freq 2, bw 3, satellite false), and a whole one cut by a byte.
TEST_F(Mensaje, IncompleteChannelsAreRefusedAndLeaveTheRecordAlone) {
    const std::vector<uint8_t> no_name = {0x10, 0x01, 0x18, 0x02, 0x20, 0x03, 0x28, 0x00};
    const auto whole =
        protoc.encode("QV7.Channel", "name: \"CH21\" id: 21 freq: 474000000 bw: 8000 satellite: false");
    ASSERT_FALSE(whole.empty());
    channel_record read{};
    ASSERT_EQ(message_to_channel(&read, whole.data(), whole.size()), 1);
    EXPECT_STREQ(read.name, "CH21");
    EXPECT_EQ(read.frequency, 474000000u);
    for (const auto& bytes : {no_name, std::vector<uint8_t>(whole.begin(), whole.end() - 1)}) {
        channel_record kept = read;
        testing::internal::CaptureStdout();
        EXPECT_NE(message_to_channel(&kept, bytes.data(), bytes.size()), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(memcmp(&kept, &read, sizeof kept), 0);
    }
}

}  // namespace
