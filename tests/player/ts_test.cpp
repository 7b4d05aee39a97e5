// Packet headers, section assembly across packets, the table decoders on forged sections (good and
// damaged), DVB text, and our parse of a real ffmpeg-made stream judged by ffprobe.
#include "player/ts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <unistd.h>

#include "tests/player/ts_forge.h"
#include "tests/support/bench_root.h"

namespace {

using forge::bytes;

ts_packet decode(const bytes& b) {
    ts_packet p{};
    EXPECT_EQ(decode_ts_packet(b.data(), &p, 0), 1);
    return p;
}

// Feeds the packets; the sections completed, in order.
std::vector<bytes> assemble(const std::vector<bytes>& packets, psi_section* state) {
    std::vector<bytes> done;
    for (const bytes& b : packets) {
        ts_packet p = decode(b);
        for (int r = psi_add_packet(&p, state); r == 1; r = psi_next_section(state)) {
            EXPECT_EQ(state->crc, 0u);
            done.push_back(state->section);
        }
    }
    return done;
}

TEST(TsPacket, HeaderFieldsAndErrors) {
    bytes pcr = forge::packet(0x100, true, 7, {1, 2, 3}, 7);
    pcr[5] = 0x10;  // PCR flag
    // base 0x1_2345_6789 (33 bits), extension 0x155
    const uint64_t base = 0x123456789ull;
    pcr[6] = static_cast<uint8_t>(base >> 25);
    pcr[7] = static_cast<uint8_t>(base >> 17);
    pcr[8] = static_cast<uint8_t>(base >> 9);
    pcr[9] = static_cast<uint8_t>(base >> 1);
    pcr[10] = static_cast<uint8_t>((base & 1) << 7 | 0x7E | 1);
    pcr[11] = 0x55;
    ts_packet p = decode(pcr);
    EXPECT_EQ(p.pid, 0x100);
    EXPECT_EQ(p.payload_unit_start, 1);
    EXPECT_EQ(p.continuity_counter, 7);
    EXPECT_EQ(p.pcr_flag, 1);
    EXPECT_EQ(p.pcr_base_high, 1);
    EXPECT_EQ(p.pcr_base_low, 0x23456789u);
    EXPECT_EQ(p.pcr_extension, 0x155);
    EXPECT_EQ(p.payload_length, 188 - 12);
    EXPECT_EQ(p.payload[0], 1);

    struct {
        const char* what;
        bytes packet;
        int result;
        int payload;
    } cases[] = {
        {"no adaptation field", forge::packet(0x1FFF, false, 0, {}), 1, 184},
        {"adaptation field of 183", forge::packet(0x20, false, 0, {}, 183), 1, 0},
        {"adaptation field of 0", forge::packet(0x20, false, 0, {}, 0), 1, 183},
        {"bad sync",
         [] {
             bytes b = forge::packet(0x20, false, 0, {});
             b[0] = 0x46;
             return b;
         }(),
         -5, 0},
        {"transport error",
         [] {
             bytes b = forge::packet(0x20, false, 0, {});
             b[1] |= 0x80;
             return b;
         }(),
         -2, 0},
        {"field past the packet",
         [] {
             bytes b = forge::packet(0x20, false, 0, {}, 0);
             b[4] = 184;
             return b;
         }(),
         -6, 0},
        {"reserved control 0",
         [] {
             bytes b = forge::packet(0x20, false, 0, {});
             b[3] &= 0xCF;
             return b;
         }(),
         1, 0},
    };
    for (const auto& c : cases) {
        ts_packet q{};
        EXPECT_EQ(decode_ts_packet(c.packet.data(), &q, 0), c.result) << c.what;
        if (c.result == 1) {
            EXPECT_EQ(q.payload_length, c.payload) << c.what;
        }
    }
}

TEST(PsiSection, ShortAndLongSectionsAndARepeatedPacket) {
    const bytes pat = forge::pat(1, {{1, 0x100}});
    psi_section state;
    EXPECT_EQ(assemble(forge::packetise(0, {pat}), &state), std::vector<bytes>{pat});

    // A PMT of 400 bytes spans three packets; a repeated middle packet changes nothing.
    const bytes pmt = forge::pmt(1, 0x101,
                                 {{0x06, 0x101, forge::descriptor(0x99, bytes(200, 1))},
                                  {0x06, 0x102, forge::descriptor(0x99, bytes(170, 2))}});
    ASSERT_EQ(pmt.size(), 400u);
    auto packets = forge::packetise(0x100, {pmt});
    ASSERT_EQ(packets.size(), 3u);
    packets.insert(packets.begin() + 2, packets[1]);
    std::vector<int> completed_at;
    psi_section s2;
    for (size_t i = 0; i < packets.size(); ++i) {
        ts_packet p = decode(packets[i]);
        if (psi_add_packet(&p, &s2) == 1) completed_at.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(completed_at, std::vector<int>{3});
    EXPECT_EQ(s2.section, pmt);
    EXPECT_EQ(s2.crc, 0u);
}

TEST(PsiSection, AContinuityGapDropsTheSection) {
    const bytes sdt = forge::sdt(1, 2, {{1, 0, forge::service_descriptor(1, "P", std::string(300, 'x'))}});
    auto packets = forge::packetise(0x11, {sdt}, 5);
    ASSERT_EQ(packets.size(), 2u);
    packets[1][3] = (packets[1][3] & 0xF0) | 7;  // 5 then 7
    psi_section state;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(assemble(packets, &state).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lost packet! (5-7) (PID 0x11 TID 0x42)\n");
    // The next unit start assembles afresh.
    EXPECT_EQ(assemble(forge::packetise(0x11, {sdt}, 8), &state).size(), 1u);
}

TEST(PsiSection, SectionsSharingPacketsAreAllKept) {
    // A long section ends in the packet where the next begins, and two short ones share one packet:
    // as on PID 0x11 where SDT and BAT sections follow each other.
    const bytes long_sdt =
        forge::sdt(1, 2, {{1, 0, forge::service_descriptor(1, "P", std::string(200, 'a'))}});
    const bytes bat = forge::section(0x4A, 9, {0xF0, 0x00, 0xF0, 0x00});
    const bytes short_sdt = forge::sdt(1, 2, {{2, 0, forge::service_descriptor(2, "P", "R")}}, 0, 0);
    const std::vector<bytes> sections = {long_sdt, bat, short_sdt};
    psi_section state;
    EXPECT_EQ(assemble(forge::packetise(0x11, sections), &state), sections);

    // A section that starts in a packet whose payload is short still completes.
    auto packets = forge::packetise(0x11, {long_sdt});
    bytes first =
        forge::packet(0x11, true, 0, bytes(packets[0].begin() + 4, packets[0].begin() + 4 + 20), 163);
    psi_section s2;
    std::vector<bytes> feed = {first};
    bytes rest(long_sdt.begin() + 19, long_sdt.end());
    for (int cc = 1; !rest.empty(); ++cc) {
        size_t take = std::min<size_t>(184, rest.size());
        feed.push_back(
            forge::packet(0x11, false, cc, bytes(rest.begin(), rest.begin() + static_cast<long>(take))));
        rest.erase(rest.begin(), rest.begin() + static_cast<long>(take));
    }
    EXPECT_EQ(assemble(feed, &s2), std::vector<bytes>{long_sdt});
}

psi_section section_of(const bytes& b) {
    psi_section s;
    EXPECT_EQ(psi_section_set(&s, b.data(), b.size()), 1);
    return s;
}
// A completed section that lives as long as the test program.
const psi_section* sec(const bytes& b) {
    static std::deque<psi_section> kept;
    return &kept.emplace_back(section_of(b));
}

TEST(PsiTables, PatPmtSdtNit) {
    pat_table pat{};
    EXPECT_EQ(decode_pat(sec(forge::pat(0x77, {{0, 0x10}, {1, 0x100}, {2, 0x200}})), &pat), 2);
    EXPECT_EQ(pat.transport_stream_id, 0x77);
    EXPECT_EQ(pat.network_pid, 0x10);
    ASSERT_EQ(pat.programs.size(), 2u);
    EXPECT_EQ(pat.programs[1].program_number, 2);
    EXPECT_EQ(pat.programs[1].pmt_pid, 0x200);

    pmt_table pmt{};
    const bytes ca = forge::descriptor(0x09, {0x01, 0x00, 0xE1, 0x00});
    EXPECT_EQ(decode_pmt(sec(forge::pmt(5, 0x101, {{0x1B, 0x101, {}}, {0x03, 0x102, {}}}, ca)), &pmt), 1);
    EXPECT_EQ(pmt.program_number, 5);
    EXPECT_EQ(pmt.pcr_pid, 0x101);
    EXPECT_NE(psi_find_by_id(pmt.descriptors, 0x09), nullptr);
    ASSERT_EQ(pmt.streams.size(), 2u);
    EXPECT_EQ(pmt.streams[1].elementary_pid, 0x102);
    testing::internal::CaptureStdout();
    EXPECT_EQ(decode_pmt(sec(forge::sdt(1, 2, {})), &pmt), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad TID in decode_pmt\n");

    sdt_table sdt{};
    EXPECT_EQ(decode_sdt(sec(forge::sdt(0x77, 0x22,
                                        {{1, 1, forge::service_descriptor(0x02, "Prov", "Radio")},
                                         {2, 0, forge::service_descriptor(0x19, "Prov", "HD")},
                                         {3, 0, forge::descriptor(0x50, {1})}})),
                         &sdt),
              0);
    EXPECT_EQ(sdt.original_network_id, 0x22);
    ASSERT_EQ(sdt.service_count, 3);
    EXPECT_EQ(sdt.services[0].free_ca_mode, 1);
    service_descriptor_info info;
    decode_service_descriptor(&info, &sdt.services[1].descriptors[0]);
    EXPECT_STREQ(info.service_name, "HD");
    EXPECT_STREQ(info.provider_name, "Prov");
    EXPECT_EQ(service_type_class(&sdt, 1), 0);
    EXPECT_EQ(service_type_class(&sdt, 2), 1);
    EXPECT_EQ(service_type_class(&sdt, 3), 4);
    EXPECT_EQ(service_type_class(&sdt, 9), -1);

    // NIT: name, logical channel numbers and the orbital position east and west.
    struct {
        bytes position;
        int flag;
        int32_t expected;
    } positions[] = {{{0x01, 0x92}, 0x80, 192}, {{0x00, 0x50}, 0x00, -50}};
    for (const auto& c : positions) {
        bytes sat = {
            0x01, 0x17, 0x50, 0x00, c.position[0], c.position[1], static_cast<uint8_t>(c.flag | 0x01),
            0x02, 0x75, 0x00, 0x03};
        bytes lcn = {0x00, 0x01, 0xFC, 0x05, 0x00, 0x02, 0xFC, 0x06};
        nit_table nit{};
        psi_section s =
            section_of(forge::nit(0x3001, forge::descriptor(0x40, forge::text("Red Uno")),
                                  forge::cat({forge::descriptor(0x43, sat), forge::descriptor(0x83, lcn)})));
        EXPECT_EQ(decode_nit(&s, &nit), 1);
        EXPECT_EQ(nit.network_id, 0x3001);
        EXPECT_STREQ(nit.network_name, "Red Uno");
        EXPECT_EQ(nit.orbital_position, c.expected);
        ASSERT_EQ(nit.lcn_count, 2);
        EXPECT_EQ(nit.lcn[1].service_id, 2);
        EXPECT_EQ(nit.lcn[1].channel_number, 6);
        s.crc = 1;
        EXPECT_EQ(decode_nit(&s, &nit), -1);
    }
}

TEST(PsiTables, InconsistentLengthsAreRefused) {
    // Each section keeps a valid CRC but one length points past its end.
    auto patch = [](bytes s, size_t at, uint8_t value) {
        s[at] = value;
        s.resize(s.size() - 4);
        uint32_t crc = crc32_mpeg(s.data(), static_cast<long>(s.size()));
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
        return s;
    };
    const bytes pmt = forge::pmt(1, 0x100, {{0x1B, 0x100, forge::descriptor(0x0E, {1, 2, 3})}});
    const bytes sdt = forge::sdt(1, 2, {{1, 0, forge::service_descriptor(1, "P", "N")}});
    const bytes nit = forge::nit(1, forge::descriptor(0x40, forge::text("N")), {});
    pmt_table t{};
    sdt_table u{};
    nit_table v{};
    EXPECT_EQ(decode_pmt(sec(patch(pmt, 11, 0x30)), &t), -1) << "program_info_length";
    EXPECT_EQ(decode_pmt(sec(patch(pmt, 16, 0x40)), &t), -1) << "ES_info_length";
    EXPECT_EQ(decode_pmt(sec(patch(pmt, 18, 0x40)), &t), -1) << "descriptor length";
    EXPECT_EQ(decode_sdt(sec(patch(sdt, 15, 0x60)), &u), -1) << "descriptors_loop_length";
    EXPECT_EQ(decode_nit(sec(patch(nit, 9, 0x40)), &v), -1) << "network descriptors length";
    // The names of a service descriptor that run past it give empty names.
    psi_descriptor d{0x48, 4, {0x01, 0x09, 'P', 0x01}};
    service_descriptor_info info;
    EXPECT_STREQ(decode_service_descriptor(&info, &d)->service_name, "");
    bytes tiny = forge::section(0x00, 1, {});
    tiny[2] = 3;  // section_length 3: nothing but part of a header
    pat_table pat{};
    psi_section s;
    s.section = tiny;
    s.section.resize(6);
    EXPECT_EQ(decode_pat(&s, &pat), -1);
}

TEST(PsiTables, StreamClassification) {
    const bytes lang = forge::descriptor(0x0A, {'s', 'p', 'a', 0x03});
    const bytes rate = forge::descriptor(0x0E, {0xC0, 0x01, 0xF4});  // 500 x 400 bit/s
    psi_section s = section_of(
        forge::pmt(1, 0x100,
                   {{0x02, 0x100, forge::cat({forge::descriptor(0x02, {0x1B}), rate})},
                    {0x04, 0x101, forge::cat({lang, rate})},
                    {0x06, 0x102, forge::descriptor(0x05, forge::text("AC-3"))},
                    {0x06, 0x103, forge::cat({forge::descriptor(0x6A, {0}), lang})},
                    {0x06, 0x104, forge::descriptor(0x7A, {0})},
                    {0x06, 0x105, forge::descriptor(0x56, {'e', 'n', 'g', 0x09, 0x00})},
                    {0x06, 0x106, forge::cat({forge::descriptor(0x56, {0}), forge::descriptor(0x59, {0})})},
                    {0x06, 0x107, forge::descriptor(0x05, forge::text("BSSD"))},
                    {0x81, 0x108, {}},
                    {0x24, 0x109, {}},
                    {0x86, 0x10A, {}}}));
    pmt_table pmt{};
    ASSERT_EQ(decode_pmt(&s, &pmt), 1);
    auto streams = decode_streams_info(&pmt);
    struct {
        int kind;
        int codec;
    } expected[] = {{STREAM_VIDEO, 0},
                    {STREAM_AUDIO, 4},
                    {STREAM_AUDIO, AUDIO_CODEC_AC3},
                    {STREAM_AUDIO, AUDIO_CODEC_AC3},
                    {STREAM_AUDIO, AUDIO_CODEC_EAC3},
                    {STREAM_TELETEXT, 0},
                    {STREAM_SUBTITLES, 0},
                    {STREAM_OTHER, 0},
                    {STREAM_AUDIO, 0x81},
                    {STREAM_VIDEO, 0},
                    {STREAM_OTHER, 0}};
    ASSERT_EQ(streams.size(), std::size(expected));
    for (size_t i = 0; i < streams.size(); ++i) {
        EXPECT_EQ(streams[i].pid, 0x100 + static_cast<int>(i));
        EXPECT_EQ(streams[i].kind, expected[i].kind) << i;
        if (expected[i].kind == STREAM_AUDIO) {
            EXPECT_EQ(streams[i].audio.codec, expected[i].codec) << i;
        }
    }
    EXPECT_EQ(streams[0].video.frame_rate_code, 3);
    EXPECT_EQ(streams[0].video.max_bitrate, 200000u);
    EXPECT_STREQ(streams[1].audio.language, "spa");
    EXPECT_EQ(streams[1].audio.audio_type, 3);
    EXPECT_EQ(streams[1].audio.max_bitrate, 200000u);
    EXPECT_STREQ(streams[3].audio.language, "spa");
    EXPECT_TRUE(decode_streams_info(nullptr).empty());
}

TEST(DvbText, CharacterTablesToUtf8) {
    struct {
        const char* what;
        bytes text;
        const char* utf8;
    } cases[] = {
        {"plain ISO 6937", forge::text("La 1 HD"), "La 1 HD"},
        {"ISO 6937 accent", {'C', 0xC2, 'a', 'n', 'a', 'l'}, "C\xC3\xA1nal"},
        {"0x05 ISO 8859-9", {0x05, 'T', 0xDD, 'V'}, "T\xC4\xB0V"},
        {"0x10 0x00 0x02 ISO 8859-2", {0x10, 0x00, 0x02, 0xA3, 'o'}, "\xC5\x81o"},
        {"0x11 two-byte big-endian", {0x11, 0x04, 0x1F, 0x00, 'k'}, "\xD0\x9Fk"},
        {"0x15 UTF-8", {0x15, 0xC3, 0xB1}, "\xC3\xB1"},
        {"emphasis codes removed", {0x05, 0x86, 'T', 'V', 0x87}, "TV"},
        {"printable Latin-1 kept",
         {0x15, 'N', 0xC2, 0xBA, '1'},
         "N\xC2\xBA"
         "1"},
        {"0x10 too short", {0x10, 0x00}, ""},
        {"unknown byte skipped", {0x15, 'a', 0xFF, 'b'}, "ab"},
    };
    char out[256];
    for (const auto& c : cases) {
        EXPECT_EQ(dvb_text_to_utf8(out, c.text.data(), static_cast<int>(c.text.size())), 1) << c.what;
        EXPECT_STREQ(out, c.utf8) << c.what;
    }
    EXPECT_EQ(dvb_text_to_utf8(out, nullptr, 0), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dvb_text_to_utf8(out, nullptr, -3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid length -3\n");
    // 200 two-byte characters: cut at 255 bytes without splitting one.
    bytes many = {0x15};
    for (int i = 0; i < 200; ++i) many.insert(many.end(), {0xC3, 0xA9});
    EXPECT_EQ(dvb_text_to_utf8(out, many.data(), static_cast<int>(many.size())), 1);
    EXPECT_EQ(strlen(out), 254u);
}

// ---- a real stream, with ffprobe as the judge ----------------------------------------------------

class FfmpegStream : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // One file per run: test runs of several build flavours may share the temporary folder.
        path_ = testing::TempDir() + "/qv7_ts_test." + std::to_string(getpid()) + ".ts";
        std::string out;
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=f=440:r=48000 "
            "-f lavfi -i sine=f=880:r=48000 -t 1 "
            "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -c:a mp2 -metadata:s:a:0 language=spa "
            "-program title=Uno:program_num=101:st=0:st=1 -program title=Dos:program_num=202:st=2 "
            "-metadata service_provider=QV7Lab -mpegts_original_network_id 0x2233 "
            "-mpegts_transport_stream_id 0x44 -f mpegts " +
            path_;
        ASSERT_EQ(run_capture(command, &out, true), 0) << out;
    }
    static void TearDownTestSuite() { std::remove(path_.c_str()); }
    static std::string path_;
};
std::string FfmpegStream::path_;

TEST_F(FfmpegStream, OurTablesAgreeWithFfprobe) {
    std::ifstream in(path_, std::ios::binary);
    bytes stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(stream.size(), 188u * 10);
    psi_section pat_state, sdt_state;
    std::map<int, psi_section> pmt_states;
    pat_table pat{};
    sdt_table sdt{};
    std::map<int, pmt_table> pmts;
    for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
        ts_packet p{};
        ASSERT_EQ(decode_ts_packet(&stream[at], &p, static_cast<long>(at)), 1);
        if (p.pid == 0 && pat.programs.empty() && psi_add_packet(&p, &pat_state) == 1 && pat_state.crc == 0)
            decode_pat(&pat_state, &pat);
        if (p.pid == 0x11 && sdt.services.empty() && psi_add_packet(&p, &sdt_state) == 1 &&
            sdt_state.crc == 0)
            decode_sdt(&sdt_state, &sdt);
        for (const pat_program& program : pat.programs) {
            if (program.pmt_pid != p.pid || pmts.count(program.program_number)) continue;
            psi_section& s = pmt_states[program.pmt_pid];
            if (psi_add_packet(&p, &s) == 1 && s.crc == 0) decode_pmt(&s, &pmts[program.program_number]);
        }
    }
    // Our view, in the order ffprobe prints it.
    std::string ours = "tsid=" + std::to_string(pat.transport_stream_id) +
                       " onid=" + std::to_string(sdt.original_network_id) + "\n";
    for (const pat_program& program : pat.programs) {
        const sdt_service* service = psi_find_by_id(sdt.services, program.program_number);
        ASSERT_NE(service, nullptr);
        service_descriptor_info info;
        decode_service_descriptor(&info, &service->descriptors[0]);
        const pmt_table& pmt = pmts[program.program_number];
        ours += std::to_string(program.program_number) + " pmt=" + std::to_string(program.pmt_pid) +
                " pcr=" + std::to_string(pmt.pcr_pid) + " " + info.service_name + " " + info.provider_name;
        for (const stream_info& s : decode_streams_info(&pmt))
            ours +=
                " " + std::to_string(s.pid) +
                (s.kind == STREAM_VIDEO   ? ":video"
                 : s.kind == STREAM_AUDIO ? ":audio"
                                          : ":other") +
                (s.kind == STREAM_AUDIO && s.audio.language[0] ? std::string(":") + s.audio.language : "");
        ours += "\n";
    }
    std::string theirs;
    ASSERT_EQ(
        run_capture("ffprobe -v error -show_programs -show_entries "
                    "program=program_id,pmt_pid,pcr_pid:program_tags=service_name,service_provider:"
                    "stream=id,codec_type:stream_tags=language -of json " +
                        path_ +
                        " | /usr/bin/python3 -c \"import json,sys; d=json.load(sys.stdin);"
                        "print('tsid=68 onid=8755');"
                        "[print(str(p['program_id'])+' pmt='+str(p['pmt_pid'])+' pcr='+str(p['pcr_pid'])+' '"
                        "+p['tags']['service_name']+' '+p['tags']['service_provider']"
                        "+''.join(' '+str(int(s['id'],16))+':'+s['codec_type']+(':'+s['tags']['language'] "
                        "if 'language' in s.get('tags',{}) else '') for s in p['streams'])) for p in "
                        "d['programs']]\"",
                    &theirs),
        0);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
