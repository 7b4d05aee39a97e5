// library_on_demand: a shared library opened the first time the program calls into it.
//
// A library that the start never calls (libcurl, FFmpeg) would otherwise be loaded and relocated at
// every start, with every library it pulls in; the program defines the entry points it uses itself,
// each forwarding to the library's own, which these helpers open and resolve on the first call.
// The functions may be called from any thread.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <mutex>

// Opens the library of the given file name, its symbols kept to itself; on failure prints
// "<label>: <reason>" and returns null.
inline void* library_open(const char* file_name, const char* label) {
    void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
    if (!library) printf("%s: %s\n", label, dlerror());
    return library;
}

// Sets `entry` to the library's function `name`, null when the library (null) or the function is
// missing; true when it was found.
template <typename F>
bool library_entry(void* library, const char* name, F& entry) {
    entry = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    return entry != nullptr;
}

// The table of entry points `Calls`, filled by `load` on the first call (from whichever thread makes
// it; the others wait for it) and the same table from then on.
template <typename Calls>
const Calls& library_calls_once(void (*load)(Calls&)) {
    static Calls calls;
    static std::once_flag once;
    std::call_once(once, load, std::ref(calls));
    return calls;
}
