// Test helper: update and clone packages made the way their producers make them: an RSA key pair
// and signatures from the openssl CLI, payloads from tar, zips from zip.
#pragma once

#include <cstdint>
#include <string>

// How a container is signed.
enum class package_signing { none, good, tampered };

// The key pair of this test program (made once, by the openssl CLI): PEM file paths.
const std::string& test_private_key_path();
const std::string& test_public_key_path();
// Puts the public key where the device keeps the update key (under the current bench root).
void install_test_update_key();
// Writes a file (real path), making its folders; mode 0755 when executable.
void write_file(const std::string& real_path, const std::string& content, bool executable = false);
std::string read_file(const std::string& real_path);
// The tar of every entry of a folder (real path), as bytes.
std::string tar_of_folder(const std::string& real_folder);
// updater.dat: mark '0', the type, the signature length (LE) and signature, the payload.
std::string make_container(uint8_t type, const std::string& payload, package_signing signing);
// A zip (real path) holding the given files of a folder (real path) under their bare names; with
// store_links, links are stored as links and folders with what they hold.
void make_zip(const std::string& real_zip, const std::string& real_folder, const std::string& members,
              bool store_links = false);
