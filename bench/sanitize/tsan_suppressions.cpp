// The suppressions of the ThreadSanitizer build, read in every program and test (the bench is linked
// whole into each): only reports inside third-party libraries, each with its reason.
extern "C" const char* __tsan_default_suppressions() {
    // SDL2 (under sdl12-compat) takes two of its own mutexes in one order when it opens the video
    // subsystem and in the other when it quits it, both on the GUI thread alone: the cycle lies
    // inside the library, and no other thread holds either.
    //
    // Xlib, once its connection to the X server is lost (the lost display's test), leaves its error
    // handler through XSync with its display lock already given up: an unlock that ThreadSanitizer
    // reads as one of an unlocked mutex, inside the library; the program then ends as a remote quit.
    //
    // Mesa's software rasteriser (the window's renderer under the bench's X server) destroys, when
    // the window's video mode changes, a mutex of its own that its own worker thread last took:
    // the mutex, its allocation and both threads' accesses lie inside the library.
    return "deadlock:libSDL2\n"
           "mutex:libX11\n"
           "race:swrast_dri.so\n";
}
