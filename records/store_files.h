// store_files: the file helpers that the plan and profile stores share (folder listings, whole-file
// reads, replacing writes). Device paths; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Result of a folder listing.
enum class listing { ok, out_of_memory, read_error };

// The files "folder/*EXTENSION" as device paths, sorted by name; none found is ok. A folder that
// cannot be opened is a read error.
listing store_list_files(const char* folder, const char* extension, std::vector<std::string>& paths);
// store_list_files that prints "Out of memory" or "Reading error" on failure; true when listed.
bool store_list_or_report(const char* folder, const char* extension, std::vector<std::string>& paths);
// Reads a whole regular file; false when it cannot be opened or read, or is no regular file.
bool store_read_file(const char* path, std::vector<uint8_t>& bytes);
// Writes a new file (mode 0700) beside the path and renames it over the path, so that a failed or
// short write never leaves a truncated file behind. Bytes written, or -1 after printing
// "Error al escribir %d bytes en %s".
int store_write_file(const char* path, const std::vector<uint8_t>& bytes);
// The part of a path after its last '/'.
std::string store_base_name(const std::string& path);
// Seconds of the wall clock (the change times of the lists).
long store_now_seconds();
