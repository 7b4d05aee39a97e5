// worker_threads: the start and the stop of every worker thread of QV7, in their orders.
#pragma once

// Starts the worker threads in their order: sound, keypad, monitor, spectrum, constellation,
// events, mpeg. GUI thread, once, after the screens exist.
void start_threads();
// Raises the stop flags of keypad, spectrum, constellation, events, mpeg and sound; no wait.
// GUI thread, shutdown.
void threads_flag_stop();
// Stops and joins: keypad, monitor, spectrum, events, mpeg, sound, constellation. GUI thread,
// shutdown.
void stop_threads();
