// startup_pending: the steps whose components are not built yet. Each says so once on the console
// and does nothing else; the worker threads that are not built yet run as named threads that wait
// for their stop flag, so that start-up and shutdown keep their order and timing (the spectrum and
// constellation threads run the measurement stand-ins of app/measure_standin.h meanwhile).
#include "app/startup_pending.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

#include "app/measure_standin.h"
#include "core/threads.h"

namespace {

// Prints "WHAT: not built yet" the first time a pending step runs.
void pending(const char* what) {
    static std::mutex lock;
    static std::set<std::string> said;
    std::lock_guard<std::mutex> hold(lock);
    if (said.insert(what).second) {
        printf("%s: not built yet\n", what);
        fflush(stdout);
    }
}

worker_thread g_spectrum{"qv7_spectrum"};
worker_thread g_const{"qv7_const"};

const worker_stop_texts kSpectrumStopTexts = {"qv7_spectrum_stop: cancelling thread ...", "pthread_join",
                                              "\nWarning: spectrum thread not responding. Force kill!!",
                                              true};
const worker_stop_texts kConstellationStopTexts = {
    "qv7_constellation_stop: cancelling thread ...", nullptr,
    "\nWarning: constellation thread not responding. Force kill!!", true};

// The body of a thread whose component is not built: named, it runs its stand-in until its stop
// flag.
template <worker_thread* Worker, void (*Run)(worker_thread&)>
void* standin_body(void*) {
    worker_name_self(Worker->name);
    pending(Worker->name);
    Run(*Worker);
    return nullptr;
}

}  // namespace

// ---- hardware start ------------------------------------------------------------------------------

// ---- configuration and stores ----------------------------------------------------------------------

// ---- screens and settings --------------------------------------------------------------------------
void param_controls_create() {
    pending("parameter controls");
}
// ---- worker threads --------------------------------------------------------------------------------
void spectrum_thread_start() {
    worker_create(g_spectrum, standin_body<&g_spectrum, spectrum_standin_run>);
}
void constellation_thread_start() {
    worker_create(g_const, standin_body<&g_const, constellation_standin_run>);
}

void spectrum_thread_flag_stop() {
    worker_flag_stop(g_spectrum);
}
void constellation_thread_flag_stop() {
    worker_flag_stop(g_const);
}

void qv7_spectrum_stop() {
    worker_stop(g_spectrum, kSpectrumStopTexts);
}
void qv7_constellation_stop() {
    worker_stop(g_const, kConstellationStopTexts);
}
