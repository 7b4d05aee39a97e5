// update: the software-update installer and the configuration clone import. They run on the main
// thread inside the update procedure of the supervisor, after every worker thread has stopped.
//
// A package zip is unpacked only after its listing was checked, into a fresh private folder under
// /tmp that the search removes again; a verified payload is unpacked into another one, and only
// what that folder holds is installed, so nothing that lies beside a package (in its zip or in
// /tmp) is ever run. Links and special files are refused in both.
#pragma once

#include <cstddef>
#include <string>

#include "core/versions.h"

// Package kinds of find_update.
constexpr int UPDATE_NONE = 0;
constexpr int UPDATE_FIRMWARE = 1;
constexpr int UPDATE_CLONE = 3;

constexpr const char* kUpdatesDir = "/media/data/updates";
constexpr const char* kFirmwareMarker = "@QV7ARIA@";

// Searches and validates a package: UPDATE_FIRMWARE, UPDATE_CLONE or UPDATE_NONE, with the path
// of the package file to install written into path (size bytes).
int find_update(char* path, size_t size);
// 1 when the package's program carries the firmware marker (or it holds no program), else 0.
int check_firmware_marker(const char* path);
// Unpacks the package and installs it (firmware) or imports it (clone): non-zero on success, 0
// when a step failed.
int apply_update(const char* path, int kind);
// Installs the components of the firmware package unpacked in folder (a device path); always 1: a
// component that fails is reported on the console and the others are still installed.
int install_firmware(const std::string& folder);
// Imports the clone package unpacked in folder and switches the unit off: 1, or 0 on failure
// (nothing on the root file system changed then).
int launch_new_updater_config(const std::string& folder);
// Empties the updates folder and removes the temporary files of the update.
void update_cleanup();
// Prints a versions record under "Versiones LABEL:".
void print_versions(const char* label, const versions_record* versions);

// The command wrappers (no shell; device paths): 1 when the command succeeded, else 0 or negative.
int untar(const char* archive, const char* folder);
int untar_member(const char* archive, const char* folder, const char* member);
int unzip_to(const char* zip, const char* folder);
int copy_path(const char* source, const char* destination, int recursive);
