// key_mailbox: the one-slot mailbox through which the key pad thread hands key codes to the GUI
// thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// The next key for the GUI thread, -1 when empty. Read and emptied by the GUI thread only.
extern std::atomic<int> key_mailbox;
// Delivers a key code as the key pad does: only into an empty mailbox, except the power-button
// release, which overwrites. 1 when delivered, 0 when the key was dropped. Key pad thread.
int key_mailbox_deliver(int code);
// The same rule for a given mailbox, lock and condition (a null lock or condition is skipped).
// Key pad thread.
int key_mailbox_deliver_to(std::atomic<int>& mailbox, pthread_mutex_t* lock, pthread_cond_t* cond, int code);
// Keys delivered into a mailbox since the program started: with it a sender tells a key that was
// taken from one that never arrived. Any thread.
uint64_t key_mailbox_deliveries();
