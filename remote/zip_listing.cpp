// zip_listing: the central directory of a zip archive (the end record, then one header per entry).
#include "remote/zip_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "platform/platform.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEntrySignature = 0x02014b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEntryFixedSize = 46;
constexpr size_t kMaxComment = 65535;
constexpr uint8_t kHostMsDos = 0, kHostUnix = 3, kHostNtfs = 10, kHostVfat = 14, kHostOsX = 19;

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Where the central directory lies, from the end record found in the last bytes of the file.
struct directory_place {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint16_t count = 0;
};

// The end record is the last one in the tail whose comment reaches exactly the end of the file.
bool find_directory(const uint8_t* tail, size_t tail_size, uint64_t file_size, directory_place* place) {
    if (tail_size < kEndSize) return false;
    for (size_t at = tail_size - kEndSize + 1; at-- > 0;) {
        const uint8_t* end = tail + at;
        if (u32(end) != kEndSignature || at + kEndSize + u16(end + 20) != tail_size) continue;
        place->count = u16(end + 10);
        place->size = u32(end + 12);
        place->offset = u32(end + 16);
        // ZIP64 archives (marked by all-ones fields) and split archives are not taken.
        if (place->count == 0xFFFF || place->size == 0xFFFFFFFF || place->offset == 0xFFFFFFFF) return false;
        if (u16(end + 4) != 0 || u16(end + 6) != 0 || u16(end + 8) != place->count) return false;
        return place->offset + place->size <= file_size;
    }
    return false;
}

bool parse_directory(const uint8_t* dir, size_t size, uint16_t count, std::vector<zip_entry>* entries) {
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (size - at < kEntryFixedSize || u32(dir + at) != kEntrySignature) return false;
        const uint8_t* header = dir + at;
        const size_t name_length = u16(header + 28);
        const size_t rest = name_length + u16(header + 30) + u16(header + 32);
        if (size - at - kEntryFixedSize < rest) return false;
        zip_entry entry;
        entry.host = header[5];
        if (entry.host == kHostUnix || entry.host == kHostOsX) entry.unix_mode = u32(header + 38) >> 16;
        entry.name.assign(reinterpret_cast<const char*>(header + kEntryFixedSize), name_length);
        entries->push_back(std::move(entry));
        at += kEntryFixedSize + rest;
    }
    return true;
}

// Reads count bytes at an offset of the file; false on a short read.
bool read_at(int fd, uint64_t offset, size_t count, std::vector<uint8_t>* out) {
    out->resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, out->data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool entries_of_file(const std::string& device_path, std::vector<zip_entry>* entries) {
    int fd = plat_open(device_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const uint64_t file_size = ok ? static_cast<uint64_t>(st.st_size) : 0;
    const size_t tail_size = static_cast<size_t>(std::min<uint64_t>(file_size, kEndSize + kMaxComment));
    std::vector<uint8_t> tail, dir;
    directory_place place;
    ok = ok && read_at(fd, file_size - tail_size, tail_size, &tail) &&
         find_directory(tail.data(), tail.size(), file_size, &place) &&
         read_at(fd, place.offset, place.size, &dir) &&
         parse_directory(dir.data(), dir.size(), place.count, entries);
    plat_close(fd);
    return ok;
}

// A name unzip puts inside its folder: relative, without "..", backslashes or control characters.
bool contained_name(const std::string& name) {
    if (name.empty() || name[0] == '/') return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\') return false;
    std::stringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part == "..") return false;
    return true;
}

// A regular file or a folder: by its Unix type bits when it has them; entries of the systems that
// have no links carry none. Entries of any other system are not taken.
bool plain_entry(const zip_entry& entry) {
    switch (entry.host) {
        case kHostUnix:
        case kHostOsX: {
            const uint32_t type = entry.unix_mode & S_IFMT;
            return type == 0 || type == S_IFREG || type == S_IFDIR;
        }
        case kHostMsDos:
        case kHostNtfs:
        case kHostVfat:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool zip_entries(const uint8_t* image, size_t size, std::vector<zip_entry>* entries) {
    const size_t tail_size = std::min(size, kEndSize + kMaxComment);
    directory_place place;
    if (!find_directory(image + size - tail_size, tail_size, size, &place)) return false;
    return parse_directory(image + place.offset, place.size, place.count, entries);
}

bool zip_is_plain(const std::string& device_path, std::string* offender) {
    std::vector<zip_entry> entries;
    if (!entries_of_file(device_path, &entries)) {
        if (offender) *offender = "(zip dañado)";
        return false;
    }
    for (const zip_entry& entry : entries) {
        if (!contained_name(entry.name) || !plain_entry(entry)) {
            if (offender) *offender = entry.name;
            return false;
        }
    }
    return true;
}
