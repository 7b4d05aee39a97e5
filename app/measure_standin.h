// measure_standin: what the spectrum and constellation threads do until they are built: while remote
// mode shows a measurement screen (Channel Info, Constellation, Echoes; Mpeg only keeps the channel
// tuned) they keep the current channel tuned, ranged and measured through the measurement engine,
// so that the remote side reads the scene's measurements. On any other screen they leave the front
// end alone, as the threads do. Their names, pass periods and cooperative stops are the threads'.
#pragma once

#include "core/threads.h"

// The bodies of the two stand-in threads: they run until the worker's stop flag is raised.
void spectrum_standin_run(worker_thread& self);
void constellation_standin_run(worker_thread& self);
