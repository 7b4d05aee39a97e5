// The table collection of the MPEG thread: PAT, PMTs, SDT and NIT gathered from the stream, the PID
// filters they need and the service list built from them. Apart from the thread and the player, so
// that a program that only lists services links no decoder.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/channel.h"
#include "core/fpga.h"
#include "core/gui_lock.h"
#include "player/mpeg.h"

namespace {

constexpr int kPidSdt = 0x11;
constexpr int kPidNit = 0x10;

// ---- tables --------------------------------------------------------------------------------------

// Calls handle for every section a packet completes, until it returns true.
template <typename Handle>
void for_each_section(const ts_packet& packet, psi_section* state, Handle handle) {
    for (int done = psi_add_packet(&packet, state); done == 1; done = psi_next_section(state))
        if (handle()) return;
}

// True when a packet of the PID may complete a table still missing.
bool table_pid_wanted(const mpeg_analyser* a, int pid) {
    return (pid == 0 && !a->pat_done) || (pid == kPidSdt && !a->sdt_done) ||
           (pid == kPidNit && !a->nit_done) || (a->pat_done && !a->pmts_done && mpeg_pmt_pid_wanted(a, pid));
}

bool take_pat(mpeg_analyser* a) {
    const psi_section& s = a->pat_section;
    if (s.crc != 0 || s.table_id != 0x00 || decode_pat(&s, &a->pat) < 0) return false;
    if (a->pat.section_number != 0) {
        pat_free(&a->pat);
        return false;
    }
    a->pat_done = 1;
    a->program_count = a->pat.program_count;
    const auto count = static_cast<size_t>(a->program_count);
    a->pmts.assign(count, pmt_table{});
    a->pmt_sections.assign(count, psi_section{});
    a->pmt_done_flags.assign(count, 0);
    // A PAT without programs has every PMT it needs.
    a->pmts_done = a->program_count == 0;
    mpeg_filter_update(a, 1);
    return true;
}

bool take_sdt(mpeg_analyser* a) {
    const psi_section& s = a->sdt_section;
    if (s.crc != 0 || s.table_id != 0x42 || decode_sdt(&s, &a->sdt_scratch) != 0) return false;
    const int number = a->sdt_scratch.section_number;
    if (a->sdt_sections.empty()) {
        a->sdt_count = a->sdt_scratch.last_section_number + 1;
        a->sdt_sections.assign(static_cast<size_t>(a->sdt_count), sdt_table{});
        a->sdt_received_flags.assign(static_cast<size_t>(a->sdt_count), 0);
    }
    bool changed = false;
    // A section number beyond the sections counted at the first one (a new version) is ignored.
    if (number < a->sdt_count && !a->sdt_received_flags[number]) {
        a->sdt_sections[number] = std::move(a->sdt_scratch);
        a->sdt_received_flags[number] = 1;
        if (++a->sdt_received == a->sdt_count) a->sdt_done = 1;
        changed = true;
    }
    sdt_free(&a->sdt_scratch);
    return changed;
}

bool take_pmt(mpeg_analyser* a, int k) {
    const psi_section& s = a->pmt_sections[k];
    if (s.crc != 0 || decode_pmt(&s, &a->pmts[k]) != 1) return false;
    if (a->pmts[k].program_number != a->pat.programs[k].program_number) {
        puts("===Bad program number=====");
        pmt_free(&a->pmts[k]);
        return false;
    }
    a->pmt_done_flags[k] = 1;
    ++a->pmts_received;
    const int pid = a->pat.programs[k].pmt_pid;
    if (!mpeg_pmt_pid_wanted(a, pid)) mpeg_filter_update(a, pid << 4 | 4);
    if (a->pmts_received == a->program_count) a->pmts_done = 1;
    return true;
}

void network_to_channel(mpeg_analyser* a) {
    if (a->nit.orbital_position != NIT_ORBITAL_UNKNOWN)
        a->channel->orbital_position = a->nit.orbital_position;
    memcpy(a->channel->network_name, a->nit.network_name, sizeof a->channel->network_name);
}

bool take_nit(mpeg_analyser* a) {
    const psi_section& s = a->nit_section;
    if (s.crc != 0 || s.table_id != 0x40 || decode_nit(&s, &a->nit) != 1 || a->nit.section_number != 0)
        return false;
    if (a->channel) {
        // The shared measurement record is written under the GUI mutex.
        const gui_guard hold;
        network_to_channel(a);
    }
    a->nit_done = 1;
    mpeg_remove_pid_filter(a, kPidNit);
    return true;
}

// ---- service table -------------------------------------------------------------------------------

// The service's name and free_CA_mode from the first SDT section that describes it.
void name_from_sdt(const mpeg_analyser* a, mpeg_service* entry) {
    for (const sdt_table& section : a->sdt_sections) {
        const sdt_service* service = psi_find_by_id(section.services, entry->service_id);
        if (!service) continue;
        const psi_descriptor* d = psi_find_by_id(service->descriptors, 0x48);
        if (!d) continue;
        service_descriptor_info info;
        decode_service_descriptor(&info, d);
        snprintf(entry->name, sizeof entry->name, "%s", info.service_name);
        entry->scrambled = service->free_ca_mode;
        return;
    }
}

int class_from_sdt(const mpeg_analyser* a, int service_id) {
    for (const sdt_table& section : a->sdt_sections) {
        int service_class = service_type_class(&section, service_id);
        if (service_class != -1) return service_class;
    }
    return -1;
}

const pmt_table* done_pmt_of(const mpeg_analyser* a, int program_number) {
    for (size_t k = 0; k < a->pmts.size(); ++k)
        if (a->pmt_done_flags[k] && a->pmts[k].program_number == program_number) return &a->pmts[k];
    return nullptr;
}

void add_streams(mpeg_service* entry, const std::vector<stream_info>& streams) {
    const bool radio = entry->service_class == 0;
    const bool guess = entry->service_class != 0 && entry->service_class != 1;
    for (const stream_info& s : streams) {
        if (s.kind == STREAM_AUDIO) {
            mpeg_audio_ref ref{s.pid, {}, s.audio.codec, 0};
            memcpy(ref.language, s.audio.language, sizeof ref.language);
            entry->audios.push_back(ref);
            if (guess && entry->service_class == -1) entry->service_class = 0;
        } else if (s.kind == STREAM_VIDEO && !radio) {
            entry->video = mpeg_video_ref{s.pid, s.stream_type, 0};
            entry->video_count = 1;
            if (guess && entry->service_class == -1) entry->service_class = 1;
        }
    }
    entry->audio_count = static_cast<int32_t>(entry->audios.size());
    if (guess && entry->video) entry->service_class = 1;
}

}  // namespace

// ---- filters -------------------------------------------------------------------------------------

int mpeg_add_pid_filter(mpeg_analyser* a, int pid) {
    for (int n = 0; n < MPEG_FILTERS; ++n)
        if (a->filter_pids[n] == pid) return 1;  // already let through
    if (a->filters_in_use >= MPEG_FILTERS) {
        for (int& slot : a->pending_pids) {
            if (slot == -1) {
                slot = pid;
                ++a->pending_count;
                return -1;
            }
        }
        return -1;  // no pending slot either: the PID is lost
    }
    for (int n = 0; n < MPEG_FILTERS; ++n) {
        if (a->filter_pids[n] != -1) continue;
        a->filter_pids[n] = pid;
        a->filter_pinned[n] = 0;
        ++a->filters_in_use;
        fpga_pid_filter_set(n, static_cast<uint16_t>(pid));
        return 1;
    }
    puts("Error: no filters available");
    return 0;
}

int mpeg_pin_pid_filter(mpeg_analyser* a, int pid) {
    for (int n = 0; n < MPEG_FILTERS; ++n) {
        if (a->filter_pids[n] == pid) {
            a->filter_pinned[n] = 1;
            return 1;
        }
    }
    if (a->filters_in_use < MPEG_FILTERS) {
        if (mpeg_add_pid_filter(a, pid) != 1) return -1;
        for (int n = 0; n < MPEG_FILTERS; ++n)
            if (a->filter_pids[n] == pid) a->filter_pinned[n] = 1;
        return 1;
    }
    for (int n = 0; n < MPEG_FILTERS; ++n) {
        if (a->filter_pinned[n]) continue;
        const int evicted = a->filter_pids[n];
        a->filter_pids[n] = pid;
        a->filter_pinned[n] = 1;
        fpga_pid_filter_set(n, static_cast<uint16_t>(pid));
        mpeg_add_pid_filter(a, evicted);  // back to the pending list
        return 1;
    }
    return -1;
}

int mpeg_remove_pid_filter(mpeg_analyser* a, int pid) {
    int n = 0;
    while (n < MPEG_FILTERS && a->filter_pids[n] != pid) ++n;
    if (n == MPEG_FILTERS) {
        printf("Warning: pid %d not found in filter list\n", pid);
        return -1;
    }
    a->filter_pids[n] = -1;
    a->filter_pinned[n] = 0;
    --a->filters_in_use;
    fpga_pid_filter_set(n, 0);
    if (a->pending_count > 0) {
        for (int& slot : a->pending_pids) {
            if (slot == -1) continue;
            const int next = slot;
            slot = -1;
            --a->pending_count;
            mpeg_add_pid_filter(a, next);
            break;
        }
    }
    return n;
}

void mpeg_clear_pid_filters(mpeg_analyser* a) {
    fpga_pid_filter_control(0);
    fpga_pid_filter_control(1);
    std::fill(std::begin(a->filter_pids), std::end(a->filter_pids), -1);
    std::fill(std::begin(a->filter_pinned), std::end(a->filter_pinned), 0);
    std::fill(std::begin(a->pending_pids), std::end(a->pending_pids), -1);
    a->filters_in_use = 0;
    a->pending_count = 0;
    if (!a->nit_done) mpeg_add_pid_filter(a, kPidNit);
}

void mpeg_filter_update(mpeg_analyser* a, int mode) {
    if (mode & 1)
        for (const pat_program& program : a->pat.programs) mpeg_add_pid_filter(a, program.pmt_pid);
    if (mode & 4) mpeg_remove_pid_filter(a, mode >> 4);
    if (mode & 8) {
        if (a->video_pid != -1) mpeg_pin_pid_filter(a, a->video_pid);
        if (a->audio_pid != -1) mpeg_pin_pid_filter(a, a->audio_pid);
        if (a->pcr_pid != -1 && a->pcr_pid != a->video_pid) mpeg_pin_pid_filter(a, a->pcr_pid);
        if (a->pmt_pid != -1) mpeg_pin_pid_filter(a, a->pmt_pid);
    }
}

bool mpeg_pmt_pid_wanted(const mpeg_analyser* a, int pid) {
    for (int k = 0; k < a->program_count; ++k)
        if (!a->pmt_done_flags[k] && a->pat.programs[k].pmt_pid == pid) return true;
    return false;
}

// ---- analyser ------------------------------------------------------------------------------------

namespace {

bool network_lost(const mpeg_analyser* a, const channel_record& channel) {
    const bool name_lost = channel.network_name[0] == '\0' && a->nit.network_name[0] != '\0';
    const bool position_lost =
        channel.orbital_position == kOrbitalUnknown && a->nit.orbital_position != NIT_ORBITAL_UNKNOWN;
    return name_lost || position_lost;
}

}  // namespace

void mpeg_keep_network_named(mpeg_analyser* a, const channel_record& seen) {
    // The pass's own copy of the record tells first, so the GUI mutex is taken only when it is needed.
    if (!a->nit_done || !a->channel || !network_lost(a, seen)) return;
    const gui_guard hold;
    const channel_record& channel = *a->channel;
    // Tuned away or unlocked since the pass began: the next pass resets the run.
    if (channel.frequency != a->last_frequency || channel.lock != 1) return;
    if (network_lost(a, channel)) network_to_channel(a);
}

void mpeg_reset(mpeg_analyser* a) {
    channel_record* channel = a->channel;
    *a = mpeg_analyser{};
    a->channel = channel;
    std::fill(std::begin(a->filter_pids), std::end(a->filter_pids), -1);
    std::fill(std::begin(a->filter_pinned), std::end(a->filter_pinned), 0);
    std::fill(std::begin(a->pending_pids), std::end(a->pending_pids), -1);
    a->pat.network_pid = -1;
}

void mpeg_free_psi(mpeg_analyser* a) {
    pat_free(&a->pat);
    psi_section_free(&a->pat_section);
    sdt_free(&a->sdt_scratch);
    a->sdt_sections.clear();
    a->sdt_received_flags.clear();
    psi_section_free(&a->sdt_section);
    a->pmts.clear();
    a->pmt_done_flags.clear();
    a->pmt_sections.clear();
    psi_section_free(&a->nit_section);
    a->nit = nit_table{};
    a->services.clear();
    a->pat_done = a->sdt_done = a->sdt_received = a->sdt_count = 0;
    a->pmts_received = a->pmts_done = a->nit_done = a->psi_complete = 0;
    a->program_count = 0;
    a->video_pid = a->audio_pid = a->pcr_pid = a->pmt_pid = -1;
    mpeg_clear_pid_filters(a);
}

int mpeg_process_ts(mpeg_analyser* a, const uint8_t* buffer, int length) {
    bool changed = false;
    ts_packet packet;
    for (int at = 0; at + TS_PACKET_SIZE <= length; at += TS_PACKET_SIZE) {
        // Most packets carry no table still wanted: they are checked (a bad one still reports
        // itself) and skipped by their PID before anything is decoded or assembled.
        const int pid = ts_packet_pid(buffer + at);
        if (!table_pid_wanted(a, pid)) {
            ts_packet_check(buffer + at);
            continue;
        }
        if (decode_ts_packet(buffer + at, &packet, at) != 1) continue;
        if (pid == 0 && !a->pat_done) {
            for_each_section(packet, &a->pat_section, [&] { return changed |= take_pat(a); });
        }
        if (pid == kPidSdt && !a->sdt_done) {
            for_each_section(packet, &a->sdt_section, [&] {
                changed |= take_sdt(a);
                return a->sdt_done != 0;
            });
        }
        if (a->pat_done && !a->pmts_done) {
            for (int k = 0; k < a->program_count; ++k) {
                if (a->pmt_done_flags[k] || a->pat.programs[k].pmt_pid != pid) continue;
                for_each_section(packet, &a->pmt_sections[k], [&] { return changed |= take_pmt(a, k); });
            }
        }
        if (pid == kPidNit && !a->nit_done) {
            for_each_section(packet, &a->nit_section, [&] { return changed |= take_nit(a); });
        }
    }
    if (a->pat_done && a->pmts_done && a->sdt_done && a->nit_done) a->psi_complete = 1;
    return changed ? 1 : 0;
}

int mpeg_build_service_table(mpeg_analyser* a) {
    a->services.assign(static_cast<size_t>(a->program_count), mpeg_service{});
    if (static_cast<int>(a->pat.programs.size()) < a->program_count) {
        puts("Warning: not found all PAT channels info");
        a->services.resize(a->pat.programs.size());
    }
    for (size_t k = 0; k < a->services.size(); ++k) {
        mpeg_service& entry = a->services[k];
        const int number = a->pat.programs[k].program_number;
        snprintf(entry.name, sizeof entry.name, "PROG %d", number);
        entry.service_id = number;
        entry.channel_number = entry.major_channel_number = entry.minor_channel_number = -1;
        entry.scrambled = 0;
        name_from_sdt(a, &entry);
    }
    for (mpeg_service& entry : a->services) {
        entry.video_count = entry.audio_count = 0;
        entry.service_class = class_from_sdt(a, entry.service_id);
        const pmt_table* pmt = done_pmt_of(a, entry.service_id);
        if (!pmt) continue;
        if (psi_find_by_id(pmt->descriptors, 0x09) ||
            (!pmt->streams.empty() && psi_find_by_id(pmt->streams[0].descriptors, 0x09)))
            entry.scrambled = 1;
        const std::vector<stream_info> streams = decode_streams_info(pmt);
        if (streams.empty()) {
            puts(" Error in decode_streams_info");
            continue;
        }
        add_streams(&entry, streams);
    }
    return 1;
}

int mpeg_service_table_refresh(mpeg_analyser* a) {
    if (!a->pat_done || a->program_count == 0) return 0;
    return mpeg_build_service_table(a);
}

int mpeg_select_service(mpeg_analyser* a, int index) {
    if (index < 0 || a->services.empty() || index >= a->program_count ||
        index >= static_cast<int>(a->services.size()))
        return -1;
    const mpeg_service& service = a->services[static_cast<size_t>(index)];
    const pat_program* program = psi_find_by_id(a->pat.programs, service.service_id);
    a->pmt_pid = program ? program->pmt_pid : -1;
    a->video_pid = service.video ? service.video->pid : -1;
    a->audio_pid = service.audios.empty() ? -1 : service.audios[0].pid;
    if (a->video_pid != -1) {
        a->pcr_pid =
            index < static_cast<int>(a->pmts.size()) ? a->pmts[static_cast<size_t>(index)].pcr_pid : -1;
        return index;
    }
    a->pcr_pid = -1;
    return a->audio_pid != -1 ? index : -1;
}
