// The libcurl entry points the transfers use, loaded the first time one is called. Nothing in the
// system starts a transfer at start-up, and libcurl with the libraries it pulls in (TLS, HTTP/2,
// SSH, LDAP, Kerberos) would otherwise be loaded and relocated at every start of the program, for
// about 4 MB of resident memory. Each function forwards to libcurl's own; when libcurl cannot be
// loaded they fail as libcurl reports a failed initialisation.
#define CURL_DISABLE_TYPECHECK  // the variadic setters are defined here, not checked
#include <curl/curl.h>

#include <cstdarg>

#include "platform/library_on_demand.h"

namespace {

struct curl_calls {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    bool loaded = false;
};

// Resolves the entry points, all of them or none (loaded stays false).
void load(curl_calls& c) {
    void* library = library_open("libcurl.so.4", "libcurl");
    if (!library) return;
    library_entry(library, "curl_global_init", c.global_init);
    library_entry(library, "curl_easy_init", c.easy_init);
    library_entry(library, "curl_easy_cleanup", c.easy_cleanup);
    library_entry(library, "curl_easy_setopt", c.easy_setopt);
    library_entry(library, "curl_easy_getinfo", c.easy_getinfo);
    library_entry(library, "curl_easy_perform", c.easy_perform);
    library_entry(library, "curl_easy_strerror", c.easy_strerror);
    library_entry(library, "curl_slist_append", c.slist_append);
    library_entry(library, "curl_slist_free_all", c.slist_free_all);
    library_entry(library, "curl_multi_init", c.multi_init);
    library_entry(library, "curl_multi_cleanup", c.multi_cleanup);
    library_entry(library, "curl_multi_add_handle", c.multi_add_handle);
    library_entry(library, "curl_multi_remove_handle", c.multi_remove_handle);
    library_entry(library, "curl_multi_perform", c.multi_perform);
    library_entry(library, "curl_multi_poll", c.multi_poll);
    library_entry(library, "curl_multi_info_read", c.multi_info_read);
    c.loaded = c.global_init && c.easy_init && c.easy_cleanup && c.easy_setopt && c.easy_getinfo &&
               c.easy_perform && c.easy_strerror && c.slist_append && c.slist_free_all && c.multi_init &&
               c.multi_cleanup && c.multi_add_handle && c.multi_remove_handle && c.multi_perform &&
               c.multi_poll && c.multi_info_read;
}

const curl_calls& calls() {
    return library_calls_once(load);
}

}  // namespace

CURLcode curl_global_init(long flags) {
    return calls().loaded ? calls().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return calls().loaded ? calls().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (calls().loaded) calls().easy_cleanup(handle);
}

// libcurl's own signatures end their named parameters with an enum before the "...": clang warns
// that such a parameter is promoted; the libraries of this system pass it, and read it, as an int.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    if (!calls().loaded) return CURLE_FAILED_INIT;
    // The one argument, of the type the option's number range says (as libcurl reads it).
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = calls().easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = calls().easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = calls().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = calls().easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!calls().loaded) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = calls().easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL* handle) {
    return calls().loaded ? calls().easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    return calls().loaded ? calls().easy_strerror(code) : "Failed initialization";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return calls().loaded ? calls().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (calls().loaded) calls().slist_free_all(list);
}

CURLM* curl_multi_init() {
    return calls().loaded ? calls().multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return calls().loaded ? calls().multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return calls().loaded ? calls().multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return calls().loaded ? calls().multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return calls().loaded ? calls().multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready) {
    return calls().loaded ? calls().multi_poll(multi, extra, count, timeout_ms, ready) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return calls().loaded ? calls().multi_info_read(multi, queued) : nullptr;
}
