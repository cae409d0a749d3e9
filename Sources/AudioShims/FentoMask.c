/*
 * Keeps one 64-bit atomic in a heap block behind an opaque handle, so threads in C and C++ can
 * share it. Every load is acquire, every store is release, and every read-modify-write is
 * acquire-release.
 */
#include "AudioShims/FentoMask.h"

#include <stdatomic.h>
#include <stdlib.h>

struct fento_mask_word {
    _Atomic uint64_t value;
};

fento_mask_handle fento_mask_create(void) {
    fento_mask_handle word = malloc(sizeof(struct fento_mask_word));
    if (word == NULL) {
        return NULL;
    }
    /* No other thread can know the handle yet. */
    atomic_init(&word->value, 0);
    return word;
}

void fento_mask_destroy(fento_mask_handle word) {
    free(word);
}

bool fento_mask_is_lock_free(void) {
    /* atomic_is_lock_free needs an object to ask about, so a static one is used. The macro check
       adds the requirement that long long atomics are lock-free for every object. */
    static struct fento_mask_word probe;
    return atomic_is_lock_free(&probe.value) && ATOMIC_LLONG_LOCK_FREE == 2;
}

uint64_t fento_mask_load(fento_mask_handle word) {
    return atomic_load_explicit(&word->value, memory_order_acquire);
}

void fento_mask_store(fento_mask_handle word, uint64_t value) {
    atomic_store_explicit(&word->value, value, memory_order_release);
}

uint64_t fento_mask_fetch_add(fento_mask_handle word, uint64_t addend) {
    return atomic_fetch_add_explicit(&word->value, addend, memory_order_acq_rel);
}

bool fento_mask_try_decrement(fento_mask_handle word) {
    uint64_t current = atomic_load_explicit(&word->value, memory_order_acquire);
    while (current != 0) {
        /* A failed or spurious weak exchange reloads current, so the loop retries until it takes
           one or sees 0. From 1 it stores 0 and answers true; from 0 it answers false, so the word
           never wraps. */
        if (atomic_compare_exchange_weak_explicit(&word->value, &current, current - 1,
                                                  memory_order_acq_rel, memory_order_acquire)) {
            return true;
        }
    }
    return false;
}
