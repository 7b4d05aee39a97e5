// fifo: the player's named, bounded first-in first-out queues of pointers. One producer and one
// consumer thread per queue; closing a queue wakes every waiter.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// Frees an element left in a queue at close (element, its position in the queue).
using fifo_free_fn = void (*)(void* element, int index);

struct fifo {
    char name[256] = {};
    int32_t high_water = 0;
    int32_t size = 0;
    int32_t count = 0;
    int32_t read_index = 0;
    int32_t write_index = 0;
    int32_t lost = 0;
    int32_t closed = 0;
    std::mutex lock;
    // Waits run on the monotonic clock, so that setting the wall clock does not stretch them.
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::condition_variable closing;
    std::vector<void*> elements;  // owned by the queue until popped; null is a valid element
    fifo_free_fn free_element = nullptr;
};

// Sets up the queue for size elements; clears counters, name and the closed flag. 0. Owner thread.
int fifo_init(fifo* queue, int size, fifo_free_fn free_element);
// Names the queue for messages (at most 255 bytes). Owner thread.
void fifo_set_name(fifo* queue, const char* name);
// Waits while full, then queues the element: the new count, or -2 when the queue is or becomes
// closed (the element is then not stored). Producer thread.
int fifo_push(fifo* queue, void* element);
// Never waits: a full queue first frees its oldest element (counted as lost, "push_fifo: Freeing
// lost element %d (%s) !"). The new count, or -2 when closed (the element is not stored). Producer.
int fifo_push_overwrite(fifo* queue, void* element);
// Waits for an element: the count left, -2 when closed, -1 on an inconsistent count. Consumer.
int fifo_pop(fifo* queue, void** element);
// As fifo_pop, waiting at most microseconds (below one second): -1 on time-out. Consumer.
int fifo_pop_timeout(fifo* queue, void** element, long microseconds);
// Never waits: -1 when empty, -2 when closed, else the count left. Consumer.
int fifo_try_pop(fifo* queue, void** element);
// Calls look(element, context) on the queued elements from the newest back, under the queue's lock
// (so that a close cannot free one meanwhile), until it returns true: true when it did, false when
// it never did or the queue is closed. Consumer.
bool fifo_look_from_newest(fifo* queue, bool (*look)(const void* element, void* context), void* context);
// True once the queue is closed. Any thread.
bool fifo_is_closed(fifo* queue);
// Frees every queued element in queue order, empties and closes the queue and wakes all waiters.
// Owner thread.
void fifo_close(fifo* queue);
