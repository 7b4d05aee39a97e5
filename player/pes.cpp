// Elementary-stream packets on the player's queues and their presentation times.
#include "player/pes.h"

#include <cstdio>
#include <cstring>

namespace {

// Keeps the time and size of an element whose data the decoder has copied, on the "pts" queue.
// The data is not needed there; a full queue (a decoder that consumes nothing) loses its oldest
// entry rather than block the one thread that also empties it.
void keep_time(fifo* pts_queue, pes_element* element) {
    element->data.reset();
    if (fifo_push_overwrite(pts_queue, element) < 0) pes_element_free(element);
}

// The common end of both gets: the element popped (or the pop's failure) into the buffer.
int take_element(int popped, void* raw, uint8_t* buffer, int buffer_size, fifo* pts_queue) {
    if (popped == -2) {
        puts("Error in ts_get_pesdata_fifo");
        return -1;
    }
    if (popped < 0) return 0;
    auto* element = static_cast<pes_element*>(raw);
    const int size = element->size;
    if (size > buffer_size) {
        printf("Warning: element of %d bytes dropped (buffer %d)\n", size, buffer_size);
        pes_element_free(element);
        return -1;
    }
    if (size > 0) memcpy(buffer, element->data.get(), static_cast<size_t>(size));
    keep_time(pts_queue, element);
    return size;
}

}  // namespace

int pes_element_push(fifo* queue, const uint8_t* data, int size, int64_t pts) {
    auto* element = new pes_element;
    element->pts = pts;
    element->size = size > 0 ? size : 0;
    element->data = std::make_unique<uint8_t[]>(static_cast<size_t>(element->size));
    if (element->size) memcpy(element->data.get(), data, static_cast<size_t>(element->size));
    const int result = fifo_push(queue, element);
    if (result < 0) pes_element_free(element);
    return result;
}

void pes_element_free(void* element, int) {
    delete static_cast<pes_element*>(element);
}

int64_t pes_newest_pts(fifo* queue) {
    int64_t pts = 0;
    fifo_look_from_newest(
        queue,
        [](const void* element, void* out) {
            *static_cast<int64_t*>(out) = static_cast<const pes_element*>(element)->pts;
            return *static_cast<int64_t*>(out) != 0;
        },
        &pts);
    return pts;
}

int ts_get_pesdata_fifo(fifo* queue, uint8_t* buffer, int buffer_size, fifo* pts_queue) {
    void* raw = nullptr;
    const int popped = fifo_pop(queue, &raw);
    return take_element(popped, raw, buffer, buffer_size, pts_queue);
}

int ts_get_pesdata_fifo_timeout(fifo* queue, uint8_t* buffer, int buffer_size, fifo* pts_queue,
                                long microseconds) {
    void* raw = nullptr;
    const int popped = fifo_pop_timeout(queue, &raw, microseconds);
    if (popped == -1) return 0;  // time-out
    return take_element(popped, raw, buffer, buffer_size, pts_queue);
}

int pts_for_consumed(fifo* pts_queue, int consumed, int64_t* time, int* carry) {
    *time = 0;
    const int need = consumed - *carry;
    if (need <= 0) {
        *carry = -need;
        return 0;
    }
    int popped = 0, covered = 0;
    while (covered < need) {
        void* raw = nullptr;
        const int result = fifo_try_pop(pts_queue, &raw);
        if (result == -2) return -1;
        if (result < 0) break;  // every element written is counted
        auto* element = static_cast<pes_element*>(raw);
        if (popped++ == 0) *time = element->pts;
        covered += element->size;
        pes_element_free(element);
    }
    *carry = covered > need ? covered - need : 0;
    return popped;
}

void pes_state_init(pes_state* state) {
    *state = pes_state{};
}

void pes_state_free(pes_state* state) {
    *state = pes_state{};
}
