// zone_language: the zone thread of the first start and the pending language.
#include "app/zone_language.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "app/settings_applier.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/versions.h"
#include "gui/gui_text.h"

int settings_pending_language = -1;

namespace {

struct zone_job {
    int zone = 0;
    int language = 0;
    pthread_t thread{};
    bool started = false;
    std::atomic<bool> done{false};
};
zone_job g_job;

void* zone_language_thread(void*) {
    printf("Config Zone %d  language %d\n", g_job.zone, g_job.language);
    factory_zone_write(static_cast<uint8_t>(g_job.zone));
    factory_lang_write(static_cast<uint8_t>(g_job.language));
    if (install_zone_plans(g_job.zone, g_job.language) != 1)
        printf("Zone %d: plans not installed, the installed plans stay\n", g_job.zone);
    fflush(stdout);
    g_job.done = true;
    return nullptr;
}

}  // namespace

void settings_set_pending_language(int language) {
    settings_pending_language = language;
}

int zone_language_change(int zone, int language) {
    if (g_job.started) return -1;
    config.lang = code_from<language_code>(language);
    g_job.zone = zone;
    g_job.language = language;
    g_job.done = false;
    if (pthread_create(&g_job.thread, nullptr, zone_language_thread, nullptr) != 0) {
        perror("zone_language_change");
        return -1;
    }
    g_job.started = true;
    return 0;
}

int zone_language_busy() {
    if (!g_job.started) return 0;
    if (!g_job.done) return 1;
    pthread_join(g_job.thread, nullptr);
    g_job.started = false;
    // The new zone's plans replace the lists here, on the GUI thread, never under a drawing.
    plans_reload();
    fflush(stdout);
    return 0;
}
