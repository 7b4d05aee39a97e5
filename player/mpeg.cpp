// The MPEG thread: table collection, PID filters, the service list and the feed of the player.
#include "player/mpeg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/channel.h"
#include "core/beeper.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/refresh.h"
#include "core/threads.h"
#include "core/versions.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/video_out.h"

namespace {

constexpr int kPidSdt = 0x11;
constexpr int kPidNit = 0x10;
constexpr int kFramebufferAlpha = FRAMEBUFFER_ALPHA;
constexpr int kColourKey = FRAMEBUFFER_COLOUR_KEY;
constexpr uint64_t kRestartMs = 2000;

// ---- the player -----------------------------------------------------------------------------------

player_record g_played;

int player_run(rb* ring, int video_pid, int audio_pid, int pcr_pid) {
    return player_start_rb(&g_played, ring, video_pid, audio_pid, pcr_pid);
}
void player_end() {
    player_stop(&g_played);
}
void player_window_set(int x, int y, int width, int height) {
    player_set_window(&g_played, x, y, width, height);
}
int player_frames() {
    return g_played.display.frames_displayed.load();
}
void player_alpha(int on, int alpha, int colour_key) {
    set_gbl_alpha(FRAMEBUFFER_DEVICE, on, colour_key, alpha);
}
int player_gave_up() {
    return player_video_failed(&g_played) ? 1 : 0;
}

// The player that plays the service; tests attach their own with mpeg_set_player_hooks.
constexpr mpeg_player_hooks kPlayer = {player_run,    player_end,   player_window_set,
                                       player_frames, player_alpha, player_gave_up};

mpeg_player_hooks g_player = kPlayer;
mpeg_screen_hooks g_screen = {};

// ---- the screen, through its operations ----------------------------------------------------------

void screen_redraw() {
    if (g_screen.mpeg_screen) gui_request_refresh(g_screen.mpeg_screen, 0);
}
void screen_set_playing(int playing) {
    if (g_screen.set_playing) g_screen.set_playing(playing);
}
void screen_clear_list() {
    if (g_screen.services_update) g_screen.services_update(nullptr, 0, 0, 0, 0, "");
}
void screen_set_chosen(int index) {
    if (g_screen.set_chosen_index) g_screen.set_chosen_index(index);
}
int screen_chosen() {
    return g_screen.chosen_index ? g_screen.chosen_index() : 0;
}
const gui_object* screen_focus() {
    return g_screen.focus ? g_screen.focus() : nullptr;
}

worker_thread g_worker{"qv7_mpeg"};
const worker_stop_texts kStopTexts = {nullptr, nullptr, "Warning: mpeg thread not respondig. Force kill!!!",
                                      false};
mpeg_analyser g_analyser;
char g_status_text[30];

// ---- tables --------------------------------------------------------------------------------------

// Calls handle for every section a packet completes, until it returns true.
template <typename Handle>
void for_each_section(const ts_packet& packet, psi_section* state, Handle handle) {
    for (int done = psi_add_packet(&packet, state); done == 1; done = psi_next_section(state))
        if (handle()) return;
}

// True when another program still waiting for its PMT listens on the PID.
bool pmt_pid_still_wanted(const mpeg_analyser* a, int pid) {
    for (int k = 0; k < a->program_count; ++k)
        if (!a->pmt_done_flags[k] && a->pat.programs[k].pmt_pid == pid) return true;
    return false;
}

// True when a packet of the PID may complete a table still missing.
bool table_pid_wanted(const mpeg_analyser* a, int pid) {
    return (pid == 0 && !a->pat_done) || (pid == kPidSdt && !a->sdt_done) ||
           (pid == kPidNit && !a->nit_done) || (a->pat_done && !a->pmts_done && pmt_pid_still_wanted(a, pid));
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
    if (!pmt_pid_still_wanted(a, pid)) mpeg_filter_update(a, pid << 4 | 4);
    if (a->pmts_received == a->program_count) a->pmts_done = 1;
    return true;
}

bool take_nit(mpeg_analyser* a) {
    const psi_section& s = a->nit_section;
    if (s.crc != 0 || s.table_id != 0x40 || decode_nit(&s, &a->nit) != 1 || a->nit.section_number != 0)
        return false;
    if (a->channel) {
        if (a->nit.orbital_position != NIT_ORBITAL_UNKNOWN)
            a->channel->orbital_position = a->nit.orbital_position;
        memcpy(a->channel->network_name, a->nit.network_name, sizeof a->channel->network_name);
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

void mpeg_set_player_hooks(const mpeg_player_hooks& hooks) {
    g_player = hooks;
    // A null member keeps the built player's operation.
    if (!g_player.start) g_player.start = kPlayer.start;
    if (!g_player.stop) g_player.stop = kPlayer.stop;
    if (!g_player.set_window) g_player.set_window = kPlayer.set_window;
    if (!g_player.frames_displayed) g_player.frames_displayed = kPlayer.frames_displayed;
    if (!g_player.set_global_alpha) g_player.set_global_alpha = kPlayer.set_global_alpha;
    if (!g_player.video_failed) g_player.video_failed = kPlayer.video_failed;
}

void mpeg_set_screen_hooks(const mpeg_screen_hooks& hooks) {
    g_screen = hooks;
}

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

// ---- analyser ------------------------------------------------------------------------------------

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

// ---- player --------------------------------------------------------------------------------------

namespace {

// The played service's PMT filter after the player stops: a table PID again while its PMT is still
// wanted, else free.
void release_pmt_filter(mpeg_analyser* a) {
    if (a->pmt_pid == -1) return;
    if (a->pat_done && !a->pmts_done && pmt_pid_still_wanted(a, a->pmt_pid)) {
        for (int n = 0; n < MPEG_FILTERS; ++n)
            if (a->filter_pids[n] == a->pmt_pid) a->filter_pinned[n] = 0;
        return;
    }
    mpeg_remove_pid_filter(a, a->pmt_pid);
}

}  // namespace

void mpeg_player_start(mpeg_analyser* a) {
    if (a->player_running) {
        puts("Warning: player already started");
        g_player.stop();
        a->player_running = 0;
        g_player.set_global_alpha(0, 0, 0);
    }
    g_player.set_global_alpha(1, kFramebufferAlpha, kColourKey);
    if (!g_player.start(&ts_ring_buffer, a->video_pid, a->audio_pid, a->pcr_pid)) {
        // Nothing plays: leave the picture as it was rather than claim a running player.
        g_player.set_global_alpha(0, 0, 0);
        return;
    }
    g_player.set_window(0, 0, 240, 400);
    a->player_running = 1;
    a->pictures_shown = 0;
    if (config.volume != 0) gpio_set(kAudioAmplifierGpio);
    fpga_ts_output(1);
}

void mpeg_player_stop(mpeg_analyser* a) {
    screen_set_playing(0);
    screen_redraw();
    if (!a->player_running) {
        fpga_ts_output(0);
        return;
    }
    g_player.set_global_alpha(0, 0, 0);
    gpio_clear(kAudioAmplifierGpio);
    g_player.set_global_alpha(0, 0, 0);
    g_player.stop();
    a->player_running = 0;
    if (a->video_pid != -1) mpeg_remove_pid_filter(a, a->video_pid);
    if (a->audio_pid != -1) mpeg_remove_pid_filter(a, a->audio_pid);
    if (a->pcr_pid != -1 && a->pcr_pid != a->video_pid) mpeg_remove_pid_filter(a, a->pcr_pid);
    release_pmt_filter(a);
    fpga_ts_output(0);
}

// ---- state ---------------------------------------------------------------------------------------

namespace {

bool is_analysis_screen(const gui_object* focus) {
    return focus == g_screen.mpeg_screen || focus == g_screen.channel_info_screen ||
           focus == g_screen.constellation_screen || focus == g_screen.satellite_test_screen;
}

int store(mpeg_analyser* a, int state) {
    a->state = state;
    return state;
}

int go_off(mpeg_analyser* a) {
    if (a->active) {
        a->active = 0;
        return store(a, 9);
    }
    return store(a, 1);
}

int go_end(mpeg_analyser* a) {
    return store(a, a->player_running ? 7 : 6);
}

int start_run(mpeg_analyser* a) {
    a->active = 1;
    return store(a, 5);
}

}  // namespace

int mpeg_state(mpeg_analyser* a, const channel_record* channel, int chosen_index) {
    if (channel->frequency == 0) a->last_frequency = 0;
    if (channel->frequency != a->last_frequency) {
        a->last_frequency = channel->frequency;
        return a->active ? store(a, 5) : 1;
    }
    if (channel->kind == 1) return go_off(a);
    const gui_object* focus = screen_focus();
    const bool on_mpeg = focus && focus == g_screen.mpeg_screen;
    if (focus && g_screen.is_full_screen && g_screen.is_full_screen(focus)) {
        if (!on_mpeg && a->state == 7) return store(a, 5);
        if (!is_analysis_screen(focus)) return go_off(a);
    }
    if (!channel->lock) return go_off(a);
    if (chosen_index != a->selected_service) {
        a->selected_service = chosen_index;
        return store(a, 8);
    }
    const bool resetting_or_playing = a->state == 5 || a->state == 7;
    if (!a->psi_complete) {
        if (resetting_or_playing) {
            if (!a->active) return start_run(a);
            return on_mpeg ? store(a, 7) : go_end(a);
        }
        if (on_mpeg) return store(a, 5);
        return a->active ? go_end(a) : start_run(a);
    }
    if (!a->active) return (resetting_or_playing || !on_mpeg) ? start_run(a) : store(a, 5);
    if (!a->player_running) {
        if (!on_mpeg) return store(a, 0);
        return store(a, resetting_or_playing ? 7 : 5);
    }
    if (resetting_or_playing) return store(a, 7);
    return on_mpeg ? store(a, 5) : go_end(a);
}

// ---- the thread ----------------------------------------------------------------------------------

namespace {

void reset_run(mpeg_analyser* a) {
    screen_set_chosen(0);
    a->pictures_shown = 0;
    g_status_text[0] = '\0';
    screen_clear_list();
    mpeg_player_stop(a);
    mpeg_free_psi(a);
    screen_redraw();
}

// Reads up to 256 packets without waiting: the bytes read (0 when none came).
int read_packets(uint8_t* buffer) {
    int got = fpga_read_ts_nonblock(buffer, MPEG_READ_PACKETS);
    if (got > MPEG_READ_BYTES) {
        // A sound device never returns more; keep the measurement program alive and go on.
        puts("Error in  mpeg_read_data");
        got = MPEG_READ_BYTES;
    }
    return got < 0 ? 0 : got;
}

void collect_tables(mpeg_analyser* a, uint8_t* buffer) {
    const int got = read_packets(buffer);
    if (got < TS_PACKET_SIZE) {
        worker_idle(g_worker, 50);
        return;
    }
    if (!a->psi_complete && mpeg_process_ts(a, buffer, got)) mpeg_service_table_refresh(a);
}

void hand_table_to_screen(mpeg_analyser* a) {
    if (g_screen.services_update)
        g_screen.services_update(a->services.data(), static_cast<int>(a->services.size()), 0, 0, 0, "");
    screen_redraw();
}

void change_service(mpeg_analyser* a, int chosen);

// A video decoder that gave up on a stream it had shown (its pictures grew beyond what it was set
// up for) starts again with the service, at most every two seconds; one that never showed a
// picture is not tried again until the service changes.
void restart_after_failure(mpeg_analyser* a) {
    const uint64_t now = plat_monotonic_us() / 1000;
    if (!a->pictures_shown || (a->restarted_ms && now - a->restarted_ms < kRestartMs)) return;
    a->restarted_ms = now;
    puts("Warning: video decoding failed: the service starts again");
    change_service(a, a->selected_service);
}

void play(mpeg_analyser* a, uint8_t* buffer) {
    const int got = read_packets(buffer);
    if (got < TS_PACKET_SIZE) {
        worker_idle(g_worker, 50);
        return;
    }
    if (!a->psi_complete && mpeg_process_ts(a, buffer, got)) {
        mpeg_service_table_refresh(a);
        hand_table_to_screen(a);
        if (!a->player_running && mpeg_select_service(a, 0) >= 0) {
            mpeg_player_start(a);
            mpeg_filter_update(a, 8);
            a->selected_service = 0;
        }
    }
    if (!a->player_running) return;
    // The live stream must not stall this thread: with the ring full the packets are dropped.
    if (rb_write_nowait(&ts_ring_buffer, buffer, got) == 0) puts("RB full");
    if (g_player.video_failed && g_player.video_failed()) restart_after_failure(a);
    if (!a->pictures_shown && g_player.frames_displayed() > 0) {
        a->pictures_shown = 1;
        const int index = a->selected_service;
        if (index >= 0 && index < static_cast<int>(a->services.size()))
            a->services[static_cast<size_t>(index)].scrambled = 0;
        screen_set_playing(1);
        printf("Redraw %d frames\n", g_player.frames_displayed());
        screen_redraw();
    }
}

void change_service(mpeg_analyser* a, int chosen) {
    mpeg_player_stop(a);
    if (mpeg_select_service(a, chosen) >= 0) {
        mpeg_player_start(a);
        mpeg_filter_update(a, 8);
    }
    a->pictures_shown = 0;
    a->state = 7;
}

void* mpeg_thread_body(void*) {
    worker_name_self(g_worker.name);
    mpeg_analyser* a = &g_analyser;
    mpeg_reset(a);
    if (!a->channel) a->channel = &current_channel;
    screen_set_chosen(0);
    g_status_text[0] = '\0';
    if (g_screen.set_status_text) g_screen.set_status_text(g_status_text);
    screen_clear_list();
    screen_redraw();
    mpeg_free_psi(a);
    g_player.set_global_alpha(0, 0, 0);
    if (!ts_ring_buffer.start) rb_init(&ts_ring_buffer, TS_RING_SIZE);
    static uint8_t buffer[MPEG_READ_BYTES];
    while (!flag_get(g_worker.stop_flag)) mpeg_thread_pass(a, buffer);
    mpeg_player_stop(a);
    return nullptr;
}

}  // namespace

void mpeg_thread_pass(mpeg_analyser* a, uint8_t* buffer) {
    const int chosen = screen_chosen();
    const channel_record* channel = a->channel ? a->channel : &current_channel;
    switch (mpeg_state(a, channel, chosen)) {
        case 0:
        case 1:
            a->pictures_shown = 0;
            g_status_text[0] = '\0';
            worker_idle(g_worker, 100);
            break;
        case 5:
            reset_run(a);
            break;
        case 6:
            collect_tables(a, buffer);
            break;
        case 7:
            play(a, buffer);
            break;
        case 8:
            change_service(a, chosen);
            break;
        case 9:
            reset_run(a);
            fpga_pid_filter_control(0);
            break;
        default:  // 2, 3, 4: nothing
            break;
    }
}

void mpeg_thread_start(channel_record* channel) {
    g_analyser.channel = channel;
    worker_create(g_worker, mpeg_thread_body);
}

void mpeg_thread_request_stop() {
    worker_flag_stop(g_worker);
}

void mpeg_thread_stop() {
    worker_stop(g_worker, kStopTexts);
}
