// worker_threads: the start and the stop of the worker threads.
#include "app/worker_threads.h"

#include "app/events_thread.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "core/gui_lock.h"
#include "core/key_mailbox.h"
#include "core/keypad.h"
#include "measure/analyser_thread.h"
#include "measure/constellation.h"
#include "player/mpeg.h"
#include "remote/monitor.h"

void start_threads() {
    sound_thread_start(&gui_mutex, &gui_cond);
    keypad_thread_start(&gui_mutex, &gui_cond, &key_mailbox);
    monitor_start(&current_channel, &gui_mutex, &gui_cond);
    spectrum_thread_start(&current_channel, &gui_mutex, &gui_cond);
    constellation_thread_start(&current_channel, &gui_mutex, &gui_cond);
    events_thread_start(&current_channel, &gui_mutex, &gui_cond);
    mpeg_thread_start(&current_channel);
}

void threads_flag_stop() {
    keypad_thread_flag_stop();
    spectrum_thread_flag_stop();
    constellation_thread_flag_stop();
    events_thread_flag_stop();
    mpeg_thread_request_stop();
    sound_thread_flag_stop();
}

void stop_threads() {
    qv7_keypad_stop();
    qv7_monitor_stop();
    qv7_spectrum_stop();
    qv7_events_stop();
    mpeg_thread_stop();
    qv7_sound_stop();
    qv7_constellation_stop();
}
