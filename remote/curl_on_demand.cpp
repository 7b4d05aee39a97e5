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

#define CURL_ENTRY_POINTS(X)    \
    X(curl_global_init)         \
    X(curl_easy_init)           \
    X(curl_easy_cleanup)        \
    X(curl_easy_setopt)         \
    X(curl_easy_getinfo)        \
    X(curl_easy_perform)        \
    X(curl_easy_strerror)       \
    X(curl_slist_append)        \
    X(curl_slist_free_all)      \
    X(curl_multi_init)          \
    X(curl_multi_cleanup)       \
    X(curl_multi_add_handle)    \
    X(curl_multi_remove_handle) \
    X(curl_multi_perform)       \
    X(curl_multi_poll)          \
    X(curl_multi_info_read)

LIBRARY_ON_DEMAND(curl_calls, "libcurl.so.4", "libcurl", CURL_ENTRY_POINTS)

}  // namespace

LIBRARY_FORWARDERS_BEGIN

CURLcode curl_global_init(long flags) {
    return calls().loaded ? calls().curl_global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    return calls().loaded ? calls().curl_easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    if (calls().loaded) calls().curl_easy_cleanup(handle);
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
        result = calls().curl_easy_setopt(handle, option, va_arg(arguments, long));
    } else if (option < CURLOPTTYPE_OFF_T) {
        result = calls().curl_easy_setopt(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = calls().curl_easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    } else {
        result = calls().curl_easy_setopt(handle, option, va_arg(arguments, void*));
    }
    va_end(arguments);
    return result;
}

CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    if (!calls().loaded) return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = calls().curl_easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

CURLcode curl_easy_perform(CURL* handle) {
    return calls().loaded ? calls().curl_easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
    return calls().loaded ? calls().curl_easy_strerror(code) : "Failed initialization";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    return calls().loaded ? calls().curl_slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    if (calls().loaded) calls().curl_slist_free_all(list);
}

CURLM* curl_multi_init() {
    return calls().loaded ? calls().curl_multi_init() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    return calls().loaded ? calls().curl_multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    return calls().loaded ? calls().curl_multi_add_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    return calls().loaded ? calls().curl_multi_remove_handle(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    return calls().loaded ? calls().curl_multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms, int* ready) {
    return calls().loaded ? calls().curl_multi_poll(multi, extra, count, timeout_ms, ready)
                          : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued) {
    return calls().loaded ? calls().curl_multi_info_read(multi, queued) : nullptr;
}

LIBRARY_FORWARDERS_END
