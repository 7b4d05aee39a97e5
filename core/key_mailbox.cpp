// key_mailbox: the key pad's one-slot mailbox.
#include "core/key_mailbox.h"

#include "core/gui_lock.h"
#include "core/key_codes.h"

std::atomic<int> key_mailbox{-1};

namespace {
std::atomic<uint64_t> g_deliveries{0};
}  // namespace

uint64_t key_mailbox_deliveries() {
    return g_deliveries.load();
}

int key_mailbox_deliver_to(std::atomic<int>& mailbox, pthread_mutex_t* lock, pthread_cond_t* cond, int code) {
    // The decision reads the mailbox without the lock; only the power-button release overwrites.
    if (mailbox.load() != -1 && code != GUI_KEY_POWER_RELEASED) return 0;
    if (lock) pthread_mutex_lock(lock);
    mailbox.store(code);
    g_deliveries.fetch_add(1);
    if (cond) pthread_cond_signal(cond);
    if (lock) pthread_mutex_unlock(lock);
    return 1;
}

int key_mailbox_deliver(int code) {
    return key_mailbox_deliver_to(key_mailbox, &gui_mutex, &gui_cond, code);
}
