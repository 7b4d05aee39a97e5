// library_on_demand: a shared library opened the first time the program calls into it.
//
// A library that the start never calls (libcurl, FFmpeg) would otherwise be loaded and relocated at
// every start, with every library it pulls in; the program defines the entry points it uses itself,
// each forwarding to the library's own, which these helpers open and resolve on the first call.
// The functions may be called from any thread.
//
// The forwarders stand between LIBRARY_FORWARDERS_BEGIN and LIBRARY_FORWARDERS_END, hidden from the
// program's dynamic symbols: a program that links the library as well (a benchmark, a test of the
// FTP client's TLS) would otherwise export them, and the library's own calls between its functions
// would bind to them, each paying the loader's check and able to reach a loader still opening it.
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

// An entry-point table lists its functions once, as an X-macro (LIST(X) is X(name) for each); these
// make a member of the function's own pointer type, and resolve it from `library` into `table`,
// clearing `found` when the library lacks it.
#define LIBRARY_ENTRY_MEMBER(name) decltype(&::name) name = nullptr;
#define LIBRARY_ENTRY_RESOLVE(name) found = library_entry(library, #name, table.name) && found;

// Defines, for one library, the table `table_type` of the entry points LIST names and `calls()`,
// which opens the library and resolves them on its first call. `loaded` is set when every one was
// found; the forwarders call into the library only then.
#define LIBRARY_ON_DEMAND(table_type, file_name, label, LIST) \
    struct table_type {                                       \
        LIST(LIBRARY_ENTRY_MEMBER)                            \
        bool loaded = false;                                  \
    };                                                        \
    void load_entry_points(table_type& table) {               \
        void* const library = library_open(file_name, label); \
        bool found = true;                                    \
        LIST(LIBRARY_ENTRY_RESOLVE)                           \
        table.loaded = found;                                 \
    }                                                         \
    const table_type& calls() {                               \
        return library_calls_once(load_entry_points);         \
    }

#define LIBRARY_FORWARDERS_BEGIN _Pragma("GCC visibility push(hidden)")
#define LIBRARY_FORWARDERS_END _Pragma("GCC visibility pop")
