// dvbpsi_service_list FILE: the service list of a transport-stream file by libdvbpsi, the peer that
// ts_service_list is timed against (farm-bench, see ts_stream_bench.cpp): the file read in the same
// blocks, every packet of the PSI PIDs pushed to libdvbpsi's decoders (the PAT, a PMT per program,
// the SDT and NIT of the actual stream), read until all of them are complete, and to the end of a
// stream without a NIT, as the MPEG thread's collection does; then the services with their names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

// libdvbpsi's headers take the handle's and the section's types from the first two.
extern "C" {
#include <dvbpsi/dvbpsi.h>
// clang-format off
#include <dvbpsi/psi.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/dr_48.h>
#include <dvbpsi/nit.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/sdt.h>
// clang-format on
}

namespace {

constexpr int kPacket = 188;
constexpr size_t kBlock = 1024 * kPacket;
constexpr uint16_t kPatPid = 0, kNitPid = 0x10, kSdtPid = 0x11;

struct service {
    int id = 0;
    std::string name;
    int pmt_pid = -1;
    bool pmt_seen = false;
};

struct collection {
    bool pat = false, sdt = false, nit = false;
    std::map<int, service> services;            // by program number
    std::map<uint16_t, dvbpsi_t*> pmt_handles;  // by PID

    bool complete() const {
        if (!pat || !sdt || !nit) return false;
        for (const auto& [id, s] : services)
            if (!s.pmt_seen) return false;
        return true;
    }
};

void on_pmt(void* data, dvbpsi_pmt_t* pmt) {
    auto* c = static_cast<collection*>(data);
    c->services[pmt->i_program_number].pmt_seen = true;
    dvbpsi_pmt_delete(pmt);
}

void on_pat(void* data, dvbpsi_pat_t* pat) {
    auto* c = static_cast<collection*>(data);
    c->pat = true;
    for (dvbpsi_pat_program_t* p = pat->p_first_program; p; p = p->p_next) {
        if (p->i_number == 0) continue;  // the NIT's PID
        service& s = c->services[p->i_number];
        s.id = p->i_number;
        s.pmt_pid = p->i_pid;
        if (c->pmt_handles.count(p->i_pid)) continue;
        dvbpsi_t* h = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
        dvbpsi_pmt_attach(h, p->i_number, on_pmt, c);
        c->pmt_handles[p->i_pid] = h;
    }
    dvbpsi_pat_delete(pat);
}

void on_sdt(void* data, dvbpsi_sdt_t* sdt) {
    auto* c = static_cast<collection*>(data);
    c->sdt = true;
    for (dvbpsi_sdt_service_t* s = sdt->p_first_service; s; s = s->p_next) {
        service& entry = c->services[s->i_service_id];
        entry.id = s->i_service_id;
        for (dvbpsi_descriptor_t* d = s->p_first_descriptor; d; d = d->p_next) {
            if (d->i_tag != 0x48) continue;
            if (dvbpsi_service_dr_t* sd = dvbpsi_DecodeServiceDr(d))
                entry.name.assign(reinterpret_cast<const char*>(sd->i_service_name),
                                  sd->i_service_name_length);
        }
    }
    dvbpsi_sdt_delete(sdt);
}

void on_nit(void* data, dvbpsi_nit_t* nit) {
    static_cast<collection*>(data)->nit = true;
    dvbpsi_nit_delete(nit);
}

// The tables of the actual stream on the SDT's and NIT's PIDs.
void on_subtable(dvbpsi_t* h, uint8_t table, uint16_t extension, void* data) {
    if (table == 0x42) dvbpsi_sdt_attach(h, table, extension, on_sdt, data);
    if (table == 0x40) dvbpsi_nit_attach(h, table, extension, on_nit, data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: dvbpsi_service_list FILE\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    collection c;
    dvbpsi_t* pat = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_pat_attach(pat, on_pat, &c);
    dvbpsi_t* sdt = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(sdt, on_subtable, &c);
    dvbpsi_t* nit = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(nit, on_subtable, &c);
    std::vector<uint8_t> buffer(kBlock);
    for (ssize_t n; !c.complete() && (n = read(fd, buffer.data(), kBlock)) > 0;) {
        for (ssize_t at = 0; at + kPacket <= n; at += kPacket) {
            uint8_t* p = buffer.data() + at;
            if (p[0] != 0x47) continue;
            const uint16_t pid = static_cast<uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
            if (pid == kPatPid)
                dvbpsi_packet_push(pat, p);
            else if (pid == kSdtPid)
                dvbpsi_packet_push(sdt, p);
            else if (pid == kNitPid)
                dvbpsi_packet_push(nit, p);
            else if (auto it = c.pmt_handles.find(pid); it != c.pmt_handles.end())
                dvbpsi_packet_push(it->second, p);
        }
    }
    close(fd);
    for (const auto& [id, s] : c.services) printf("%d %s pmt=%d\n", s.id, s.name.c_str(), s.pmt_pid);
    for (auto& [pid, h] : c.pmt_handles) {
        dvbpsi_pmt_detach(h);
        dvbpsi_delete(h);
    }
    dvbpsi_DetachDemux(sdt);
    dvbpsi_delete(sdt);
    dvbpsi_DetachDemux(nit);
    dvbpsi_delete(nit);
    dvbpsi_pat_detach(pat);
    dvbpsi_delete(pat);
    return 0;
}
