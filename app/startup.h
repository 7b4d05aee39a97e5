// startup: the start-up sequence of QV7 and its hardware start, then the supervisor loop.
#pragma once

// The hardware start, in its order; 1. GUI thread, during start-up.
int hw_init();
// The whole life of the program: start-up, the supervisor loop and the shutdown. Returns -1 only
// when the GUI cannot start; every other end is exit(0) or a restart. GUI thread (main).
int qv7_main(int argc, char** argv);
