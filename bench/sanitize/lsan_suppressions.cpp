// The leak suppressions of the sanitized build, read by LeakSanitizer in every program and test (the
// bench is linked whole into each): allocations that SDL2, under sdl12-compat, keeps after SDL_Quit,
// outside our code.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n";
}
