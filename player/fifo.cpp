// Bounded pointer queues of the player.
#include "player/fifo.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// Takes the element at the read index (the lock held, count above 0). The count left.
int take_element(fifo* q, void** element) {
    *element = q->elements[static_cast<size_t>(q->read_index)];
    q->read_index = (q->read_index + 1) % q->size;
    --q->count;
    q->not_full.notify_one();
    return q->count;
}

// Stores an element at the write index (the lock held, room for it). The new count.
int store_element(fifo* q, void* element) {
    q->elements[static_cast<size_t>(q->write_index)] = element;
    q->write_index = (q->write_index + 1) % q->size;
    ++q->count;
    if (q->read_index >= q->size) q->read_index = 0;
    if (q->read_index < 0) fputs("ERROR PUSH!\n", stderr);
    if (q->count > q->high_water) q->high_water = q->count;
    q->not_empty.notify_one();
    return q->count;
}

// Checks the read index before a pop (the lock held).
void check_read_index(const fifo* q) {
    if (q->read_index < 0 || q->read_index >= q->size)
        fprintf(stderr, "ERROR POP %d (%d) on %s!\n", q->read_index, q->size, q->name);
}

// The common end of the waiting pops: closed, an inconsistent count, or the element.
int finish_pop(fifo* q, void** element) {
    if (q->closed) return -2;
    if (q->count < 1) {
        fprintf(stderr, "ERROR in count %d\n", q->count);
        return -1;
    }
    return take_element(q, element);
}

}  // namespace

int fifo_init(fifo* q, int size, fifo_free_fn free_element) {
    std::lock_guard guard(q->lock);
    q->elements.assign(static_cast<size_t>(size > 0 ? size : 0), nullptr);
    q->size = size;
    q->count = q->read_index = q->write_index = 0;
    q->high_water = q->lost = q->closed = 0;
    q->name[0] = '\0';
    q->free_element = free_element;
    return 0;
}

void fifo_set_name(fifo* q, const char* name) {
    std::lock_guard guard(q->lock);
    snprintf(q->name, sizeof q->name, "%s", name);
}

int fifo_push(fifo* q, void* element) {
    std::unique_lock guard(q->lock);
    if (q->closed) return -2;
    while (q->count == q->size) {
        q->not_full.wait(guard);
        if (q->closed) return -2;
    }
    return store_element(q, element);
}

int fifo_push_overwrite(fifo* q, void* element) {
    std::lock_guard guard(q->lock);
    if (q->closed) return -2;
    if (q->count == q->size) {
        void* lost = nullptr;
        const int at = q->read_index;
        take_element(q, &lost);
        ++q->lost;
        printf("push_fifo: Freeing lost element %d (%s) !\n", at, q->name);
        if (q->free_element) q->free_element(lost, at);
    }
    return store_element(q, element);
}

int fifo_pop(fifo* q, void** element) {
    std::unique_lock guard(q->lock);
    if (q->closed) return -2;
    check_read_index(q);
    while (q->count == 0) {
        q->not_empty.wait_for(guard, seconds(5));  // a time-out simply waits again
        if (q->closed) return -2;
    }
    return finish_pop(q, element);
}

int fifo_pop_timeout(fifo* q, void** element, long us) {
    std::unique_lock guard(q->lock);
    if (q->closed) return -2;
    check_read_index(q);
    if (q->count == 0) {
        const auto deadline = std::chrono::steady_clock::now() + microseconds(us);
        if (!q->not_empty.wait_until(guard, deadline, [q] { return q->count > 0 || q->closed; })) return -1;
        if (q->closed) {
            printf("Fifo %s closed\n", q->name);
            return -2;
        }
    }
    return finish_pop(q, element);
}

int fifo_try_pop(fifo* q, void** element) {
    std::lock_guard guard(q->lock);
    if (q->closed) return -2;
    check_read_index(q);
    if (q->count == 0) return -1;
    return finish_pop(q, element);
}

bool fifo_look_from_newest(fifo* q, bool (*look)(const void* element, void* context), void* context) {
    std::lock_guard guard(q->lock);
    if (q->closed) return false;
    for (int back = 1; back <= q->count; ++back)
        if (look(q->elements[static_cast<size_t>((q->write_index + q->size - back) % q->size)], context))
            return true;
    return false;
}

bool fifo_is_closed(fifo* q) {
    std::lock_guard guard(q->lock);
    return q->closed != 0;
}

void fifo_close(fifo* q) {
    std::lock_guard guard(q->lock);
    for (int i = 0; i < q->count; ++i) {
        const int at = (q->read_index + i) % q->size;
        if (q->free_element) q->free_element(q->elements[static_cast<size_t>(at)], at);
    }
    q->count = q->read_index = q->write_index = 0;
    q->closed = 1;
    q->elements.clear();
    q->elements.shrink_to_fit();
    q->not_empty.notify_all();
    q->not_full.notify_all();
    q->closing.notify_all();
}
