// IPU model: contiguous buffers with physical addresses, mapped at those addresses.
#include "bench/models/ipu.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/imx_abi.h"

namespace {

constexpr const char* DEVICE_PATH = "/dev/mxc_ipu";
constexpr uint32_t PAGE = 4096;
constexpr size_t MAX_BUFFER = 64u << 20;
// The name the buffers' memory shows in the process's memory map ("/memfd:bench-ipu"), so that a
// measurement can tell the board's contiguous memory from the program's own.
constexpr const char* MEMORY_NAME = "bench-ipu";

// Zeroed memory for a buffer, taken page by page as it is written: MAP_FAILED when it cannot be had.
void* map_contiguous(size_t size) {
    const int fd = memfd_create(MEMORY_NAME, MFD_CLOEXEC);
    if (fd < 0) return MAP_FAILED;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0)
        memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return memory;
}

}  // namespace

int bench_ipu::open_fd(int flags) {
    {
        std::lock_guard guard(lock_);
        if (absent_) {
            errno = ENOENT;
            return -1;
        }
    }
    return bench_device::open_fd(flags);
}

int bench_ipu::ioctl(int, unsigned long request, void* arg) {
    auto* word = static_cast<int32_t*>(arg);
    if (!word) {
        errno = EFAULT;
        return -1;
    }
    std::lock_guard guard(lock_);
    if (request == IPU_ALLOC) {
        const auto size = static_cast<size_t>(*word);
        if (*word <= 0 || size > MAX_BUFFER || allocations_left_ == 0) {
            errno = ENOMEM;
            return -1;
        }
        void* memory = map_contiguous(size);
        if (memory == MAP_FAILED) {
            errno = ENOMEM;
            return -1;
        }
        if (allocations_left_ > 0) --allocations_left_;
        const uint32_t physical = next_;
        next_ += static_cast<uint32_t>((size + PAGE - 1) / PAGE * PAGE) + PAGE;  // a guard page between
        buffer& b = buffers_[physical];
        b.memory = std::unique_ptr<uint8_t, bench_mapping_unmap>(static_cast<uint8_t*>(memory),
                                                                 bench_mapping_unmap{size});
        b.size = size;
        *word = static_cast<int32_t>(physical);
        return 0;
    }
    if (request == IPU_FREE) {
        if (buffers_.erase(static_cast<uint32_t>(*word)) == 0) {
            errno = EINVAL;
            return -1;
        }
        return 0;
    }
    errno = ENOTTY;
    return -1;
}

void bench_mapping_unmap::operator()(uint8_t* memory) const {
    ::munmap(memory, size);
}

void* bench_ipu::mmap(int, size_t length, off_t offset) {
    uint8_t* memory = memory_at(static_cast<uint32_t>(offset), length);
    if (!memory) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return memory;
}

void bench_ipu::reset() {
    std::lock_guard guard(lock_);
    buffers_.clear();
    next_ = 0x10000000;
    absent_ = false;
    allocations_left_ = -1;
}

uint8_t* bench_ipu::memory_at(uint32_t physical, size_t length) {
    std::lock_guard guard(lock_);
    auto it = buffers_.upper_bound(physical);
    if (it == buffers_.begin()) return nullptr;
    --it;
    const size_t offset = physical - it->first;
    if (offset + length > it->second.size) return nullptr;
    return it->second.memory.get() + offset;
}

size_t bench_ipu::buffers() {
    std::lock_guard guard(lock_);
    return buffers_.size();
}

void bench_ipu::set_absent(bool absent) {
    std::lock_guard guard(lock_);
    absent_ = absent;
}

void bench_ipu::fail_allocations_after(int count) {
    std::lock_guard guard(lock_);
    allocations_left_ = count;
}

std::shared_ptr<bench_ipu> bench_ipu_get() {
    return bench_device_get<bench_ipu>(DEVICE_PATH);
}

BENCH_BOARD_PART(ipu) {
    bench_device_register(DEVICE_PATH, std::make_shared<bench_ipu>());
}
