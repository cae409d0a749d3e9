#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "AudioShims/FentoMask.h"

namespace zevro {

/// Owning C++ handle over one shared mask word. Construction stops the
/// process when the word cannot be created or is not lock-free: no owner may
/// run without its words.
class MaskWord {
public:
    explicit MaskWord(std::uint64_t initial = 0) : word_(fento_mask_create()) {
        if (word_ == nullptr || !fento_mask_is_lock_free()) {
            std::fputs("fatal: shared mask word unavailable\n", stderr);
            std::abort();
        }
        if (initial != 0) {
            fento_mask_store(word_, initial);
        }
    }
    ~MaskWord() { fento_mask_destroy(word_); }
    MaskWord(const MaskWord&) = delete;
    MaskWord& operator=(const MaskWord&) = delete;

    std::uint64_t load() const noexcept { return fento_mask_load(word_); }
    void store(std::uint64_t value) noexcept { fento_mask_store(word_, value); }
    std::uint64_t fetchAdd(std::uint64_t addend) noexcept { return fento_mask_fetch_add(word_, addend); }
    bool tryDecrement() noexcept { return fento_mask_try_decrement(word_); }
    fento_mask_handle handle() const noexcept { return word_; }

private:
    fento_mask_handle word_;
};

}  // namespace zevro
