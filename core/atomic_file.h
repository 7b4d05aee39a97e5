// atomic_file: replaces a file as a whole: a crash at any moment leaves the old file or the new one.
//
// The new content is written under a private temporary name beside the file (a fresh name, made
// exclusively, so that no link planted at a known name is ever followed), flushed, and then renamed
// over the file, or onto a name that must still be free. A temporary that is not committed is
// removed. The file system must be writable. Any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

class atomic_file {
  public:
    // Creates the temporary beside the device path with this mode; ok() says whether it exists.
    atomic_file(const std::string& device_path, mode_t mode);
    ~atomic_file();
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The temporary's descriptor and device path (for writers that open files by name).
    int fd() const { return fd_; }
    const std::string& temporary() const { return temporary_; }
    // Writes the bytes whole to the temporary; false on a short write.
    bool write(const void* data, size_t length);
    // Flushes the temporary and renames it over the file; with must_be_new only when no file has
    // the name yet (errno EEXIST otherwise). Then the folder is flushed. False (the temporary
    // removed) when a step failed.
    bool commit(bool must_be_new = false);

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

// Writes the bytes to a new file and renames it over path. 1, or -1 (the old file stays).
int file_write_atomic(const char* path, const void* data, size_t length, mode_t mode);
// The same for a file that must not exist yet: -1 with errno EEXIST when it does.
int file_write_atomic_new(const char* path, const void* data, size_t length, mode_t mode);
// Flushes a folder, so that the renames and removals in it outlast a power loss. 0 or -1.
int dir_flush(const std::string& device_path);

// True for a name that an atomic_file makes for its temporary: ".NAME.XXXXXXXX" (8 hexadecimal
// digits). With base, only the temporaries of the file of that name.
bool atomic_file_is_temporary(const std::string& name, const std::string& base = "");
// The temporaries that writers ended before their commit (a kill, a power loss) left in a folder
// (device paths), with its subfolders when recursive; links are never followed. Reads only.
std::vector<std::string> atomic_file_leftovers(const std::string& device_folder, bool recursive);
// The same for one file: the temporaries beside it.
std::vector<std::string> atomic_file_leftovers_of(const std::string& device_path);
