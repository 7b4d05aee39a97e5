// ts: transport-stream packets and PSI/SI tables: packet headers, section assembly with the
// continuity check and the CRC, and the PAT, PMT, SDT and NIT with their descriptors, the stream
// classification of the service list and DVB text in UTF-8.
//
// Everything runs on the caller's thread and keeps no global state. Packets are decoded in place
// from the read buffer; only sections and tables allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/crc32.h"

inline constexpr int TS_PACKET_SIZE = 188;
inline constexpr int TS_PAYLOAD_MAX = 184;

// ---- packets -------------------------------------------------------------------------------------

// One decoded packet. The payload points into the packet that was decoded and is valid as long as
// that buffer is.
struct ts_packet {
    uint8_t sync_byte;
    uint8_t transport_error;
    uint8_t payload_unit_start;
    uint8_t transport_priority;
    uint16_t pid;
    uint8_t scrambling_control;
    uint8_t adaptation_field_control;
    uint8_t continuity_counter;
    uint8_t adaptation_field_length;
    uint8_t pcr_flag;
    uint32_t pcr_base_low;  // low 32 bits of the 33-bit PCR base
    uint8_t pcr_base_high;  // its top bit
    uint16_t pcr_extension;
    uint8_t payload_length;  // 0 to 184
    const uint8_t* payload;
    long position;  // the caller's value
};

// Decodes 188 bytes: 1; -5 "Bad sync"; -2 "TEI_ERR"; -6 "TS_ERR" when the adaptation field runs past
// the packet. Any thread.
int decode_ts_packet(const uint8_t* bytes, ts_packet* packet, long position);
// What is wrong with a packet, with decode_ts_packet's result and message (1 for nothing).
int ts_packet_fault(const uint8_t* bytes);
// The checks of decode_ts_packet alone, with its results and messages, decoding nothing: for the
// packets that a caller then skips by their PID. A sound packet costs a few compares. Any thread.
inline int ts_packet_check(const uint8_t* bytes) {
    // Sync byte, no transport error, and an adaptation field (control 2 or 3) inside the packet.
    const bool sound =
        bytes[0] == 0x47 && !(bytes[1] & 0x80) && !((bytes[3] & 0x20) && bytes[4] > TS_PACKET_SIZE - 5);
    return sound ? 1 : ts_packet_fault(bytes);
}
// The PID of a packet, read alone (13 bits of bytes 1 and 2). Any thread.
inline int ts_packet_pid(const uint8_t* bytes) {
    return (bytes[1] & 0x1F) << 8 | bytes[2];
}

// ---- sections ------------------------------------------------------------------------------------

// Assembly state of one PID's sections, and the last completed section.
struct psi_section {
    uint8_t table_id = 0;
    uint8_t section_syntax_indicator = 0;
    uint16_t section_length = 0;
    // The completed section, header and CRC included (section_length + 3 bytes); empty when none.
    std::vector<uint8_t> section;
    // crc32_mpeg over the completed section: 0 for an intact one.
    uint32_t crc = 0xFFFFFFFFu;
    std::vector<uint8_t> buffer;  // the section being assembled
    int pid = -1;
    int assembled = 0;  // bytes of the section being assembled
    int assembling = 0;
    int last_cc = -1;
    // The rest of the last payload after the completed section (for psi_next_section).
    const uint8_t* rest = nullptr;
    int rest_length = 0;

    // The section_length bytes after the 3-byte header (CRC included).
    const uint8_t* body() const { return section.data() + 3; }
};

// Feeds one packet: 1 when it completes a section (then see psi_next_section), else 0. The bytes
// before a unit start's pointer target finish the section in progress. Any thread.
int psi_add_packet(const ts_packet* packet, psi_section* state);
// Completes the next section packed into the same payload after the last one: 1 when one is
// completed, 0 when the payload holds no further complete section (a started one is kept).
int psi_next_section(psi_section* state);
// Takes a whole section (header and CRC included) as the completed section of the state; 1, or 0
// when the bytes do not hold a section of their own length.
int psi_section_set(psi_section* state, const uint8_t* bytes, size_t length);
// Drops the assembly and the completed section; the state keeps nothing.
void psi_section_free(psi_section* state);

// ---- descriptors and tables ----------------------------------------------------------------------

struct psi_descriptor {
    uint8_t tag;
    uint8_t length;
    uint8_t data[255];
};
using psi_descriptor_list = std::vector<psi_descriptor>;

// The descriptors of a loop in section order (empty for length 0 or a descriptor running past the
// loop, which is left out). Any thread.
psi_descriptor_list parse_descriptors(const uint8_t* bytes, int length);

struct pat_program {
    uint16_t program_number;
    uint16_t pmt_pid;
};
struct pat_table {
    uint16_t transport_stream_id;
    uint8_t version_number;
    uint8_t current_next_indicator;
    uint8_t section_number;
    uint8_t last_section_number;
    int program_count;
    int network_pid;  // -1 when the PAT names none
    std::vector<pat_program> programs;
};

struct es_entry {
    uint8_t stream_type;
    uint16_t elementary_pid;
    uint16_t es_info_length;
    psi_descriptor_list descriptors;
};
struct pmt_table {
    uint16_t program_number;
    uint8_t version_number;
    uint8_t current_next_indicator;
    uint8_t section_number;
    uint8_t last_section_number;
    uint16_t pcr_pid;
    uint16_t program_info_length;
    psi_descriptor_list descriptors;
    std::vector<es_entry> streams;
};

struct sdt_service {
    uint16_t service_id;
    uint8_t eit_schedule_flag;
    uint8_t eit_present_following_flag;
    uint8_t running_status;
    uint8_t free_ca_mode;
    uint16_t descriptors_loop_length;
    psi_descriptor_list descriptors;
};
struct sdt_table {
    uint16_t transport_stream_id;
    uint8_t version_number;
    uint8_t current_next_indicator;
    uint8_t section_number;
    uint8_t last_section_number;
    uint16_t original_network_id;
    int service_count;
    std::vector<sdt_service> services;
};

inline constexpr int NIT_NAME_SIZE = 32;
inline constexpr int NIT_LCN_MAX = 200;
inline constexpr int32_t NIT_ORBITAL_UNKNOWN = 0x7FFFFFFF;

struct nit_lcn {
    uint16_t service_id;
    uint16_t channel_number;
};
struct nit_table {
    uint16_t network_id;
    uint8_t version_number;
    uint8_t current_next_indicator;
    uint8_t section_number;
    uint8_t last_section_number;
    char network_name[NIT_NAME_SIZE];  // at most 31 bytes of UTF-8 and a terminator
    int32_t orbital_position;          // tenths of a degree, East positive
    int lcn_count;
    nit_lcn lcn[NIT_LCN_MAX];
};

// Each decoder reads the completed section of the state (callers check its CRC first, except for
// the NIT). A section whose lengths do not fit its own size is refused with -1. Any thread.
// The number of programs (-1 refused).
int decode_pat(const psi_section* section, pat_table* pat);
// 1; 0 and "Bad TID in decode_pmt" when table_id is not 2; -1 refused.
int decode_pmt(const psi_section* section, pmt_table* pmt);
// 0; -1 refused. The table's previous services are dropped first.
int decode_sdt(const psi_section* section, sdt_table* sdt);
// 1; -1 when the section's CRC is not 0 or the section is refused.
int decode_nit(const psi_section* section, nit_table* nit);

// Clear a table back to empty.
void pat_free(pat_table* pat);
void pmt_free(pmt_table* pmt);
void sdt_free(sdt_table* sdt);

// ---- stream classification -----------------------------------------------------------------------

enum stream_kind : int {
    STREAM_AUDIO = 0,
    STREAM_VIDEO = 1,
    STREAM_SUBTITLES = 2,
    STREAM_TELETEXT = 3,
    STREAM_OTHER = 4,
};

inline constexpr int AUDIO_CODEC_AC3 = 106;
inline constexpr int AUDIO_CODEC_EAC3 = 122;

struct stream_video_details {
    int stream_type;
    uint32_t max_bitrate;  // bit/s, 0 when not given
    int frame_rate_code;   // -1 when not given
};
struct stream_audio_details {
    int codec;  // the stream_type, or AUDIO_CODEC_AC3 / AUDIO_CODEC_EAC3
    uint32_t max_bitrate;
    char language[4];
    int audio_type;
};
struct stream_info {
    int stream_type;
    int pid;
    int kind;  // stream_kind
    stream_video_details video;
    stream_audio_details audio;
};

// One entry per elementary stream of the PMT, in PMT order (empty for none). Any thread.
std::vector<stream_info> decode_streams_info(const pmt_table* pmt);

// ---- services and text ---------------------------------------------------------------------------

struct service_descriptor_info {
    uint8_t tag;
    uint8_t length;
    uint8_t service_type;
    char provider_name[256];
    char service_name[256];
};

// Decodes a service descriptor (0x48) into out; any other descriptor (or one whose names run past
// it) gives empty names. Returns out. Any thread.
service_descriptor_info* decode_service_descriptor(service_descriptor_info* out,
                                                   const psi_descriptor* descriptor);
// 1 TV, 0 radio, 4 other, -1 when the service is not in the table.
int service_type_class(const sdt_table* sdt, int service_id);
// 1 for 0x01, 0x11, 0x16, 0x19, 0x1F; 0 for 0x02, 0x0A; 4 otherwise.
int service_type_to_class(int service_type);

// The first entry whose identifier (tag, program number or service id) equals id, or null.
const psi_descriptor* psi_find_by_id(const psi_descriptor_list& list, int id);
const pat_program* psi_find_by_id(const std::vector<pat_program>& list, int id);
const sdt_service* psi_find_by_id(const std::vector<sdt_service>& list, int id);

// DVB text (first byte: the character table) into at most 255 bytes of UTF-8 and a terminator,
// C1 controls removed: 1; 0 (empty) for length 0; -1 and "Invalid length %d\n" for a negative one.
int dvb_text_to_utf8(char* out, const uint8_t* text, int length);
