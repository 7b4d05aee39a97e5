// spectrum_thread: the spectrum thread qv7_spectrum, which owns the RF front end's tuning and the
// level side of every measurement. Once a pass (at least 150 ms) it does the work of the window that
// has the focus on the shared measurement record: on the Spectrum screen it sweeps the span into
// spectrum_trace and ranges the reference level; on Channel Info, Constellation, Echoes and Mpeg it
// keeps the channel tuned, ranges the attenuator and measures level, C/N (and V/A, the echoes); on
// the System Scan, Satellite Test and Learning Plan screens it runs their loops. Then it asks for a
// redraw. The constellation thread runs the demodulator cycle beside it.
//
// A pass syncs the settings into the shared record and takes its own copy of the record and of the
// configuration under the GUI mutex, measures on the copy without it, and hands the level side back
// under the mutex (the constellation thread hands back the demodulator's fields the same way); the
// demodulator seek is serialised by mutex_medidas; the loops take the GUI mutex only around what
// they hand the screens.
#pragma once

#include <pthread.h>

struct channel_record;

// Stores the record and the GUI pair and starts qv7_spectrum; 0, or -1 when it could not be made.
// GUI thread, start-up.
int spectrum_thread_start(channel_record* record, pthread_mutex_t* gui_mutex, pthread_cond_t* gui_cond);
// Raises the stop flag only. GUI thread, shutdown.
void spectrum_thread_flag_stop();
// Stops the thread (a join of 1 s, else the warning and a cancel) and frees the FFT buffers. GUI
// thread, shutdown.
void qv7_spectrum_stop();
// The LNB supply had a fault: the next pass waits for its voltage and sends the DiSEqC and SCR
// commands again. Events thread.
void spectrum_lnb_fault();

// The settings the pass depends on into the shared record: the channel of the tuning mode, the
// bandwidth and kind settings, the level offset, the kind of the focused window. Spectrum thread,
// holding the GUI mutex.
void sync_tuning(channel_record* record, int window);

// ---- for tests: the thread's start and one pass without its wait ------------------------------

// What the thread does when it starts (tables, calibration, the attenuator's start state).
void spectrum_thread_begin(channel_record* record);
// One pass over the focused window; 0 when the stop flag is set, else 1.
int spectrum_thread_pass();
// Forgets the tuning memory, the history and the counters (the next pass tunes afresh).
void spectrum_thread_reset();
