// Test fixture: the display on SDL's dummy driver, shots and references.
#include "tests/support/gui_display.h"

#include <SDL/SDL_image.h>
#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "bench/root_init.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/screenshot.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/title_items.h"
#include "platform/platform.h"
#include "records/plan_store.h"
#include "records/profile_store.h"

namespace {

constexpr time_t kTestTime = 1709631660;  // 2024-03-05 09:41:00 UTC

std::string shots_dir() {
    const char* build = getenv("QV7_BUILD_DIR");
    std::string dir = std::string(build ? build : "/tmp") + "/tests/gui-shots";
    std::filesystem::create_directories(dir);
    return dir;
}

std::string reference_path(const std::string& name) {
    return std::string(QV7_SOURCE_DIR) + "/tests/gui/references/" + name + ".png";
}

SDL_Color colour_of(SDL_Surface* surface, int x, int y) {
    const auto* row = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch;
    Uint32 value = 0;
    memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    SDL_Color c{};
    SDL_GetRGB(value, surface->format, &c.r, &c.g, &c.b);
    return c;
}

bool near(SDL_Color a, SDL_Color b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

bool load_bench_stores() {
    channel_instances_reset();
    const bool plans = plans_load_dir(PLANS_DIR, &current_channel) > 0;
    const bool profiles = profiles_load_dir(PROFILES_DIR) > 0;
    scr_init();
    return plans && profiles;
}

benchmark_display::benchmark_display() {
    char pattern[] = "/tmp/qv7-bench-XXXXXX";
    root = mkdtemp(pattern);
    std::string error;
    bench_root_init(root, &error);
    bench_set_root(root);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    gui_init();
    config_defaults(&config);
    gui_texts_set_profile_names(profile_store_names);
    gui_texts_set_language();
    title_items_register(nullptr);
}

benchmark_display::~benchmark_display() {
    gui_title_bar_clear_items();
    gui_texts_set_profile_names({});
    gui_quit();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

void GuiDisplayTest::SetUp() {
    BenchRootTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("TZ", "UTC", 1);
    tzset();
    timeval fixed{kTestTime, 0};
    plat_set_wall_time(&fixed);
    ASSERT_EQ(gui_init(), 0);
    gui_clear();
    // The default configuration in English, with the interface texts built.
    config_defaults(&config);
    config.lang = LANG_ENGLISH;
    gui_texts_set_language();
    // The title bar's items and the profile names of the meter's own, as start-up attaches them.
    title_items_register(nullptr);
    gui_texts_set_profile_names(profile_store_names);
}

void GuiDisplayTest::TearDown() {
    gui_title_bar_clear_items();
    gui_texts_set_profile_names({});
    gui_quit();
    timeval now{};
    gettimeofday(&now, nullptr);
    plat_set_wall_time(&now);  // the wall clock of the process back to the host's
    BenchRootTest::TearDown();
}

SDL_Color GuiDisplayTest::pixel(int x, int y) const {
    return colour_of(gui_context.screen, x, y);
}

bool GuiDisplayTest::pixel_is(int x, int y, SDL_Color colour, int tolerance) const {
    return near(pixel(x, y), colour, tolerance);
}

int GuiDisplayTest::count_colour(int x1, int y1, int x2, int y2, SDL_Color colour, int tolerance) const {
    int n = 0;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) n += pixel_is(x, y, colour, tolerance) ? 1 : 0;
    return n;
}

namespace {

// The pixels of a PNG file as RGB; empty when it cannot be read.
std::vector<uint8_t> png_rgb(const std::string& png) {
    std::vector<uint8_t> rgb;
    SDL_Surface* loaded = IMG_Load(png.c_str());
    if (!loaded) return rgb;
    SDL_Surface* copy =
        SDL_CreateRGBSurface(SDL_SWSURFACE, loaded->w, loaded->h, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
    SDL_BlitSurface(loaded, nullptr, copy, nullptr);
    SDL_LockSurface(copy);
    const size_t row = static_cast<size_t>(copy->w) * 3;
    rgb.resize(row * static_cast<size_t>(copy->h));
    for (int y = 0; y < copy->h; ++y)
        memcpy(&rgb[row * static_cast<size_t>(y)], static_cast<uint8_t*>(copy->pixels) + y * copy->pitch,
               row);
    SDL_UnlockSurface(copy);
    SDL_FreeSurface(copy);
    SDL_FreeSurface(loaded);
    return rgb;
}

}  // namespace

std::vector<uint8_t> qv7_shot_rgb(const std::string& root) {
    const std::string png = root + "/tmp/qv7-shot-rgb.png";
    std::string out;
    if (run_capture(program_command("qv7-bench") + " shot " + root + " " + png, &out, true) != 0) return {};
    return png_rgb(png);
}

std::vector<uint8_t> reference_rgb(const std::string& name) {
    return png_rgb(reference_path(name));
}

void keep_qv7_shot(const std::string& root, const std::string& name) {
    std::string out;
    run_capture(program_command("qv7-bench") + " shot " + root + " " + shots_dir() + "/" + name + ".png",
                &out, true);
}

void GuiDisplayTest::save_shot(const std::string& name) const {
    const std::string device_path = "/tmp/" + name + ".png";
    if (save_screenshot(device_path.c_str(), gui_context.screen) != 0) return;
    std::error_code ec;
    std::filesystem::copy_file(real(device_path), shots_dir() + "/" + name + ".png",
                               std::filesystem::copy_options::overwrite_existing, ec);
}

namespace {

// Pixels of two surfaces of one size that differ by more than the tolerance; -1 for other sizes.
int surface_mismatches(SDL_Surface* a, SDL_Surface* b, int tolerance) {
    if (!a || !b || a->w != b->w || a->h != b->h) return -1;
    int mismatches = 0;
    SDL_LockSurface(a);
    SDL_LockSurface(b);
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x)
            mismatches += near(colour_of(a, x, y), colour_of(b, x, y), tolerance) ? 0 : 1;
    SDL_UnlockSurface(b);
    SDL_UnlockSurface(a);
    return mismatches;
}

}  // namespace

int png_reference_mismatches(const std::string& png_path, const std::string& name, int tolerance) {
    SDL_Surface* shot = IMG_Load(png_path.c_str());
    SDL_Surface* reference = IMG_Load(reference_path(name).c_str());
    const int mismatches = surface_mismatches(shot, reference, tolerance);
    if (shot) SDL_FreeSurface(shot);
    if (reference) SDL_FreeSurface(reference);
    return mismatches;
}

int GuiDisplayTest::reference_mismatches(const std::string& name, int tolerance) const {
    if (getenv("QV7_UPDATE_REFERENCES")) {
        save_shot(name);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(reference_path(name)).parent_path(), ec);
        std::filesystem::copy_file(shots_dir() + "/" + name + ".png", reference_path(name),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        return ec ? -1 : 0;
    }
    SDL_Surface* reference = IMG_Load(reference_path(name).c_str());
    const int mismatches = surface_mismatches(reference, gui_context.screen, tolerance);
    if (reference) SDL_FreeSurface(reference);
    if (mismatches != 0) save_shot(name + "-actual");
    return mismatches;
}
