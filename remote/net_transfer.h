// net_transfer: the HTTP and FTP transfers of the meter on libcurl: downloads into memory or a
// file, posts, uploads (the datalog upload among them), a list download and parallel transfers for
// the speed test. Each call makes its own transfer handle, so any thread may call any function; none
// of them is started by a screen, a command or a thread of QV7 itself.
//
// Every transfer fails on an HTTP error status, takes no signals, gives up a connection after 10 s
// and a transfer whose rate stays below 1 byte/s for 5 s, speaks HTTP/1.0 and only the protocols
// http, https, ftp and ftps. Credentials travel only inside TLS: an ftp:// upload with a user asks the
// server for TLS on the control connection and on the data connections (explicit FTPS, PROT P) and
// fails when it cannot be had. Peers (every connection's) are verified against the system's
// certificates and, when present, those of /etc/QV7/network_ca.pem.
#pragma once

#include <cstddef>
#include <string>

// The most bytes of an answer kept in memory (http_get into memory, http_post): a longer answer
// fails the transfer.
constexpr size_t HTTP_ANSWER_MAX = 1024 * 1024;

// The extra certificates the meter trusts for its FTP and HTTPS peers (PEM; optional).
constexpr const char* kNetworkTrustPath = "/etc/QV7/network_ca.pem";

// The statistics of one transfer (of all of them, for a parallel transfer).
struct transfer_stats {
    long download_now = 0;    // progress: bytes received so far
    long upload_now = 0;      // progress: bytes sent so far
    long uploaded = 0;        // bytes sent
    long downloaded = 0;      // bytes received
    long upload_speed = 0;    // bytes per second
    long download_speed = 0;  // bytes per second
    long total_ms = 0;        // duration
};

// The caller's progress callback: called with the statistics so far; a non-zero result stops
// the transfer. Called on the transferring thread.
using transfer_progress = int (*)(const transfer_stats* stats, void* user);

// What a parallel transfer may take: a deadline (process-times clock) and an optional progress
// callback.
struct transfer_limits {
    long deadline_ms = 10000;
    transfer_progress progress = nullptr;
    void* user = nullptr;
};

// GET into a bounded buffer (a body beyond size bytes ends the transfer, which then counts as
// done); user agent "QV7". 1 with stats->downloaded the bytes held, or -1.
int http_get_memory(const char* url, char* buffer, size_t size, transfer_stats* stats);
// GET into the file (a device path or a path relative to the working folder) or, when file is null,
// into *memory (at most HTTP_ANSWER_MAX bytes). 1, or -1 (the partial file removed).
int http_get(const char* url, const char* file, std::string* memory);
// GET into a file: http_get(url, file, nullptr).
int http_get_file(const char* url, const char* file);
// POST of a body; the answer goes into *answer when given (at most HTTP_ANSWER_MAX bytes). 1, or -1.
int http_post(const char* url, const char* body, std::string* answer = nullptr);
// Uploads a file to the URL with the credentials (the datalog upload: missing FTP folders are made).
// 1, or -1. The password is never printed.
int http_upload_file(const char* url, const char* file, const char* user, const char* password);
// Uploads a file without credentials, with an optional body as post data, filling *stats when
// given. 1, or -1.
int http_upload(const char* url, const char* file, const char* body, transfer_stats* stats);
// For each word of the list file: prints "Downloading NAME from URL ... ", GETs the URL into a file
// named by its last path component in the working folder and prints "OK" or "Error". The number of
// files fetched, or -1 when the list does not open.
int http_download_list(const char* list_file);
// Runs count identical transfers of the URL at once (a POST of body when given, else a GET) until
// they end or the deadline passes ("Timeout"). 1 when every one ended well, else -1; *stats holds
// the sums and the combined rates either way.
int http_multi_transfer(const char* url, const char* body, int count, const transfer_limits& limits,
                        transfer_stats* stats);
