// mpeg_screen: the Mpeg screen (the services of the received transport stream: the selected one's
// name at the bottom, the service list over the picture on OK, and the picture of a playing video
// service on the video plane behind the colour key), and the codec names of the PMT's stream types.
//
// The GUI thread draws and keys the screen under the GUI mutex. The MPEG thread hands it its tables
// and reads the chosen service through the functions said to be for it. The table, the selection and
// the playing flag are kept under the screen object's own lock, which comes after the GUI mutex in
// the lock order: nothing asks for a redraw while holding it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "player/mpeg.h"

struct channel_record;

// A step handler: moves the tuning by n steps and returns the channel record to show.
using mpeg_step_fn = channel_record* (*)(int n);

inline constexpr int MPEG_LIST_ROWS = 6;              // rows of the service list shown at once
inline constexpr uint64_t MPEG_INFO_SHOWN_MS = 5000;  // the label and the list after the last change

// The private record of the Mpeg screen.
struct mpeg_record {
    channel_record* channel = nullptr;   // the record shown: the shared one, then what a step returns
    int32_t info = 0;                    // the selected service's name at the bottom
    int32_t list = 0;                    // the service list over the picture
    int32_t selected = 0;                // the chosen service, which the MPEG thread plays
    int32_t count = -1;                  // -1 until the first table arrives
    std::vector<mpeg_service> services;  // the screen's own copy of the MPEG thread's table
    mpeg_step_fn step_up = nullptr;
    mpeg_step_fn step_down = nullptr;
    int32_t first = 0, last = MPEG_LIST_ROWS - 1;  // the visible rows of the list
    int32_t visible = MPEG_LIST_ROWS;
    uint64_t changed_ms = 0;            // the last key or table change (monotonic)
    const char* status_text = nullptr;  // kept by the MPEG thread; may be empty
    int32_t playing = 0;                // video of the selected service is on the video plane
    int32_t video_not_shown = 0;        // the selected service's video cannot be shown (sound only)
    // The transport stream's summary that came with the table (the web pages read it).
    int32_t network_id = 0, original_network_id = 0, transport_stream_id = 0;
    std::string network_name;
};

// The Mpeg screen over a channel record (400 x 240, the title in the configured language). Its
// "Setup" menu is given as its child.
gui_object* mpeg_screen_create(const gui_text* title, channel_record* channel);
// The screen's record (none for another object). Its table is read under the screen's lock.
mpeg_record* mpeg_screen_of(const gui_object* object);
void mpeg_set_step_up(gui_object* screen, mpeg_step_fn handler);
void mpeg_set_step_down(gui_object* screen, mpeg_step_fn handler);

// Replaces the screen's copy of the service table (none or count 0 empties it) and the stream's
// summary, starts the list again at its top, shows the label and notes the time; under the screen's
// lock. The MPEG thread with each table (and with none at every channel change), and the screen's
// own step keys.
void mpeg_services_update(gui_object* screen, const mpeg_service* services, int count, int network_id,
                          int original_network_id, int transport_stream_id, const char* network_name);
// Stores whether video of the selected service is on the video plane and marks the screen dirty.
// With the GUI mutex held (the GUI thread, or the MPEG thread through the start-up's hooks).
void mpeg_set_playing(gui_object* screen, int playing);
// Stores whether the selected service's video cannot be shown (it plays its sound only) and
// marks the screen dirty; the picture area says so. With the GUI mutex held, as mpeg_set_playing.
void mpeg_set_video_not_shown(gui_object* screen, int not_shown);
// The chosen service; sets it. Under the screen's lock; the MPEG thread.
int mpeg_chosen_index(gui_object* screen);
void mpeg_set_chosen_index(gui_object* screen, int index);
// Keeps the status text that the MPEG thread provides (drawn when not empty). Under the screen's
// lock; the MPEG thread.
void mpeg_set_status_text(gui_object* screen, const char* text);

void mpeg_screen_draw(gui_object* object, SDL_Rect* position);
int mpeg_screen_key(gui_object* object, int key);

// The codec names of the PMT's stream types ("MPEG2", "H264", "AC3", ...; "UNKNOWN" for any other).
// Any thread.
const char* video_codec_name(int stream_type);
const char* audio_codec_name(int stream_type);
