// web_export: while remote mode is on, mirrors the meter's state into small text files under /tmp
// that the device's web pages read (spans, plans, profiles, channels, the measurements, and the
// focused screen's data). Events thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/mpeg.h"

struct channel_record;

// The state files.
struct web_state_files {
    static constexpr const char* spans = "/tmp/spans";
    static constexpr const char* plans = "/tmp/plans";
    static constexpr const char* profiles = "/tmp/profiles";
    static constexpr const char* channels = "/tmp/channels";
    static constexpr const char* data = "/tmp/data";
    static constexpr const char* measures = "/tmp/data_measures";
    static constexpr const char* graph = "/tmp/graph";
    static constexpr const char* spectrum_bin = "/tmp/spectrum.bin";
    static constexpr const char* mpeg = "/tmp/data_mpeg";
    static constexpr const char* scan = "/tmp/data_scan";
    static constexpr const char* lplan = "/tmp/data_lplan";
    static constexpr const char* constellation_bin = "/tmp/constellation.bin";
    static constexpr const char* battery = "/tmp/battery";
    // Every one of them.
    static constexpr const char* all[] = {spans,  plans,        profiles, channels, data,  measures,
                                          graph,  spectrum_bin, mpeg,     scan,     lplan, constellation_bin,
                                          battery};
};

// The kinds of the focused screen that have data of their own.
enum web_screen_kind : int {
    WEB_SCREEN_SPECTRUM = 1,
    WEB_SCREEN_MPEG = 2,
    WEB_SCREEN_SCAN = 3,
    WEB_SCREEN_LPLAN = 5,
    WEB_SCREEN_CONSTELLATION = 6,
};

inline constexpr int WEB_TRACE_POINTS = 264;

// The Spectrum screen's data: display trace (graph) and source trace (1/32 dB), reference level.
struct web_spectrum_view {
    int16_t display[WEB_TRACE_POINTS];
    int16_t source[WEB_TRACE_POINTS];
    int reference_dbuv;
};
// The Mpeg screen's transport-stream summary and service table.
struct web_mpeg_view {
    int bit_rate_kbps = 0;
    int network_id = -1;
    std::string network_name;
    int original_network_id = 0;
    int transport_stream_id = -1;
    int pat_services = 0;
    std::vector<mpeg_service> services;
};
// The Learning Plan screen's learned channels (the rows of its list) and its progress (the row
// being learned; -1 none).
struct web_lplan_view {
    int progress = -1;
    std::vector<channel_record> learned;
};

// What the export reads from components it does not own. A null member means "not available":
// that file is not written. The view functions copy under the screen object's own mutex.
struct web_export_hooks {
    int (*focus_kind)();                                   // web_screen_kind, or another number
    uint32_t (*channel_frequency)(const channel_record&);  // Hz (a satellite channel: its IF)
    int (*spectrum_view)(web_spectrum_view* out);          // 1 when copied
    int (*mpeg_view)(web_mpeg_view* out);
    const char* (*video_codec_name)(int stream_type);
    const char* (*audio_codec_name)(int codec);
    int (*lplan_view)(web_lplan_view* out);
    // The valid constellation points, I in the low byte and Q in the high byte.
    int (*constellation_points)(std::vector<uint16_t>* out);
};
// Attaches the hooks (copied; {} detaches them). Start-up, before the events thread starts.
void web_export_set_hooks(const web_export_hooks& hooks);

// The whole export of one pass. Events thread, only while remote mode is on.
void web_export(channel_record* channel);

// The writers: bytes written, or -1 when the file cannot be created. Events thread.
int web_export_spans();
int web_export_plans();
int web_export_profiles();
int web_export_channels();
int web_export_data(const channel_record& channel);
int web_export_measures(const channel_record& channel);
int web_export_graph(const channel_record& channel);
int web_export_mpeg(const channel_record& channel);
int web_export_scan();
int web_export_lplan();
int web_export_spectrum_bin();
int web_export_constellation_bin();
// "/tmp/battery": "Battery;%d;%s|" with the battery's figure as the title bar shows it and its state
// in the words of meterlink's power line: "CHARGING", "FULLCHARGE", "VBAT" (on the battery) or "EXT".
int web_export_battery();

// The items, appended to a text.
void web_channel_header(std::string& out, const channel_record& channel);
void web_date_time(std::string& out);
void web_measure_item(std::string& out, const channel_record& channel, int index);
void web_modulation_item(std::string& out, const channel_record& channel);

// Adds one line (at most 511 characters) of the channel's measurements to a file. Any thread.
int web_append_line(const char* path, const channel_record& channel);

// Removes the temporaries ("NAME.tmp") that an export ended by a kill left beside the state files:
// the number removed. Start-up, before the events thread starts.
int web_export_sweep();

// Back to the start state: the next pass exports everything again (tests).
void web_export_reset();
