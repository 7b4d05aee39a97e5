// The transport streams of the default scene, as the build makes them: ffprobe lists every service
// the scene names with its codecs; our own tables carry the network name, the orbital position of a
// satellite and the logical channel numbers; each stream is a whole loop at its rate; and a stream
// fed twice round by the FPGA model's loop is one continuous stream for ffmpeg.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "bench/models/fpga_ts.h"
#include "bench/models/rf_scene.h"
#include "player/ts.h"
#include "tests/support/bench_root.h"

namespace {

using json = nlohmann::json;

constexpr double kLoopSeconds = 3.84;

struct scene_stream {
    std::string path;  // the file the scene resolves
    json carrier;      // the carrier as the scene file gives it
};

// Every carrier of the default scene that carries a stream, with its file.
std::vector<scene_stream> scene_streams() {
    std::ifstream in(rf_scene_default_path());
    const json scene = json::parse(in);
    auto loaded = rf_scene_get();
    std::vector<scene_stream> out;
    for (const char* input : {"terrestrial", "satellite"}) {
        for (const json& c : scene[input]["carriers"]) {
            if (!c.contains("stream")) continue;
            for (const rf_carrier& rc : loaded->carriers)
                if (rc.name == c["name"]) out.push_back({rc.stream, c});
        }
    }
    return out;
}

// The first complete section with an intact CRC on a PID.
bool first_section(const std::vector<uint8_t>& data, int pid, int table_id, psi_section* out) {
    ts_packet packet;
    for (size_t at = 0; at + TS_PACKET_SIZE <= data.size(); at += TS_PACKET_SIZE) {
        if (decode_ts_packet(&data[at], &packet, static_cast<long>(at)) != 1 || packet.pid != pid) continue;
        for (int done = psi_add_packet(&packet, out); done == 1; done = psi_next_section(out))
            if (out->crc == 0 && out->table_id == table_id) return true;
    }
    return false;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StreamsTest : public BenchRootTest {};

TEST_F(StreamsTest, EveryCarrierOfTheSceneCarriesItsStream) {
    const auto streams = scene_streams();
    ASSERT_EQ(streams.size(), 8u) << "the default scene names eight streams";
    for (const auto& s : streams) {
        std::ifstream probe(s.path);
        EXPECT_TRUE(probe.good()) << s.path;
    }
}

TEST_F(StreamsTest, FfprobeListsTheServicesTheSceneNames) {
    const std::map<std::string, std::string> kCodec = {
        {"mpeg2", "mpeg2video"}, {"h264", "h264"}, {"hevc", "hevc"}, {"mp2", "mp2"}, {"aac", "aac"}};
    bool mpeg2_mp2 = false, h264_aac = false;
    for (const auto& s : scene_streams()) {
        std::string out;
        ASSERT_EQ(run_capture("ffprobe -v error -show_programs -of json '" + s.path + "'", &out), 0)
            << s.path;
        const json probed = json::parse(out);
        const json& services = s.carrier["transport"]["services"];
        ASSERT_EQ(probed["programs"].size(), services.size()) << s.path;
        for (size_t i = 0; i < services.size(); ++i) {
            const json& want = services[i];
            const json& got = probed["programs"][i];
            SCOPED_TRACE(s.path + " " + want["name"].get<std::string>());
            EXPECT_EQ(got["program_id"], want["service_id"]);
            EXPECT_EQ(got["tags"]["service_name"], want["name"]);
            EXPECT_EQ(got["tags"]["service_provider"], "QV7");
            std::multiset<std::string> codecs, wanted;
            for (const json& st : got["streams"]) codecs.insert(st["codec_name"].get<std::string>());
            if (want.contains("video")) wanted.insert(kCodec.at(want["video"]));
            wanted.insert(kCodec.at(want["audio"]));
            EXPECT_EQ(codecs, wanted);
            mpeg2_mp2 |= wanted == std::multiset<std::string>{"mpeg2video", "mp2"};
            h264_aac |= wanted == std::multiset<std::string>{"h264", "aac"};
        }
    }
    EXPECT_TRUE(mpeg2_mp2) << "an MPEG-2 video / MPEG-1 layer II service";
    EXPECT_TRUE(h264_aac) << "an H.264 / AAC service";
}

TEST_F(StreamsTest, TheNitCarriesTheNetworkTheOrbitalPositionAndTheChannelNumbers) {
    for (const auto& s : scene_streams()) {
        SCOPED_TRACE(s.path);
        const json& transport = s.carrier["transport"];
        const auto data = read_file(s.path);
        psi_section section;
        ASSERT_TRUE(first_section(data, 0x10, 0x40, &section));
        nit_table nit{};
        ASSERT_EQ(decode_nit(&section, &nit), 1);
        EXPECT_EQ(nit.network_name, transport["network_name"].get<std::string>());
        if (transport.contains("orbital_position")) {
            EXPECT_EQ(transport["orbital_position"], "19.2E");
            EXPECT_EQ(nit.orbital_position, 192);
        } else {
            EXPECT_EQ(nit.orbital_position, NIT_ORBITAL_UNKNOWN);
        }
        std::map<int, int> lcns;
        for (int i = 0; i < nit.lcn_count; ++i) lcns[nit.lcn[i].service_id] = nit.lcn[i].channel_number;
        for (const json& service : transport["services"]) {
            if (!service.contains("lcn")) continue;
            EXPECT_EQ(lcns[service["service_id"]], service["lcn"]);
        }

        // The PAT names the NIT's PID and the services; the SDT gives radio its type.
        psi_section pat_section;
        ASSERT_TRUE(first_section(data, 0x00, 0x00, &pat_section));
        pat_table pat{};
        ASSERT_EQ(decode_pat(&pat_section, &pat), static_cast<int>(transport["services"].size()));
        EXPECT_EQ(pat.network_pid, 0x10);
        EXPECT_EQ(pat.transport_stream_id, transport["transport_stream_id"]);
        psi_section sdt_section;
        ASSERT_TRUE(first_section(data, 0x11, 0x42, &sdt_section));
        sdt_table sdt{};
        ASSERT_EQ(decode_sdt(&sdt_section, &sdt), 0);
        for (const json& service : transport["services"])
            EXPECT_EQ(service_type_class(&sdt, service["service_id"]),
                      service.value("type", "tv") == "tv" ? 1 : 0);
    }
}

// The time the packets of a PID cover (their durations summed), in 90 kHz ticks.
long covered_ticks(const std::string& path, int pid) {
    std::string out;
    run_capture("ffprobe -v error -select_streams i:" + std::to_string(pid) +
                    " -show_entries packet=duration -of csv=p=0 '" + path + "'",
                &out);
    long total = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && isdigit(static_cast<unsigned char>(line[0]))) total += std::stol(line);
    return total;
}

TEST_F(StreamsTest, EveryElementaryStreamFillsTheLoop) {
    for (const auto& s : scene_streams()) {
        std::string out;
        ASSERT_EQ(run_capture("ffprobe -v error -show_entries stream=id -of csv=p=0 '" + s.path + "'", &out),
                  0);
        std::istringstream ids(out);
        for (std::string id; std::getline(ids, id);) {
            if (id.empty()) continue;
            const int pid = std::stoi(id, nullptr, 16);
            EXPECT_EQ(covered_ticks(s.path, pid), static_cast<long>(kLoopSeconds * 90000))
                << s.path << " PID " << id;
        }
    }
}

TEST_F(StreamsTest, EachStreamIsOneWholeLoopAtItsRate) {
    for (const auto& s : scene_streams()) {
        auto file = bench_ts_file_load(s.path, 0);
        ASSERT_TRUE(file) << s.path;
        ASSERT_GT(file->bits_per_second, 0u);
        EXPECT_EQ(file->loop_pcr, static_cast<uint64_t>(kLoopSeconds * 27e6)) << s.path;
        EXPECT_NEAR(static_cast<double>(file->packets) * 188 * 8 / static_cast<double>(file->bits_per_second),
                    kLoopSeconds, 1e-6)
            << s.path;
    }
}

TEST_F(StreamsTest, TwoLoopsOfTheFeedAreOneContinuousStreamForFfmpeg) {
    auto file = bench_ts_file_load(scene_streams().front().path, 0);
    ASSERT_TRUE(file);
    const std::string twice = real("/tmp/twice.ts");
    {
        std::ofstream out(twice, std::ios::binary);
        uint8_t packet[188];
        for (uint64_t round = 0; round < 2; ++round) {
            for (size_t i = 0; i < file->packets; ++i) {
                bench_ts_file_packet(*file, round, i, packet);
                out.write(reinterpret_cast<const char*>(packet), sizeof packet);
            }
        }
    }
    // ffmpeg finds no continuity or time-stamp fault in the seam, and the time runs on.
    std::string errors;
    EXPECT_EQ(run_capture("ffmpeg -v warning -i '" + twice + "' -map 0 -f null - 2>&1", &errors), 0);
    EXPECT_EQ(errors, "");
    std::string out;
    ASSERT_EQ(run_capture(
                  "ffprobe -v error -select_streams v:0 -show_entries packet=dts -of csv=p=0 '" + twice + "'",
                  &out),
              0);
    std::istringstream lines(out);
    long previous = -1, count = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || !isdigit(static_cast<unsigned char>(line[0]))) continue;
        const long dts = std::stol(line);
        ++count;
        EXPECT_EQ(previous == -1 ? 3600 : dts - previous, 3600) << "frame " << count;
        previous = dts;
    }
    EXPECT_EQ(count, 2 * 96);
}

}  // namespace
