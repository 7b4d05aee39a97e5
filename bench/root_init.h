// bench root: the directory that stands for the device's file system.
#pragma once

#include <string>

// Makes a bench root at dir (created when missing): the device's folders, the mount table, the two
// flash images of 0xFF bytes, the stubs of the device's programs, and the files of data/ and
// bench/root/ of the source tree (QV7_SOURCE_DIR in the environment overrides its place). 0 on
// success, -1 with a message in *error.
int bench_root_init(const std::string& dir, std::string* error);

// Size of each flash image (dev/mtdblock2, dev/mtdblock3).
constexpr long kBenchFlashImageSize = 65536;
