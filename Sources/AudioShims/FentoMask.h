/* Lock-free 64-bit words shared between control code and audio threads.
 * Every access to a shared mask, flag, epoch or counter goes through these
 * functions so that the memory order of each access is fixed in one place. */
#ifndef FENTO_MASK_H
#define FENTO_MASK_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct fento_mask_word fento_mask_word;
typedef fento_mask_word* fento_mask_handle;

/* A new word set to 0, or NULL when the allocation fails. */
fento_mask_handle fento_mask_create(void);
/* Releases the word; NULL is accepted and ignored. */
void fento_mask_destroy(fento_mask_handle word);
/* True when the 64-bit word is always accessed without a lock. */
bool fento_mask_is_lock_free(void);
/* Acquire load. */
uint64_t fento_mask_load(fento_mask_handle word);
/* Release store. */
void fento_mask_store(fento_mask_handle word, uint64_t value);
/* Acquire-release add, wrapping modulo 2^64; returns the value before. */
uint64_t fento_mask_fetch_add(fento_mask_handle word, uint64_t addend);
/* Takes one from the word unless it is 0; true when it did. */
bool fento_mask_try_decrement(fento_mask_handle word);

#ifdef __cplusplus
}
#endif

#endif
