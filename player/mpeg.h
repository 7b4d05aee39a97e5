// mpeg: the MPEG thread qv7_mpeg: it reads the transport stream of the FPGA while a digital channel
// is locked on an analysis screen, collects PAT, PMTs, SDT and NIT, programs the 16 hardware PID
// filters, builds the service list of the Mpeg screen and feeds the played service to the player.
//
// Only qv7_mpeg touches the analyser. The Mpeg screen and the player are reached through the two
// tables of hooks below, which start-up attaches.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "player/rb.h"
#include "player/ts.h"

struct channel_record;
struct gui_object;

inline constexpr int MPEG_FILTERS = 16;
inline constexpr int MPEG_PENDING = 50;
inline constexpr int MPEG_READ_PACKETS = 256;
inline constexpr int MPEG_READ_BYTES = MPEG_READ_PACKETS * TS_PACKET_SIZE;  // 48128

struct mpeg_video_ref {
    int32_t pid;
    int32_t stream_type;
    int32_t reserved;
};
struct mpeg_audio_ref {
    int32_t pid;
    char language[4];
    int32_t codec;
    int32_t reserved;
};

// One entry of the service list, in PAT order.
struct mpeg_service {
    char name[256];
    int32_t service_id;
    int32_t channel_number;
    int32_t major_channel_number;
    int32_t minor_channel_number;
    int32_t service_class;  // 1 TV, 0 radio, 4 other, -1 not in the SDT
    int32_t scrambled;
    int32_t video_count;
    int32_t audio_count;
    int32_t reserved;
    std::optional<mpeg_video_ref> video;
    std::vector<mpeg_audio_ref> audios;
};

// The player of the played service: player/player by default; tests attach their own (a null
// member keeps the built player's operation).
struct mpeg_player_hooks {
    // Starts playing from the ring with the PIDs (-1 for none): 1 when it runs, else 0.
    int (*start)(rb* ring, int video_pid, int audio_pid, int pcr_pid);
    void (*stop)();
    void (*set_window)(int x, int y, int width, int height);
    // Frames displayed since the start.
    int (*frames_displayed)();
    // The framebuffer's global alpha on (alpha, colour key) or off.
    void (*set_global_alpha)(int on, int alpha, int colour_key);
    // 1 when the video decoder gave up on the stream (a picture larger than it was set up for).
    int (*video_failed)();
    // 1 when the service's video reaches no picture (a codec the decoder does not take, or no video
    // stream): the service plays its sound only.
    int (*video_not_shown)();
};
// Attaches a player in place of the built one (copied). Tests, before mpeg_thread_start.
void mpeg_set_player_hooks(const mpeg_player_hooks& hooks);

// The Mpeg screen and the analysis screens. Null members are skipped.
struct mpeg_screen_hooks {
    gui_object* mpeg_screen;
    gui_object* channel_info_screen;
    gui_object* constellation_screen;
    gui_object* satellite_test_screen;
    // Copies the service table (the screen keeps its own copy).
    void (*services_update)(const mpeg_service* services, int count, int network_id, int original_network_id,
                            int transport_stream_id, const char* network_name);
    void (*set_playing)(int playing);
    // 1: the played service's video cannot be shown (it plays its sound only); 0 again when the
    // player stops.
    void (*set_video_not_shown)(int not_shown);
    // Hands the screen the status text (30 bytes) that the thread keeps.
    void (*set_status_text)(char* text);
    int (*chosen_index)();
    void (*set_chosen_index)(int index);
    // The focused object (null: none), and whether an object is a full screen.
    const gui_object* (*focus)();
    int (*is_full_screen)(const gui_object* object);
};
// Attaches the screens (copied; {} detaches them). Start-up, before mpeg_thread_start.
void mpeg_set_screen_hooks(const mpeg_screen_hooks& hooks);

// The whole state of the MPEG thread.
struct mpeg_analyser {
    int32_t state = 0;
    int32_t active = 0;
    uint32_t last_frequency = 0;
    int32_t psi_complete = 0;
    int32_t selected_service = 0;
    pat_table pat{};
    int32_t pat_done = 0;
    psi_section pat_section;
    sdt_table sdt_scratch{};
    std::vector<sdt_table> sdt_sections;
    psi_section sdt_section;
    int32_t sdt_done = 0, sdt_received = 0, sdt_count = 0;
    std::vector<int32_t> sdt_received_flags;
    std::vector<pmt_table> pmts;
    std::vector<int32_t> pmt_done_flags;
    int32_t pmts_received = 0;
    int32_t pmts_done = 0;
    std::vector<psi_section> pmt_sections;
    int32_t nit_done = 0;
    psi_section nit_section;
    nit_table nit{};
    int32_t filters_in_use = 0;
    int32_t filter_pids[MPEG_FILTERS];
    int32_t filter_pinned[MPEG_FILTERS];
    int32_t pending_pids[MPEG_PENDING];
    int32_t pending_count = 0;
    int32_t program_count = 0;
    std::vector<mpeg_service> services;
    int32_t player_running = 0;
    int32_t video_pid = -1, audio_pid = -1, pcr_pid = -1;
    // The PMT PID of the played service: the player's demultiplexer learns the service's streams
    // from its PMT, so the filters keep it while the service plays (-1 none).
    int32_t pmt_pid = -1;
    // The thread's own: the first displayed frame after a start has been reported; when the player
    // last started again after its video decoder gave up (monotonic ms).
    int32_t pictures_shown = 0;
    int32_t video_not_shown = 0;  // the screen was told that the service's video cannot be shown
    uint64_t restarted_ms = 0;
    // The service id of the service chosen on the Mpeg screen when the lock went while it played:
    // the runs that follow on the same channel keep the choice and play it again (-1 none).
    int32_t kept_service_id = -1;
    // The channel whose network name and orbital position the NIT fills (null: none).
    channel_record* channel = nullptr;
};

// Keeps the channel and creates qv7_mpeg. GUI thread, start-up.
void mpeg_thread_start(channel_record* channel);
// Sets the thread's stop flag only. GUI thread, shutdown.
void mpeg_thread_request_stop();
// Stops the thread: flag, join for 1 s, then the warning, cancel and another second. GUI thread.
void mpeg_thread_stop();

// The rest is called by qv7_mpeg (and tests).
// Clears every field as at start: PIDs -1, filters free, nothing pending, no player.
void mpeg_reset(mpeg_analyser* a);
// Frees all tables, sections and the service table, clears the flags, then clears the filters.
void mpeg_free_psi(mpeg_analyser* a);
// Feeds every 188-byte packet of the buffer to the table decoders: 1 when a table was completed.
int mpeg_process_ts(mpeg_analyser* a, const uint8_t* buffer, int length);
// A measurement reset (a retune's, a pass that missed the lock) empties the record's network name and
// orbital position; when the lock came back before this thread saw it go, its NIT stays done and is
// not read again: the run's NIT names the record again. Called while the run reads the multiplex,
// with the pass's copy of the record.
void mpeg_keep_network_named(mpeg_analyser* a, const channel_record& seen);
// Rebuilds the service table from PAT, PMTs and SDT: 1.
int mpeg_build_service_table(mpeg_analyser* a);
// mpeg_build_service_table when the PAT is done and has programs, else 0.
int mpeg_service_table_refresh(mpeg_analyser* a);
// True when a program still waiting for its PMT listens on the PID.
bool mpeg_pmt_pid_wanted(const mpeg_analyser* a, int pid);
// Takes the video, audio, PCR and PMT PIDs of a service: the index or -1.
int mpeg_select_service(mpeg_analyser* a, int index);
// Start or stop playing the selected service.
void mpeg_player_start(mpeg_analyser* a);
void mpeg_player_stop(mpeg_analyser* a);
// A table PID: 1 when a filter holds it, -1 when it went to (or found no room in) the pending list,
// 0 with "Error: no filters available".
int mpeg_add_pid_filter(mpeg_analyser* a, int pid);
// A played PID: 1 when pinned, evicting a table PID into the pending list when all 16 are busy; -1
// when every filter is pinned.
int mpeg_pin_pid_filter(mpeg_analyser* a, int pid);
// Frees the PID's filter and gives it to the first pending PID: the filter index, or -1.
int mpeg_remove_pid_filter(mpeg_analyser* a, int pid);
// Switches every filter off, then filters the NIT while it is not done.
void mpeg_clear_pid_filters(mpeg_analyser* a);
// Bit 0: filters for the PMT PIDs; bit 2: remove the filter of PID mode >> 4; bit 3: pin the
// selected service's PIDs (video, audio, PCR and its PMT).
void mpeg_filter_update(mpeg_analyser* a, int mode);
// The next action 0 to 9 for the channel and the index chosen on the Mpeg screen.
int mpeg_state(mpeg_analyser* a, const channel_record* channel, int chosen_index);
// One pass of the thread's loop (the action of the state); the buffer holds MPEG_READ_BYTES.
void mpeg_thread_pass(mpeg_analyser* a, uint8_t* buffer);
