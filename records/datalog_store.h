// datalog_store: datalog files (one packed Log message each) in /media/data/logs with their xlsx
// twins, and the index files "files" and "files_remote" that the web pages and the remote-log
// upload read. Runs on the caller's thread (the GUI thread or the remote-control thread); the
// index files are guarded by log_index_mutex, which nests inside no other lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "records/datalog_record.h"

struct channel_record;
struct plan_record;

constexpr const char* kLogFolder = "/media/data/logs";
constexpr const char* kLogRemoteIndex = "/media/data/logs/files_remote";
constexpr size_t kLogPathSize = 64;

// Builds "/media/data/logs/ILOG_<mm-dd-yy_HHMMSS>.log" into path (at least kLogPathSize bytes) and
// creates the folder (0700) when it is missing; 1, or 0 for a type above 3 (no name built).
int log_get_new_file(int type, char* path, size_t size);
// The same with a caller's prefix (the remote save passes "RLOG"): "/media/data/logs/<prefix>_<time>.log".
int log_get_named_file(const char* prefix, char* path, size_t size);
// Writes the datalog of the type (1: the plan; else the plan and one channel), its twin and its index
// line. The caller has the data partition mounted read-write. 1; 255 when the datalog could not be
// created or written whole (nothing is kept) or its index line could not be written.
int log_save(int type, const char* path, const plan_record& plan, const channel_record* channel);
// Appends the index line of a datalog to "files" beside it and to files_remote (created as a copy
// of "files" when missing); 1 when "files" was written, else 0.
int log_index_add(const char* path, time_t when, int type);
// Deletes every file and subfolder under /media/data/logs (the folder stays), with the data
// partition read-write around it; the number of files deleted at the top level.
int logs_delete_all();
// The number of a name "ILOG%d.log", or -1.
int log_number_of_name(const char* name);
// The size of files_remote, -1 when it is missing.
int64_t log_remote_size();
// The twin's device path: the datalog path with its extension replaced by ".xlsx".
std::string log_twin_path(const char* path);

// The transfer of the remote-log synchronisation, set once at start-up.
struct datalog_sync_hooks {
    // Sends a file (device path) to the URL with the credentials: 1, or below 1 on a failure.
    int (*upload)(const char* url, const char* file, const char* user, const char* password);
};
// Attaches the transfer (copied; {} detaches it). Start-up.
void log_sync_set_hooks(const datalog_sync_hooks& hooks);
// Uploads every datalog listed in files_remote (and its "-xls.xml" twin) to
// "ftp://SERVER/PATH/SERIAL/FILE" and keeps in the list only the lines whose upload failed, with
// the lines saved meanwhile. The number of lines done. A name that is not one plain file of the
// datalog folder is never sent. The log-sync thread; the password is never printed.
int log_remote_sync(const char* server, const char* path, const char* user, const char* password);
// The URL of one upload: the path segments, the serial and the file percent-encoded.
std::string log_upload_url(const char* server, const char* path, const char* serial, const char* file);
