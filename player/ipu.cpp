// Contiguous buffers of the image processing unit.
#include "player/ipu.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cstdio>

#include "platform/imx_abi.h"
#include "platform/platform.h"

int ipu_open() {
    return plat_open(IPU_DEVICE, O_RDWR);
}

int ipu_buffer_alloc(int ipu_fd, size_t size, ipu_buffer* out) {
    *out = ipu_buffer{};
    int32_t word = static_cast<int32_t>(size);
    if (plat_ioctl(ipu_fd, IPU_ALLOC, &word) < 0) {
        perror("ipu_alloc");
        return -1;
    }
    const auto physical = static_cast<uint32_t>(word);
    void* memory = plat_mmap(ipu_fd, size, static_cast<off_t>(physical));
    if (memory == MAP_FAILED) {
        perror("ipu_mmap");
        plat_ioctl(ipu_fd, IPU_FREE, &word);
        return -1;
    }
    *out = {physical, static_cast<uint8_t*>(memory), size};
    return 0;
}

void ipu_buffer_free(int ipu_fd, ipu_buffer* buffer) {
    if (!buffer->memory) return;
    plat_munmap(buffer->memory, buffer->size);
    int32_t word = static_cast<int32_t>(buffer->physical);
    plat_ioctl(ipu_fd, IPU_FREE, &word);
    *buffer = ipu_buffer{};
}
