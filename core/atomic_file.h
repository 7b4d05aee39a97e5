// atomic_file: replaces a file as a whole: a crash at any moment leaves the old file or the new one.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Writes the bytes to PATH.new, flushes it, renames it over path and flushes the folder. 1, or -1
// (the old file stays, the new one is removed). The file system must be writable. Any thread.
int file_write_atomic(const char* path, const void* data, size_t length, mode_t mode);
