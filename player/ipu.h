// ipu: physically contiguous buffers of the image processing unit (/dev/mxc_ipu), mapped into the
// process: the frames the video output scans by physical address are kept in them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr const char* IPU_DEVICE = "/dev/mxc_ipu";

struct ipu_buffer {
    uint32_t physical = 0;
    uint8_t* memory = nullptr;  // its mapping; null when not allocated
    size_t size = 0;
};

// Opens /dev/mxc_ipu read-write: the descriptor, or -1. Any thread.
int ipu_open();
// Allocates a buffer of size bytes and maps it shared read-write at its physical address: 0, or -1
// after "ipu_alloc" (the allocation) or "ipu_mmap" (the mapping) through perror. Any thread.
int ipu_buffer_alloc(int ipu_fd, size_t size, ipu_buffer* out);
// Unmaps and releases a buffer (nothing for one not allocated); it is cleared. Any thread.
void ipu_buffer_free(int ipu_fd, ipu_buffer* buffer);
