// file_swap: replaces files and folders of the root file system, with the zone and language bytes
// of the factory data, as one change that a kill or a power loss cannot leave half done.
//
// The new files are prepared in the staging folder kSwapStaging, on the file system of what they
// replace. The change is then written there as a journal, whole; from the moment the journal exists
// the change is carried out, at once or by the next start (file_swap_recover), and every step of it
// may run again. A staging folder without a journal is what a change left before it began: it is
// removed, and the installed files were never touched.
//
// The root file system must be writable around these calls. Main thread (start-up, the update
// procedure) or the remote handler of the zone change; one change at a time.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr const char* kSwapStaging = "/usr/share/.qv7-staging";

struct file_swap {
    // Staged path -> the path it replaces (a file or a whole folder).
    std::vector<std::pair<std::string, std::string>> puts;
    // Paths removed (files or folders).
    std::vector<std::string> removals;
    // Factory bytes written with the change (signed values; -1 is an erased byte).
    std::optional<int> zone;
    std::optional<int> lang;
};

// Finishes or discards what an earlier change left, then makes the staging folder empty. 0, or -1
// when it cannot be made.
int file_swap_begin();
// Writes the journal and carries the change out. 1 when done; 0 when a step failed after the
// journal was written (the change is made: the next start finishes it); -1 when the journal could
// not be written (nothing changed, the staging folder removed).
int file_swap_commit(const file_swap& swap);
// Removes the staging folder of a change that is not to be made.
void file_swap_abort();
// True when a staging folder is there: a change to finish or to discard.
bool file_swap_pending();
// Start-up: finishes a change whose journal exists, or removes a staging folder without one. 1
// when a change was finished, 0 when there was nothing to do, -1 when finishing failed.
int file_swap_recover();
