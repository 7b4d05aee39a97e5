// The transport-stream ring buffer.
#include "player/rb.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

rb ts_ring_buffer;

namespace {

// Gives back to the system the pages that the reader has now read to the end, as it takes n bytes
// from tail (the lock held, before the tail moves past them): each page from the one the read starts
// in up to the one it ends in. The bytes of the first page before the read were read before it, so
// a page is given back whatever the sizes of the reads that took it; only when the writer has come
// round to that page (the bytes just below the tail) does it stay. The writer's next round there
// finds fresh zero pages. Reader.
void release_taken(rb* r, const uint8_t* tail, int n) {
    static const long page = sysconf(_SC_PAGESIZE);
    const long from = tail - r->start;
    const long to = from + n;
    const long head = r->head - r->start;
    // The bytes taken in the ring's order, in at most two pieces: [from, to) and its part past the end.
    const long pieces[2][2] = {{from, std::min<long>(to, r->size)}, {0, to - r->size}};
    for (const auto& piece : pieces) {
        long first = piece[0] / page * page;
        if (first < piece[0] && head >= first && head < piece[0]) first += page;
        const long last = piece[1] / page * page;
        if (last > first) madvise(r->start + first, static_cast<size_t>(last - first), MADV_DONTNEED);
    }
}

int used_locked(const rb* r) {
    long used = r->head - r->tail;
    return static_cast<int>(used >= 0 ? used : used + r->size);
}

// Copies n bytes in at the head (in two pieces across the end) and advances it, under the lock: the
// reader gives pages back under it, one of which may be the page the writer has come round to. Writer.
void copy_in(rb* r, const uint8_t* bytes, int n) {
    std::lock_guard guard(r->lock);
    uint8_t* head = r->head;
    const int first = std::min<long>(n, r->end - head);
    memcpy(head, bytes, static_cast<size_t>(first));
    memcpy(r->start, bytes + first, static_cast<size_t>(n - first));
    r->head = r->start + (head - r->start + n) % r->size;
    r->data.notify_one();
}

}  // namespace

mapped_bytes::mapped_bytes(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
}

mapped_bytes::mapped_bytes(mapped_bytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

mapped_bytes& mapped_bytes::operator=(mapped_bytes&& other) noexcept {
    if (this != &other) {
        if (data_) munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

mapped_bytes::~mapped_bytes() {
    if (data_) munmap(data_, size_);
}

int rb_init(rb* r, int size) {
    if (size < 2) return -1;
    r->storage = mapped_bytes(static_cast<size_t>(size));
    if (!r->storage.data()) return -1;
    r->start = r->storage.data();
    r->end = r->start + size;
    r->head = r->tail = r->start;
    r->size = size;
    r->closed = 0;
    printf("rb_init: head %p tail %p buffer %p end %p size %d\n", static_cast<void*>(r->head),
           static_cast<void*>(r->tail), static_cast<void*>(r->start), static_cast<void*>(r->end), size);
    return 0;
}

void rb_reset(rb* r) {
    std::lock_guard guard(r->lock);
    if (r->start) madvise(r->start, static_cast<size_t>(r->size), MADV_DONTNEED);  // what it held is gone
    r->head = r->tail = r->start;
    r->closed = 0;
}

int rb_space(rb* r) {
    std::lock_guard guard(r->lock);
    return r->size - 1 - used_locked(r);
}

int rb_used(rb* r) {
    std::lock_guard guard(r->lock);
    return used_locked(r);
}

int rb_write(rb* r, const uint8_t* bytes, int n) {
    if (r->closed) return -1;
    if (n < 1) return n;
    int done = 0;
    while (done < n) {
        const int space = rb_space(r);
        if (space == 0) {
            puts("RB full");
            std::unique_lock guard(r->lock);
            if (!r->closed && r->size - 1 - used_locked(r) == 0) r->space.wait(guard);
            if (r->closed) return -1;
            continue;
        }
        const int chunk = std::min(space, n - done);
        copy_in(r, bytes + done, chunk);
        done += chunk;
    }
    return n;
}

int rb_write_nowait(rb* r, const uint8_t* bytes, int n) {
    if (r->closed) return -1;
    if (n < 1) return n;
    if (rb_space(r) < n) return 0;
    copy_in(r, bytes, n);
    return n;
}

int rb_read(rb* r, uint8_t* buffer, int n) {
    if (r->closed) return -1;
    if (n < 1) return n;
    int done = 0;
    while (done < n) {
        uint8_t* tail;
        int used;
        {
            std::unique_lock guard(r->lock);
            used = used_locked(r);
            if (used == 0) {
                if (!r->closed) r->data.wait(guard);
                if (r->closed) return -1;
                continue;
            }
            tail = r->tail;
        }
        const int chunk = std::min(used, n - done);
        const int first = std::min<long>(chunk, r->end - tail);
        memcpy(buffer + done, tail, static_cast<size_t>(first));
        memcpy(buffer + done + first, r->start, static_cast<size_t>(chunk - first));
        done += chunk;
        std::lock_guard guard(r->lock);
        release_taken(r, tail, chunk);
        r->tail = r->start + (tail - r->start + chunk) % r->size;
        r->space.notify_one();
    }
    return n;
}

int rb_read_some(rb* r, uint8_t* buffer, int at_least, int at_most) {
    if (at_most < 1) return at_most;
    int used;
    {
        std::unique_lock guard(r->lock);
        r->data.wait(guard, [&] { return r->closed || used_locked(r) >= std::max(at_least, 1); });
        if (r->closed) return -1;
        used = used_locked(r);
    }
    return rb_read(r, buffer, std::min(used, at_most));  // one reader: the bytes stay there
}

void rb_close(rb* r) {
    std::lock_guard guard(r->lock);
    r->closed = 1;
    r->space.notify_all();
    r->data.notify_all();
}
