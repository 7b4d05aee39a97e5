// The bench's contiguous-memory device: a buffer it hands out reads as zero and takes the process's
// memory only where it has been written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/imx_abi.h"
#include "platform/platform.h"
#include "tests/support/bench_root.h"

namespace {

class IpuModelTest : public BenchRootTest {};

// The bytes of [memory, memory + size) that are resident.
size_t resident(const uint8_t* memory, size_t size) {
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> pages((size + page - 1) / page);
    if (mincore(const_cast<uint8_t*>(memory), size, pages.data()) != 0) return size;
    size_t bytes = 0;
    for (unsigned char p : pages) bytes += (p & 1) ? page : 0;
    return bytes;
}

TEST_F(IpuModelTest, ABufferIsZeroAndTakesMemoryOnlyWhereWritten) {
    const int fd = plat_open("/dev/mxc_ipu", O_RDWR);
    ASSERT_GE(fd, 0);
    constexpr size_t kSize = 5u << 20;  // the video decoder's block
    int32_t word = static_cast<int32_t>(kSize);
    ASSERT_EQ(plat_ioctl(fd, IPU_ALLOC, &word), 0);
    const int32_t physical = word;
    auto* memory = static_cast<uint8_t*>(plat_mmap(fd, kSize, physical));
    ASSERT_NE(memory, MAP_FAILED);
    memset(memory, 0xA5, 1u << 20);  // its first megabyte used
    EXPECT_LE(resident(memory, kSize), (1u << 20) + (64u << 10));
    EXPECT_EQ(memory[(1u << 20) - 1], 0xA5);
    for (size_t at = 1u << 20; at < kSize; at += 4093) ASSERT_EQ(memory[at], 0) << at;
    word = physical;
    EXPECT_EQ(plat_ioctl(fd, IPU_FREE, &word), 0);
    plat_close(fd);
}

}  // namespace
