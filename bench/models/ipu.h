// IPU model: the bench's /dev/mxc_ipu. It hands out physically contiguous buffers (IPU_ALLOC, with
// made-up physical addresses from 0x10000000 up, page aligned) and frees them (IPU_FREE); plat_mmap
// of the device at a buffer's physical address maps that buffer. The video output model scans the
// frames it is given by physical address through memory_at, as the board's display hardware does.
// A buffer is a fresh mapping of memory of its own: zero, it takes the process's memory only as far
// as it is written (the board's contiguous memory is not the program's at all), so the parts of a
// buffer that the bench's stand-ins never use (the video decoder's slice buffer, say) cost nothing;
// the process's memory map names it "/memfd:bench-ipu", so that a measurement can count it apart.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "bench/seam/bench.h"

// Unmaps a mapping of its size.
struct bench_mapping_unmap {
    size_t size = 0;
    void operator()(uint8_t* memory) const;
};

class bench_ipu : public bench_device {
  public:
    int open_fd(int flags) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(int fd, size_t length, off_t offset) override;
    void reset() override;

    // The memory of [physical, physical + length) when it lies inside one buffer, else nullptr.
    uint8_t* memory_at(uint32_t physical, size_t length);
    // Buffers allocated and not freed.
    size_t buffers();

    // Test settings: the device cannot be opened; allocations fail once `count` more succeeded (-1:
    // never).
    void set_absent(bool absent);
    void fail_allocations_after(int count);

  private:
    struct buffer {
        std::unique_ptr<uint8_t, bench_mapping_unmap> memory;
        size_t size = 0;
    };
    std::mutex lock_;
    std::map<uint32_t, buffer> buffers_;
    uint32_t next_ = 0x10000000;
    bool absent_ = false;
    int allocations_left_ = -1;
};

// The model behind /dev/mxc_ipu of the attached root.
std::shared_ptr<bench_ipu> bench_ipu_get();
