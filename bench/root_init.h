// bench root: the directory that stands for the device's file system.
#pragma once

#include <string>

// Makes a bench root at dir (created when missing): the device's folders, the mount table, the two
// flash images of 0xFF bytes, the stubs of the device's programs, the bench's update key as the
// device's update key setting, and the files of data/ and bench/root/ of the source tree
// (QV7_SOURCE_DIR in the environment overrides its place). 0 on success, -1 with a message in
// *error.
int bench_root_init(const std::string& dir, std::string* error);

// The bench's update public key in the source tree, which every bench root gets as
// /etc/QV7/update_key.pem; its private key beside it (bench/keys/update_private.pem, used by
// bench/sign-package) signs firmware packages for bench meters and is carried by no device.
std::string bench_update_public_key_path();

// Size of each flash image (dev/mtdblock2, dev/mtdblock3).
constexpr long kBenchFlashImageSize = 65536;
