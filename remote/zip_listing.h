// zip_listing: what a zip archive would unpack, read from its central directory before anything is
// unpacked: the update search lets a package zip reach unzip only when every entry is a plain
// file or folder with a name that stays inside the folder it is unpacked into.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One entry of the central directory.
struct zip_entry {
    std::string name;
    uint8_t host = 0;        // the system that made the entry (3 Unix, 0 MS-DOS, ...)
    uint32_t unix_mode = 0;  // type and permission bits, for entries made on Unix (0 when none)
};

// Reads the entries of a zip image; false when the image is no zip this reader takes (damaged,
// ZIP64, or a directory that runs past the image). Any thread.
bool zip_entries(const uint8_t* image, size_t size, std::vector<zip_entry>* entries);
// True when every entry of the zip file (a device path) is a regular file or a folder whose name is
// relative and free of ".." parts; else false with the first other entry (or the reason) in
// *offender.
bool zip_is_plain(const std::string& device_path, std::string* offender);
