// pes: the elementary-stream packets the demultiplexer hands to the decoders (`pes_element` on the
// player's "video" and "audio" queues), and the bookkeeping that gives each decoded picture the
// presentation time of the bytes the decoder consumed for it (the "pts" queue).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "player/fifo.h"

// One queued packet: owned by the queue until popped, then by the popper; freed with
// pes_element_free.
struct pes_element {
    int64_t pts = 0;  // 90 kHz units; 0 when the packet has none
    int32_t size = 0;
    std::unique_ptr<uint8_t[]> data;  // a private copy of the packet's bytes
};

// Pushes a new element holding a copy of the data (a blocking push): the push's result (-2 when the
// queue is closed; the element is then freed). Producer thread.
int pes_element_push(fifo* queue, const uint8_t* data, int size, int64_t pts);
// Frees an element and its data (the queues' free function; the index is unused). Any thread.
void pes_element_free(void* element, int index = 0);

// The presentation time of the newest element on a queue that has one (the demultiplexer's packets
// of frames split from one PES packet carry none after the first): 0 when none has, or the queue is
// closed. Consumer thread.
int64_t pes_newest_pts(fifo* queue);

// Pops one element (blocking), copies its data into the buffer when it fits and pushes the element,
// data still attached, onto the "pts" queue: its size; -1 when it does not fit (the element is
// dropped); -1 with "Error in ts_get_pesdata_fifo" when the queue is closed; 0 when the pop reports
// an inconsistent count. Video decoder thread.
int ts_get_pesdata_fifo(fifo* queue, uint8_t* buffer, int buffer_size, fifo* pts_queue);
// The same with a pop that waits at most the given microseconds: 0 on time-out. Video decoder.
int ts_get_pesdata_fifo_timeout(fifo* queue, uint8_t* buffer, int buffer_size, fifo* pts_queue,
                                long microseconds);

// Pops "pts" elements until their sizes cover the bytes consumed minus the carry: *time := the time
// of the first element popped (0 when none was); *carry := the bytes of the last element popped not
// yet consumed. The number popped, or -1 when the queue is closed. Video decoder thread.
int pts_for_consumed(fifo* pts_queue, int consumed, int64_t* time, int* carry);

// The PES assembly state of the player record (cleared at start, freed at stop; nothing assembles
// into it in this system).
struct pes_state {
    std::vector<uint8_t> header;
    std::vector<uint8_t> payload;
    int64_t pts = 0;
    int expected = 0;
};
void pes_state_init(pes_state* state);
void pes_state_free(pes_state* state);
