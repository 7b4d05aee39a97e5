// mpeg_screen: the Mpeg screen and the codec names.
#include "gui/screens/mpeg_screen.h"

#include <algorithm>
#include <mutex>

#include "core/utils.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/screen_keys.h"
#include "gui/screens/video_plane.h"

namespace {

constexpr int32_t kClassRadio = 0, kClassTv = 1;

// The bottom line: the service's mark and name, and the status text.
constexpr int kLabelY = 215, kLabelH = 20;
constexpr int kLabelMarkW = 100, kLabelNameX = 20, kLabelNameW = 100, kStatusW = 390;
constexpr int kLabelGap = 6;  // between a name and what follows it
// The word for a video that cannot be shown, across the middle of the picture area.
constexpr int kNotShownY = 100, kNotShownH = 24;
// The list: rows of 28 pixels in a box from x 50 to 350.
constexpr int kRowH = 28;
constexpr int kBoxLeft = 50, kBoxRight = 350;
constexpr int kBarX = 70, kLockX = 60, kNameX = 80, kNameW = 300, kTypeW = 250;
constexpr int kNoticeMargin = 4;  // of the notice under the list's rows, inside its frame

constexpr const char* kIconRadioLabel = "/usr/share/icons/audio_B.png";
constexpr const char* kIconScrambled = "/usr/share/icons/candado.png";
constexpr const char* kIconListBar = "/usr/share/icons/Barra2.png";

using lock_hold = std::lock_guard<std::recursive_mutex>;

// ---- drawing ------------------------------------------------------------------------------------

// The icon of a service type: white on the black rows, near black on the selected row's bar.
const char* type_icon(int32_t service_class, bool selected) {
    struct type_icons {
        const char* on_black;
        const char* on_bar;
    };
    static constexpr type_icons kVideo = {"/usr/share/icons/video_B.png", "/usr/share/icons/video_N.png"};
    static constexpr type_icons kRadio = {"/usr/share/icons/audio_B.png", "/usr/share/icons/audio_N.png"};
    static constexpr type_icons kData = {"/usr/share/icons/datos_B.png", "/usr/share/icons/datos_N.png"};
    const type_icons& icons = service_class == kClassTv      ? kVideo
                              : service_class == kClassRadio ? kRadio
                                                             : kData;
    return selected ? icons.on_bar : icons.on_black;
}

const mpeg_service* selected_service(const mpeg_record& r) {
    if (r.selected < 0 || r.selected >= static_cast<int32_t>(r.services.size())) return nullptr;
    return &r.services[static_cast<size_t>(r.selected)];
}

// The selected service's name on the bottom line, cut before the status text (or the screen's
// edge): the name comes from the air.
void draw_name_label(const mpeg_record& r, const mpeg_service& service) {
    TTF_Font* face = gui_context.fonts[FONT_16];
    const int status_w =
        r.status_text && r.status_text[0] ? gui_text_width(r.status_text, face) + kLabelGap : 0;
    const std::string name = gui_text_cut(service.name, face, kStatusW - status_w - kLabelNameX);
    gui_draw_text_boxed(name.c_str(), kLabelNameX, kLabelY, kLabelNameW, kLabelH, GUI_ALIGN_LEFT, face,
                        GUI_WHITE, GUI_BLACK_RGBA);
}

bool plays_video(const mpeg_record& r, const mpeg_service* service) {
    return r.playing && service && service->service_class == kClassTv;
}

// The selected video service plays its sound only: the screen says its picture cannot be shown.
bool says_not_shown(const mpeg_record& r, const mpeg_service* service) {
    return service && service->service_class == kClassTv && r.video_not_shown && !plays_video(r, service);
}

const char* not_shown_text() {
    return gui_text_get(txt_video_not_shown, gui_language_index());
}

// The picture area: the colour key while video of the selected service plays, else black with the
// selected service's mark and name; the status text on the bottom line.
void draw_picture_area(const mpeg_record& r) {
    const mpeg_service* service = selected_service(r);
    if (r.count <= 0) {
        gui_clear();
    } else if (plays_video(r, service)) {
        video_plane_show();
    } else {
        gui_clear();
        if (says_not_shown(r, service))
            gui_draw_text_aligned(not_shown_text(), 0, kNotShownY, 400, kNotShownH, GUI_ALIGN_CENTRE,
                                  gui_context.fonts[FONT_16B], GUI_WHITE);
        if (service) {
            if (service->service_class == kClassRadio)
                gui_draw_icon_aligned(kIconRadioLabel, 0, kLabelY, kLabelMarkW, kLabelH, GUI_ALIGN_LEFT);
            else if (service->scrambled)
                gui_draw_icon_aligned(kIconScrambled, 0, kLabelY, kLabelMarkW, kLabelH, GUI_ALIGN_LEFT);
            draw_name_label(r, *service);
        }
    }
    if (r.status_text && r.status_text[0])
        gui_draw_text_boxed(r.status_text, 0, kLabelY, kStatusW, kLabelH, GUI_ALIGN_RIGHT,
                            gui_context.fonts[FONT_16], GUI_WHITE, GUI_BLACK_RGBA);
}

// The service list over the picture, scrolled to hold the selected service. While the selected
// service's picture cannot be shown, the list says so on a line of its own under its rows (one row
// fewer is shown), so that the user reads it while choosing.
void draw_list(mpeg_record& r) {
    const int count = static_cast<int>(r.services.size());
    const bool notice = says_not_shown(r, selected_service(r));
    const int visible = std::max(r.visible - (notice ? 1 : 0), 1);
    const int rows = std::min(count, visible);
    const int lines = rows + (notice ? 1 : 0);
    const int top = (210 - kRowH * lines) / 2;
    gui_box(kBoxLeft, top + 5, kBoxRight, top + 35 + kRowH * lines, GUI_BLACK_RGBA);
    gui_frame(kBoxLeft, top + 5, kBoxRight, top + 35 + kRowH * lines, GUI_FRAME_RGBA);
    gui_window_fit(&r.first, &r.last, r.selected, visible, count);
    for (int i = r.first; i <= r.last && i < count; ++i) {
        const mpeg_service& service = r.services[static_cast<size_t>(i)];
        const int y = top + 20 + kRowH * (i - r.first);
        const bool selected = i == r.selected;
        if (selected) gui_blit(gui_get_icon(kIconListBar), kBarX, y);
        // The name ends before the type icon.
        const char* icon = type_icon(service.service_class, selected);
        SDL_Surface* icon_image = gui_get_icon(icon);
        const int room = kTypeW - (icon_image ? icon_image->w : 0) - kLabelGap;
        const std::string name = gui_text_cut(service.name, gui_context.fonts[FONT_16B], room);
        gui_draw_text_aligned(name.c_str(), kNameX, y, kNameW, kRowH, GUI_ALIGN_LEFT,
                              gui_context.fonts[FONT_16B], selected ? gui_context.highlight : GUI_WHITE);
        gui_draw_icon_aligned(icon, kNameX, y, kTypeW, kRowH, GUI_ALIGN_RIGHT);
        if (service.scrambled) gui_draw_icon_aligned(kIconScrambled, kLockX, y, 0, kRowH, GUI_ALIGN_LEFT);
    }
    if (notice) {
        const char* text = not_shown_text();
        const int room = kBoxRight - kBoxLeft - 2 * kNoticeMargin;
        const gui_font_id face = gui_face_within(text, room, {FONT_16B, FONT_15B_DIALOG, FONT_14});
        gui_draw_text_aligned(gui_text_cut(text, gui_context.fonts[face], room).c_str(),
                              kBoxLeft + kNoticeMargin, top + 20 + kRowH * rows, room, kRowH,
                              GUI_ALIGN_CENTRE, gui_context.fonts[face], GUI_WHITE);
    }
    gui_draw_scroll_arrows(kBoxLeft, top + 5, top + 20 + kRowH * lines, kBoxRight - kBoxLeft, r.first > 0,
                           r.last < count - 1);
}

// ---- keys ---------------------------------------------------------------------------------------

// Moves the selection one service up (-1) or down (+1). A selection that moves stops the picture
// of the service left (the MPEG thread starts the new one); at either end nothing changes.
int move_selection(mpeg_record& r, int step) {
    const int count = static_cast<int>(r.services.size());
    if (count > 0) {
        const int moved = std::clamp(r.selected + step, 0, count - 1);
        if (moved != r.selected) {
            r.selected = moved;
            r.playing = 0;
            r.video_not_shown = 0;
        }
    } else {
        r.selected = 0;
    }
    r.info = 1;
    return 0;
}

int previous_service(gui_object*, mpeg_record& r, int) {
    return move_selection(r, -1);
}
int next_service(gui_object*, mpeg_record& r, int) {
    return move_selection(r, +1);
}

int toggle_list(gui_object*, mpeg_record& r, int) {
    r.list = !r.list;
    r.info = r.list;
    return 0;
}

int back(gui_object* object, mpeg_record& r, int) {
    if (r.list) {
        r.list = 0;
        return 0;
    }
    gui_set_focus(object->parent);
    return 0;
}

int home(gui_object* object, mpeg_record&, int) {
    gui_set_focus(object->parent);
    return 0;
}

int open_setup(gui_object* object, mpeg_record&, int) {
    return screen_open_setup(object);
}

// Tunes n steps: shows the channel the handler returns, selects its first service and empties the
// list at once (the MPEG thread brings the new channel's table).
int step(gui_object* object, mpeg_record& r, mpeg_step_fn handler, int speed) {
    if (!handler) return -1;
    const int n = screen_step_count(speed);
    if (channel_record* shown = handler(n)) r.channel = shown;
    r.selected = 0;
    mpeg_services_update(object, nullptr, 0, 0, 0, 0, "");
    return 0;
}

int step_up(gui_object* object, mpeg_record& r, int speed) {
    return step(object, r, r.step_up, speed);
}
int step_down(gui_object* object, mpeg_record& r, int speed) {
    return step(object, r, r.step_down, speed);
}

struct mpeg_key_entry {
    int key;
    int (*action)(gui_object*, mpeg_record&, int speed);
    int speed;
};
constexpr mpeg_key_entry kKeys[] = {
    {GUI_KEY_OK, toggle_list, 0},
    {GUI_KEY_UP, previous_service, 0},
    {GUI_KEY_DOWN, next_service, 0},
    {GUI_KEY_BACK, back, 0},
    {GUI_KEY_HOME, home, 0},
    {GUI_KEY_END, open_setup, 0},
    {GUI_KEY_RIGHT, step_up, 0},
    {GUI_KEY_STEP_NEXT, step_up, 0},
    {GUI_KEY_RIGHT_10, step_up, 1},
    {GUI_KEY_RIGHT_100, step_up, 2},
    {GUI_KEY_RIGHT_1000, step_up, 3},
    {GUI_KEY_LEFT, step_down, 0},
    {GUI_KEY_STEP_PREVIOUS, step_down, 0},
    {GUI_KEY_LEFT_10, step_down, 1},
    {GUI_KEY_LEFT_100, step_down, 2},
    {GUI_KEY_LEFT_1000, step_down, 3},
};

// ---- codec names --------------------------------------------------------------------------------

struct codec_name {
    int code;
    const char* name;
};
constexpr codec_name kVideoCodecs[] = {{1, "MPEG1"}, {2, "MPEG2"}, {16, "MPEG4"}, {27, "H264"}, {234, "VC1"}};
constexpr codec_name kAudioCodecs[] = {{3, "MPEG1"}, {4, "MPEG2"}, {15, "AAC"},  {17, "MPEG4"},
                                       {106, "AC3"}, {129, "AC3"}, {122, "EAC3"}};

template <size_t N>
const char* codec_lookup(const codec_name (&table)[N], int code) {
    for (const codec_name& entry : table)
        if (entry.code == code) return entry.name;
    return "UNKNOWN";
}

}  // namespace

gui_object* mpeg_screen_create(const gui_text* title, channel_record* channel) {
    auto* record = new mpeg_record{};
    record->channel = channel;
    record->changed_ms = monotonic_ms();
    gui_object* screen =
        gui_kind_create("Mpeg", title, GUI_TYPE_SCREEN, record, mpeg_screen_draw, mpeg_screen_key);
    gui_object_set_size(screen, 400, 240);
    return screen;
}

mpeg_record* mpeg_screen_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN || object->draw != mpeg_screen_draw) return nullptr;
    return static_cast<mpeg_record*>(object->data);
}

void mpeg_set_step_up(gui_object* screen, mpeg_step_fn handler) {
    if (mpeg_record* r = mpeg_screen_of(screen)) r->step_up = handler;
}
void mpeg_set_step_down(gui_object* screen, mpeg_step_fn handler) {
    if (mpeg_record* r = mpeg_screen_of(screen)) r->step_down = handler;
}

void mpeg_services_update(gui_object* screen, const mpeg_service* services, int count, int network_id,
                          int original_network_id, int transport_stream_id, const char* network_name) {
    mpeg_record* r = mpeg_screen_of(screen);
    if (!r) return;
    // The step keys come here holding the lock already (it is recursive).
    lock_hold hold(screen->lock);
    if (services && count > 0)
        r->services.assign(services, services + count);
    else
        r->services.clear();
    // The names are drawn as texts: each ends inside its field whatever the table held.
    for (mpeg_service& service : r->services) service.name[sizeof service.name - 1] = '\0';
    r->count = static_cast<int32_t>(r->services.size());
    r->network_id = network_id;
    r->original_network_id = original_network_id;
    r->transport_stream_id = transport_stream_id;
    r->network_name = network_name ? network_name : "";
    r->first = 0;
    r->last = r->visible - 1;
    r->changed_ms = monotonic_ms();
    r->info = 1;
}

namespace {

// Stores one of the picture's flags under the screen's lock and marks the screen dirty.
void set_picture_flag(gui_object* screen, int32_t mpeg_record::*flag, int value) {
    mpeg_record* r = mpeg_screen_of(screen);
    if (!r) return;
    lock_hold hold(screen->lock);
    r->*flag = value;
    screen->dirty = 1;
}

}  // namespace

void mpeg_set_playing(gui_object* screen, int playing) {
    set_picture_flag(screen, &mpeg_record::playing, playing);
}

void mpeg_set_video_not_shown(gui_object* screen, int not_shown) {
    set_picture_flag(screen, &mpeg_record::video_not_shown, not_shown);
}

int mpeg_chosen_index(gui_object* screen) {
    mpeg_record* r = mpeg_screen_of(screen);
    if (!r) return 0;
    lock_hold hold(screen->lock);
    return r->selected;
}

void mpeg_set_chosen_index(gui_object* screen, int index) {
    mpeg_record* r = mpeg_screen_of(screen);
    if (!r) return;
    lock_hold hold(screen->lock);
    r->selected = index;
}

void mpeg_set_status_text(gui_object* screen, const char* text) {
    mpeg_record* r = mpeg_screen_of(screen);
    if (!r) return;
    lock_hold hold(screen->lock);
    r->status_text = text;
}

void mpeg_screen_draw(gui_object* object, SDL_Rect*) {
    mpeg_record* r = mpeg_screen_of(object);
    if (!r) return;
    draw_picture_area(*r);
    object->dirty = 0;
    gui_draw_title_bar(object);
    const uint64_t now = monotonic_ms();
    if (now - r->changed_ms > MPEG_INFO_SHOWN_MS) {
        r->changed_ms = now;
        r->info = 0;
        r->list = 0;
    }
    const mpeg_service* service = selected_service(*r);
    if (r->count <= 0 || !r->info) return;
    if (service) draw_name_label(*r, *service);
    if (r->list) draw_list(*r);
}

int mpeg_screen_key(gui_object* object, int key) {
    mpeg_record* r = mpeg_screen_of(object);
    if (!r) return -1;
    // The MPEG thread replaces the table meanwhile: the keys work under the screen's lock.
    lock_hold hold(object->lock);
    // Every key keeps the label and the list up for another five seconds and draws the screen again.
    r->changed_ms = monotonic_ms();
    object->dirty = 1;
    for (const mpeg_key_entry& entry : kKeys)
        if (entry.key == key) return entry.action(object, *r, entry.speed);
    return -1;
}

const char* video_codec_name(int stream_type) {
    return codec_lookup(kVideoCodecs, stream_type);
}

const char* audio_codec_name(int stream_type) {
    return codec_lookup(kAudioCodecs, stream_type);
}
