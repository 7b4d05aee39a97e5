// rb: the byte ring buffer between the MPEG thread (its one writer) and the demultiplexer's read
// callback (its one reader). One byte always stays free; closing wakes both sides. The memory of what
// the reader has taken is given back to the system as it goes, so a ring takes memory for what it
// holds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

// The size of the transport-stream ring of the player.
inline constexpr int TS_RING_SIZE = 0xA00000;

// Bytes of a private anonymous mapping: the kernel gives each page at its first write, so that a
// large buffer costs memory only as far as it is used. Zero-filled; move-only.
class mapped_bytes {
  public:
    mapped_bytes() = default;
    explicit mapped_bytes(size_t size);
    mapped_bytes(mapped_bytes&& other) noexcept;
    mapped_bytes& operator=(mapped_bytes&& other) noexcept;
    mapped_bytes(const mapped_bytes&) = delete;
    mapped_bytes& operator=(const mapped_bytes&) = delete;
    ~mapped_bytes();
    uint8_t* data() const { return data_; }  // null when the mapping failed

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

struct rb {
    mapped_bytes storage;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    uint8_t* tail = nullptr;  // read position
    uint8_t* head = nullptr;  // write position
    int size = 0;
    std::atomic<int> closed{0};
    std::mutex lock;
    std::condition_variable space;  // signalled when bytes are read
    std::condition_variable data;   // signalled when bytes are written
};

// The player's transport-stream ring, made by the MPEG thread at its start.
extern rb ts_ring_buffer;

// Allocates size bytes (which take memory only as they are written), head = tail = start; prints
// where they lie. 0, or -1 for a size below 2 or a failed allocation. Owner thread, before either
// side runs.
int rb_init(rb* ring, int size);
// Empties the ring (its memory given back) and opens it again. Player start, while neither side runs.
void rb_reset(rb* ring);
// Copies all n bytes in, waiting for space: n, or -1 when the ring is or becomes closed. Writer.
int rb_write(rb* ring, const uint8_t* bytes, int n);
// Copies all n bytes in only when they fit now: n, 0 when they do not fit (nothing written), -1 when
// closed. Writer (the live stream: a stalled reader costs data, not the writer's thread).
int rb_write_nowait(rb* ring, const uint8_t* bytes, int n);
// Copies exactly n bytes out, waiting for data: n, or -1 when the ring is or becomes closed. Reader.
int rb_read(rb* ring, uint8_t* buffer, int n);
// Waits until at least at_least bytes are held, then copies out what is there up to at_most: the
// bytes copied, or -1 when the ring is or becomes closed. Reader (a live stream: it takes what has
// come rather than wait for a full buffer).
int rb_read_some(rb* ring, uint8_t* buffer, int at_least, int at_most);
// Free bytes (size - 1 - used) and held bytes. Any thread.
int rb_space(rb* ring);
int rb_used(rb* ring);
// Closes the ring and wakes both sides. Any thread.
void rb_close(rb* ring);
