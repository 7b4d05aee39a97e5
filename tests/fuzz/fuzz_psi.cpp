// Fuzz target: the PSI/SI tables of a received transport stream. The input is read twice: as one
// whole section handed to every table decoder (PAT, PMT, SDT, NIT, with their descriptors, stream
// kinds, service names and DVB texts), and as the 188-byte packets the MPEG thread reads from the
// FPGA, assembled into sections and turned into the service list of the Mpeg screen.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/channel.h"
#include "core/fpga.h"
#include "player/mpeg.h"
#include "player/ts.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

void decode_descriptors(const psi_descriptor_list& list) {
    for (const psi_descriptor& descriptor : list) {
        FUZZ_CHECK(descriptor.length <= sizeof descriptor.data);
        service_descriptor_info info{};
        decode_service_descriptor(&info, &descriptor);
        char text[256];
        FUZZ_CHECK(dvb_text_to_utf8(text, descriptor.data, descriptor.length) >= 0);
    }
}

void decode_tables(const psi_section& section) {
    pat_table pat{};
    if (decode_pat(&section, &pat) >= 0) {
        FUZZ_CHECK(pat.program_count == static_cast<int>(pat.programs.size()));
        for (const pat_program& program : pat.programs) psi_find_by_id(pat.programs, program.program_number);
    }
    pat_free(&pat);

    pmt_table pmt{};
    if (decode_pmt(&section, &pmt) == 1) {
        decode_descriptors(pmt.descriptors);
        for (const es_entry& stream : pmt.streams) decode_descriptors(stream.descriptors);
        FUZZ_CHECK(decode_streams_info(&pmt).size() == pmt.streams.size());
    }
    pmt_free(&pmt);

    sdt_table sdt{};
    if (decode_sdt(&section, &sdt) == 0) {
        for (const sdt_service& service : sdt.services) {
            decode_descriptors(service.descriptors);
            service_type_class(&sdt, service.service_id);
        }
    }
    sdt_free(&sdt);

    auto nit = std::make_unique<nit_table>();
    if (decode_nit(&section, nit.get()) == 1) {
        FUZZ_CHECK(nit->lcn_count >= 0 && nit->lcn_count <= NIT_LCN_MAX);
        FUZZ_CHECK(memchr(nit->network_name, 0, sizeof nit->network_name) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_init();
    fpga_open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    psi_section section;
    if (psi_section_set(&section, bytes.data(), bytes.size()) == 1) decode_tables(section);
    psi_section_free(&section);
    decode_descriptors(parse_descriptors(bytes.data(), static_cast<int>(bytes.size())));

    // The stream as the MPEG thread sees it, in reads of at most MPEG_READ_BYTES.
    channel_record channel{};
    auto analyser = std::make_unique<mpeg_analyser>();
    mpeg_reset(analyser.get());
    analyser->channel = &channel;
    size_t whole = size / TS_PACKET_SIZE * TS_PACKET_SIZE;
    for (size_t at = 0; at < whole; at += MPEG_READ_BYTES) {
        size_t take = std::min<size_t>(MPEG_READ_BYTES, whole - at);
        std::vector<uint8_t> read(data + at, data + at + take);
        mpeg_process_ts(analyser.get(), read.data(), static_cast<int>(read.size()));
    }
    mpeg_service_table_refresh(analyser.get());
    for (size_t i = 0; i < analyser->services.size(); ++i) {
        FUZZ_CHECK(memchr(analyser->services[i].name, 0, sizeof analyser->services[i].name) != nullptr);
        mpeg_select_service(analyser.get(), static_cast<int>(i));
    }
    mpeg_free_psi(analyser.get());
    return 0;
}
