// remote_tasks: the periodic remote tasks: the upload of the remote-log datalogs to the FTP log
// server on a thread of its own (log_sync_thread), and the hourly look for a software update. No
// owner in QV7 calls them; an owner would call remote_tasks_run once per period from one thread.
#pragma once

#include <cstddef>

// Bytes of the update text that the remote side is given (CMD_GETUPDATEVERSION).
constexpr size_t REMOTE_UPDATE_TEXT_SHOWN = 15;
constexpr long REMOTE_UPDATE_CHECK_PERIOD_S = 3600;

// One period: starts the log upload when the setting is on, the list has lines and no upload runs;
// looks for an update when none was looked for yet or the last look is more than an hour old.
void remote_tasks_run();
// Starts the log upload thread with the configuration's server, folder and account: 1 when it
// started, 0 when one runs already, -1 when the thread could not start.
int remote_log_sync_start();
// True while the log upload thread runs (any thread).
bool remote_log_sync_running();
// Waits for the log upload thread to end (the owner's stop; tests).
void remote_log_sync_join();
// Looks for a software update now, without unpacking or removing anything: 1 when a package waits
// (its path in the update text), else 0.
int remote_update_check();
// The update text (the path of the package found, "" when none) and the update-found flag.
const char* remote_update_text();
bool remote_update_found();
// Back to the start state (tests): no check made, no text.
void remote_tasks_reset();
