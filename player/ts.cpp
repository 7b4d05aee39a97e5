// Transport-stream packets, section assembly and the PSI/SI table decoders.
#include "player/ts.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/utils.h"

namespace {

inline int u16(const uint8_t* p) {
    return p[0] << 8 | p[1];
}
inline int u12(const uint8_t* p) {
    return (p[0] & 0x0F) << 8 | p[1];
}
inline int u13(const uint8_t* p) {
    return (p[0] & 0x1F) << 8 | p[1];
}

constexpr int kSectionHeader = 3;
constexpr int kCrcSize = 4;
constexpr int kSectionLengthMax = 4093;  // private sections; PSI tables stay below 1021

// ---- section assembly ----------------------------------------------------------------------------

void drop_assembly(psi_section* s) {
    s->buffer.clear();
    s->assembled = 0;
    s->assembling = 0;
}

// The whole length of the section being assembled, 0 while its header is incomplete, -1 when the
// header announces a section longer than any table.
int assembly_target(const psi_section* s) {
    if (s->buffer.size() < kSectionHeader) return 0;
    int length = u12(&s->buffer[1]);
    return length > kSectionLengthMax ? -1 : length + kSectionHeader;
}

// Moves the assembled section into the completed one and computes its CRC.
void finish_section(psi_section* s) {
    s->section.swap(s->buffer);
    s->buffer.clear();
    s->table_id = s->section[0];
    s->section_syntax_indicator = s->section[1] >> 7;
    s->section_length = static_cast<uint16_t>(u12(&s->section[1]));
    s->crc = crc32_mpeg(s->section.data(), static_cast<long>(s->section.size()));
    s->assembled = 0;
    s->assembling = 0;
}

// Appends what the section in progress still needs of n bytes. Returns the bytes consumed; *done is
// set when the section is complete. A section that cannot be a table drops the assembly.
int append_bytes(psi_section* s, const uint8_t* bytes, int n, bool* done) {
    *done = false;
    int consumed = 0;
    while (consumed < n) {
        int target = assembly_target(s);
        if (target < 0) {
            drop_assembly(s);
            return n;
        }
        int wanted = (target == 0 ? kSectionHeader : target) - static_cast<int>(s->buffer.size());
        int take = std::min(wanted, n - consumed);
        s->buffer.insert(s->buffer.end(), bytes + consumed, bytes + consumed + take);
        consumed += take;
        s->assembled = static_cast<int>(s->buffer.size());
        if (target > 0 && s->assembled == target) {
            finish_section(s);
            *done = true;
            return consumed;
        }
    }
    return consumed;
}

// Starts a section at bytes (a unit start or the bytes after a completed section). 1 when the
// section completes within the n bytes; the rest is kept for psi_next_section.
int start_section(psi_section* s, const uint8_t* bytes, int n) {
    s->rest = nullptr;
    s->rest_length = 0;
    if (n <= 0 || bytes[0] == 0xFF) return 0;  // stuffing: no further section here
    drop_assembly(s);
    s->assembling = 1;
    bool done = false;
    int consumed = append_bytes(s, bytes, n, &done);
    if (!done) return 0;
    s->rest = bytes + consumed;
    s->rest_length = n - consumed;
    return 1;
}

}  // namespace

// ---- packets -------------------------------------------------------------------------------------

int ts_packet_fault(const uint8_t* b) {
    if (b[0] != 0x47) {
        puts("Bad sync");
        return -5;
    }
    if (b[1] & 0x80) {
        puts("TEI_ERR");
        return -2;
    }
    // Adaptation field control 2 or 3: the field's length must leave it inside the packet.
    if ((b[3] & 0x20) && 5 + b[4] > TS_PACKET_SIZE) {
        puts("TS_ERR");
        return -6;
    }
    return 1;
}

int decode_ts_packet(const uint8_t* b, ts_packet* p, long position) {
    p->sync_byte = b[0];
    p->transport_error = b[1] >> 7;
    if (const int checked = ts_packet_check(b); checked != 1) return checked;
    p->payload_unit_start = (b[1] >> 6) & 1;
    p->transport_priority = (b[1] >> 5) & 1;
    p->pid = static_cast<uint16_t>(u13(&b[1]));
    p->scrambling_control = b[3] >> 6;
    p->adaptation_field_control = (b[3] >> 4) & 3;
    p->continuity_counter = b[3] & 0x0F;
    p->adaptation_field_length = 0;
    p->pcr_flag = 0;
    p->pcr_base_low = 0;
    p->pcr_base_high = 0;
    p->pcr_extension = 0;
    p->position = position;
    p->payload = b + 4;
    p->payload_length = TS_PAYLOAD_MAX;
    switch (p->adaptation_field_control) {
        case 0:  // reserved: the packet carries nothing usable
            p->payload_length = 0;
            return 1;
        case 1:
            return 1;
        default:
            break;
    }
    const int length = b[4];
    p->adaptation_field_length = static_cast<uint8_t>(length);
    if (length >= 7 && (b[5] & 0x10)) {
        p->pcr_flag = 1;
        p->pcr_base_high = b[6] >> 7;
        p->pcr_base_low = static_cast<uint32_t>(b[6]) << 25 | static_cast<uint32_t>(b[7]) << 17 |
                          static_cast<uint32_t>(b[8]) << 9 | static_cast<uint32_t>(b[9]) << 1 | b[10] >> 7;
        p->pcr_extension = static_cast<uint16_t>((b[10] & 1) << 8 | b[11]);
    }
    // Adaptation field only (control 2): no payload whatever the field's length.
    p->payload = b + 5 + length;
    p->payload_length =
        p->adaptation_field_control == 2 ? 0 : static_cast<uint8_t>(TS_PACKET_SIZE - 5 - length);
    return 1;
}

// ---- sections ------------------------------------------------------------------------------------

int psi_add_packet(const ts_packet* p, psi_section* s) {
    s->rest = nullptr;
    s->rest_length = 0;
    const int length = p->payload_length;
    if (length == 0) return 0;
    const uint8_t* payload = p->payload;
    if (p->payload_unit_start) {
        const int pointer = payload[0];
        if (1 + pointer > length) {
            drop_assembly(s);
            return 0;
        }
        // The bytes before the pointer target end the section in progress.
        if (s->assembling && p->pid == s->pid && p->continuity_counter == ((s->last_cc + 1) & 0x0F)) {
            bool done = false;
            append_bytes(s, payload + 1, pointer, &done);
            if (done) {
                s->last_cc = p->continuity_counter;
                s->rest = payload + 1 + pointer;
                s->rest_length = length - 1 - pointer;
                return 1;
            }
        }
        drop_assembly(s);
        s->pid = p->pid;
        s->last_cc = p->continuity_counter;
        return start_section(s, payload + 1 + pointer, length - 1 - pointer);
    }
    if (!s->assembling) return 0;
    if (p->pid != s->pid) {
        puts("Warning: different PID!");
        return 0;
    }
    if (p->continuity_counter == s->last_cc) return 0;  // a repeated packet
    if (p->continuity_counter != ((s->last_cc + 1) & 0x0F)) {
        int table_id = s->buffer.empty() ? 0 : s->buffer[0];
        printf("Lost packet! (%d-%d) (PID 0x%X TID 0x%X)\n", s->last_cc, p->continuity_counter, s->pid,
               table_id);
        drop_assembly(s);
        s->section.clear();
        return 0;
    }
    s->last_cc = p->continuity_counter;
    bool done = false;
    append_bytes(s, payload, length, &done);
    // A new section starts only behind a pointer field: the rest of this payload is stuffing.
    return done ? 1 : 0;
}

int psi_next_section(psi_section* s) {
    if (!s->rest) return 0;
    return start_section(s, s->rest, s->rest_length);
}

int psi_section_set(psi_section* s, const uint8_t* bytes, size_t length) {
    if (length < kSectionHeader || static_cast<size_t>(u12(&bytes[1])) + kSectionHeader != length) return 0;
    s->buffer.assign(bytes, bytes + length);
    finish_section(s);
    return 1;
}

void psi_section_free(psi_section* s) {
    drop_assembly(s);
    s->section.clear();
    s->section.shrink_to_fit();
    s->buffer.shrink_to_fit();
    s->crc = 0xFFFFFFFFu;
    s->last_cc = -1;
    s->rest = nullptr;
    s->rest_length = 0;
}

// ---- descriptors ---------------------------------------------------------------------------------

namespace {

// Parses a descriptor loop; false when a descriptor runs past it (the ones before are kept).
bool parse_descriptor_loop(const uint8_t* bytes, int length, psi_descriptor_list* list) {
    list->clear();
    int at = 0;
    while (at + 2 <= length) {
        const int size = bytes[at + 1];
        if (at + 2 + size > length) return false;
        psi_descriptor& d = list->emplace_back();
        d.tag = bytes[at];
        d.length = static_cast<uint8_t>(size);
        memcpy(d.data, bytes + at + 2, static_cast<size_t>(size));
        at += 2 + size;
    }
    return at == length;
}

// The common header of the long-form tables: body bytes 2 to 4.
template <typename Table>
void read_version_fields(const uint8_t* body, Table* t) {
    t->version_number = (body[2] >> 1) & 0x1F;
    t->current_next_indicator = body[2] & 1;
    t->section_number = body[3];
    t->last_section_number = body[4];
}

// The section's body length (section_length) when the section holds it, else -1.
int body_length(const psi_section* s) {
    if (s->section.size() < kSectionHeader) return -1;
    int length = u12(&s->section[1]);
    return static_cast<size_t>(length) + kSectionHeader == s->section.size() ? length : -1;
}

}  // namespace

psi_descriptor_list parse_descriptors(const uint8_t* bytes, int length) {
    psi_descriptor_list list;
    parse_descriptor_loop(bytes, length, &list);
    return list;
}

// ---- PAT -----------------------------------------------------------------------------------------

int decode_pat(const psi_section* s, pat_table* pat) {
    const int length = body_length(s);
    pat->programs.clear();
    pat->program_count = 0;
    pat->network_pid = -1;
    if (length < 5 + kCrcSize) return -1;
    const uint8_t* b = s->body();
    pat->transport_stream_id = static_cast<uint16_t>(u16(b));
    read_version_fields(b, pat);
    if (pat->last_section_number != 0) puts("Warning PAT in pieces!");
    for (int at = 5; at + 4 <= length - kCrcSize; at += 4) {
        const int number = u16(b + at);
        const int pid = u13(b + at + 2);
        if (number == 0) {
            pat->network_pid = pid;
        } else {
            pat->programs.push_back({static_cast<uint16_t>(number), static_cast<uint16_t>(pid)});
        }
    }
    pat->program_count = static_cast<int>(pat->programs.size());
    return pat->program_count;
}

void pat_free(pat_table* pat) {
    *pat = pat_table{};
    pat->network_pid = -1;
}

// ---- PMT -----------------------------------------------------------------------------------------

int decode_pmt(const psi_section* s, pmt_table* pmt) {
    pmt_free(pmt);
    if (s->section.empty() || s->section[0] != 0x02) {
        puts("Bad TID in decode_pmt");
        return 0;
    }
    const int length = body_length(s);
    if (length < 9 + kCrcSize) return -1;
    const uint8_t* b = s->body();
    const int end = length - kCrcSize;
    pmt->program_number = static_cast<uint16_t>(u16(b));
    read_version_fields(b, pmt);
    pmt->pcr_pid = static_cast<uint16_t>(u13(b + 5));
    pmt->program_info_length = static_cast<uint16_t>(u12(b + 7));
    int at = 9 + pmt->program_info_length;
    if (at > end || !parse_descriptor_loop(b + 9, pmt->program_info_length, &pmt->descriptors)) return -1;
    while (at + 5 <= end) {
        es_entry& es = pmt->streams.emplace_back();
        es.stream_type = b[at];
        es.elementary_pid = static_cast<uint16_t>(u13(b + at + 1));
        es.es_info_length = static_cast<uint16_t>(u12(b + at + 3));
        at += 5;
        if (at + es.es_info_length > end ||
            !parse_descriptor_loop(b + at, es.es_info_length, &es.descriptors)) {
            pmt_free(pmt);
            return -1;
        }
        at += es.es_info_length;
    }
    if (at != end) {
        pmt_free(pmt);
        return -1;
    }
    return 1;
}

void pmt_free(pmt_table* pmt) {
    *pmt = pmt_table{};
}

// ---- SDT -----------------------------------------------------------------------------------------

int decode_sdt(const psi_section* s, sdt_table* sdt) {
    sdt_free(sdt);
    const int length = body_length(s);
    if (length < 8 + kCrcSize) return -1;
    const uint8_t* b = s->body();
    const int end = length - kCrcSize;
    sdt->transport_stream_id = static_cast<uint16_t>(u16(b));
    read_version_fields(b, sdt);
    sdt->original_network_id = static_cast<uint16_t>(u16(b + 5));
    int at = 8;
    while (at + 5 <= end) {
        sdt_service& service = sdt->services.emplace_back();
        service.service_id = static_cast<uint16_t>(u16(b + at));
        service.eit_schedule_flag = (b[at + 2] >> 1) & 1;
        service.eit_present_following_flag = b[at + 2] & 1;
        service.running_status = b[at + 3] >> 5;
        service.free_ca_mode = (b[at + 3] >> 4) & 1;
        service.descriptors_loop_length = static_cast<uint16_t>(u12(b + at + 3));
        at += 5;
        if (at + service.descriptors_loop_length > end ||
            !parse_descriptor_loop(b + at, service.descriptors_loop_length, &service.descriptors)) {
            sdt_free(sdt);
            return -1;
        }
        at += service.descriptors_loop_length;
    }
    if (at != end) {
        sdt_free(sdt);
        return -1;
    }
    sdt->service_count = static_cast<int>(sdt->services.size());
    return 0;
}

void sdt_free(sdt_table* sdt) {
    *sdt = sdt_table{};
}

// ---- NIT -----------------------------------------------------------------------------------------

namespace {

// Copies at most size - 1 bytes of UTF-8 without splitting a character, and a terminator.
void copy_utf8_cut(char* out, const char* text, size_t size) {
    const size_t length = utf8_fit(text, strnlen(text, size), size - 1);
    memcpy(out, text, length);
    out[length] = '\0';
}

int bcd_digit_pair(uint8_t byte) {
    return (byte >> 4) * 10 + (byte & 0x0F);
}

// The descriptors of one transport stream of the NIT: logical channel numbers and the orbital
// position of a satellite delivery system.
void nit_transport_descriptors(const psi_descriptor_list& list, nit_table* nit) {
    for (const psi_descriptor& d : list) {
        if (d.tag == 0x83) {
            for (int at = 0; at + 4 <= d.length && nit->lcn_count < NIT_LCN_MAX; at += 4) {
                nit->lcn[nit->lcn_count++] = {
                    static_cast<uint16_t>(u16(d.data + at)),
                    static_cast<uint16_t>((d.data[at + 2] & 0x03) << 8 | d.data[at + 3])};
            }
        } else if (d.tag == 0x43 && d.length >= 7) {
            int position = bcd_digit_pair(d.data[4]) * 100 + bcd_digit_pair(d.data[5]);
            nit->orbital_position = (d.data[6] & 0x80) ? position : -position;
        }
    }
}

}  // namespace

int decode_nit(const psi_section* s, nit_table* nit) {
    if (s->crc != 0) return -1;
    const int length = body_length(s);
    if (length < 9 + kCrcSize) return -1;
    const uint8_t* b = s->body();
    const int end = length - kCrcSize;
    nit->network_id = static_cast<uint16_t>(u16(b));
    read_version_fields(b, nit);
    nit->orbital_position = NIT_ORBITAL_UNKNOWN;
    nit->lcn_count = 0;
    nit->network_name[0] = '\0';
    const int network_length = u12(b + 5);
    int at = 7 + network_length;
    psi_descriptor_list list;
    if (at + 2 > end || !parse_descriptor_loop(b + 7, network_length, &list)) return -1;
    if (const psi_descriptor* name = psi_find_by_id(list, 0x40)) {
        char utf8[256];
        dvb_text_to_utf8(utf8, name->data, name->length);
        copy_utf8_cut(nit->network_name, utf8, NIT_NAME_SIZE);
    }
    const int loop_end = at + 2 + u12(b + at);
    if (loop_end != end) return -1;
    at += 2;
    while (at + 6 <= loop_end) {
        const int descriptors = u12(b + at + 4);
        at += 6;
        if (at + descriptors > loop_end || !parse_descriptor_loop(b + at, descriptors, &list)) return -1;
        nit_transport_descriptors(list, nit);
        at += descriptors;
    }
    return at == loop_end ? 1 : -1;
}

// ---- stream classification -----------------------------------------------------------------------

namespace {

bool is_video_type(int type) {
    static constexpr uint8_t kTypes[] = {0x01, 0x02, 0x10, 0x1B, 0x24, 0xEA};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}
bool is_audio_type(int type) {
    static constexpr uint8_t kTypes[] = {0x03, 0x04, 0x0F, 0x11, 0x81};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

uint32_t max_bitrate_of(const psi_descriptor& d) {
    if (d.length < 3) return 0;
    return static_cast<uint32_t>((d.data[0] & 0x3F) << 16 | d.data[1] << 8 | d.data[2]) * 400u;
}

void video_details(const es_entry& es, stream_info* info) {
    info->video = {es.stream_type, 0, -1};
    for (const psi_descriptor& d : es.descriptors) {
        if (d.tag == 0x02 && d.length >= 1) info->video.frame_rate_code = (d.data[0] >> 3) & 0x0F;
        if (d.tag == 0x0E) info->video.max_bitrate = max_bitrate_of(d);
    }
}

void audio_details(const es_entry& es, int codec, stream_info* info) {
    info->audio = {codec, 0, {0, 0, 0, 0}, 0};
    for (const psi_descriptor& d : es.descriptors) {
        if (d.tag == 0x0A && d.length >= 4) {
            memcpy(info->audio.language, d.data, 3);
            info->audio.audio_type = d.data[3];
        }
        if (d.tag == 0x0E) info->audio.max_bitrate = max_bitrate_of(d);
    }
}

// The kind a descriptor of a private-data stream (type 0x06) gives: -1 for none; the codec for audio.
int private_stream_kind(const psi_descriptor& d, int* codec) {
    switch (d.tag) {
        case 0x05:
            if (d.length == 4 && memcmp(d.data, "AC-3", 4) == 0)
                return *codec = AUDIO_CODEC_AC3, STREAM_AUDIO;
            return -1;
        case 0x6A:
        case 0x81:
            return *codec = AUDIO_CODEC_AC3, STREAM_AUDIO;
        case 0x7A:
            return *codec = AUDIO_CODEC_EAC3, STREAM_AUDIO;
        case 0x56:
            return STREAM_TELETEXT;
        case 0x59:
            return STREAM_SUBTITLES;
        default:
            return -1;
    }
}

}  // namespace

std::vector<stream_info> decode_streams_info(const pmt_table* pmt) {
    std::vector<stream_info> list;
    if (!pmt) return list;
    list.reserve(pmt->streams.size());
    for (const es_entry& es : pmt->streams) {
        stream_info& info = list.emplace_back();
        info = {};
        info.stream_type = es.stream_type;
        info.pid = es.elementary_pid;
        info.kind = STREAM_OTHER;
        if (is_video_type(es.stream_type)) {
            info.kind = STREAM_VIDEO;
            video_details(es, &info);
        } else if (is_audio_type(es.stream_type)) {
            info.kind = STREAM_AUDIO;
            audio_details(es, es.stream_type, &info);
        } else if (es.stream_type == 0x06) {
            int codec = 0;
            for (const psi_descriptor& d : es.descriptors) {
                int kind = private_stream_kind(d, &codec);
                if (kind >= 0) info.kind = kind;
            }
            if (info.kind == STREAM_AUDIO) audio_details(es, codec, &info);
        }
    }
    return list;
}

// ---- services ------------------------------------------------------------------------------------

service_descriptor_info* decode_service_descriptor(service_descriptor_info* out, const psi_descriptor* d) {
    out->tag = d->tag;
    out->length = d->length;
    out->service_type = 0;
    out->provider_name[0] = '\0';
    out->service_name[0] = '\0';
    if (d->tag != 0x48 || d->length < 3) return out;
    const int provider_length = d->data[1];
    if (2 + provider_length + 1 > d->length) return out;
    const int name_length = d->data[2 + provider_length];
    if (3 + provider_length + name_length > d->length) return out;
    out->service_type = d->data[0];
    dvb_text_to_utf8(out->provider_name, d->data + 2, provider_length);
    dvb_text_to_utf8(out->service_name, d->data + 3 + provider_length, name_length);
    return out;
}

int service_type_to_class(int service_type) {
    switch (service_type) {
        case 0x01:
        case 0x11:
        case 0x16:
        case 0x19:
        case 0x1F:
            return 1;
        case 0x02:
        case 0x0A:
            return 0;
        default:
            return 4;
    }
}

int service_type_class(const sdt_table* sdt, int service_id) {
    const sdt_service* service = psi_find_by_id(sdt->services, service_id);
    if (!service) return -1;
    if (service->descriptors.empty() || service->descriptors[0].tag != 0x48 ||
        service->descriptors[0].length < 1)
        return 4;
    return service_type_to_class(service->descriptors[0].data[0]);
}

const psi_descriptor* psi_find_by_id(const psi_descriptor_list& list, int id) {
    for (const psi_descriptor& d : list)
        if (d.tag == id) return &d;
    return nullptr;
}

const pat_program* psi_find_by_id(const std::vector<pat_program>& list, int id) {
    for (const pat_program& p : list)
        if (p.program_number == id) return &p;
    return nullptr;
}

const sdt_service* psi_find_by_id(const std::vector<sdt_service>& list, int id) {
    for (const sdt_service& s : list)
        if (s.service_id == id) return &s;
    return nullptr;
}

// ---- DVB text ------------------------------------------------------------------------------------

namespace {

// The iconv name of the character table a DVB text starts with, and the bytes that select it.
// Names are those the C library knows: the two-byte table 0x11 is big-endian, the Korean table
// is read as EUC-KR, and the reserved 0x08 (no ISO 8859-12 exists) falls back to the default.
const char* dvb_charset(const uint8_t* text, int length, int* skip, char* scratch, size_t scratch_size) {
    static const char* const kSingleByte[] = {"ISO_8859-5",  "ISO_8859-6",  "ISO_8859-7",  "ISO_8859-8",
                                              "ISO_8859-9",  "ISO_8859-10", "ISO_8859-11", "ISO_6937",
                                              "ISO_8859-13", "ISO_8859-14", "ISO_8859-15"};
    const uint8_t first = text[0];
    *skip = 1;
    if (first >= 0x20) {
        *skip = 0;
        return "ISO_6937";
    }
    if (first >= 0x01 && first <= 0x0B) return kSingleByte[first - 1];
    switch (first) {
        case 0x10:
            *skip = 3;
            if (length < 3) return nullptr;
            snprintf(scratch, scratch_size, "ISO_8859-%d", text[2]);
            return scratch;
        case 0x11:
            return "UTF-16BE";
        case 0x12:
            return "EUC-KR";
        case 0x13:
            return "GB2312";
        case 0x14:
            return "BIG-5";
        case 0x15:
            return "UTF-8";
        default:
            return "ISO_6937";
    }
}

}  // namespace

int dvb_text_to_utf8(char* out, const uint8_t* text, int length) {
    out[0] = '\0';
    if (length < 0) {
        printf("Invalid length %d\n", length);
        return -1;
    }
    if (length == 0) return 0;
    int skip = 0;
    char scratch[24];
    const char* charset = dvb_charset(text, length, &skip, scratch, sizeof scratch);
    if (!charset) return 1;
    iconv_t converter = iconv_open("UTF-8", charset);
    if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "ISO_6937");
    if (converter == reinterpret_cast<iconv_t>(-1)) return 1;
    char* in = const_cast<char*>(reinterpret_cast<const char*>(text + skip));
    size_t in_left = static_cast<size_t>(length - skip);
    char* to = out;
    size_t out_left = 255;
    while (in_left > 0) {
        if (iconv(converter, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;
        // A byte the table does not know (or a cut multi-byte character): skip it, keep the rest.
        ++in;
        --in_left;
    }
    iconv_close(converter);
    *to = '\0';
    strip_c2_chars(out);
    return 1;
}
