// Replaces the allocator in test programs so that the real-time guard can
// count every heap operation made inside a marked section. Sanitizer builds
// keep their own allocator; the guard then counts nothing.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "Platform/RealTime/AllocationGuard.h"

#if !defined(ZEVRO_SANITIZED) && defined(__GLIBC__)

extern "C" {
// Glibc's own entry points; the replacements forward to them so counting does not call back into
// the replaced functions.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

// Each replacement reports one heap operation to the guard before forwarding, so a malloc, calloc
// or realloc inside a marked section counts whichever library makes it.
void* malloc(std::size_t size) {
    zevro::platform::allocation_guard::noteHeapOperation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    zevro::platform::allocation_guard::noteHeapOperation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    zevro::platform::allocation_guard::noteHeapOperation();
    return __libc_realloc(pointer, size);
}
// Freeing null does nothing, so only a non-null free is counted.
void free(void* pointer) {
    if (pointer != nullptr) zevro::platform::allocation_guard::noteHeapOperation();
    __libc_free(pointer);
}
// aligned_alloc, memalign and posix_memalign all go to the same glibc aligned allocator.
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    zevro::platform::allocation_guard::noteHeapOperation();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    zevro::platform::allocation_guard::noteHeapOperation();
    return __libc_memalign(alignment, size);
}
// The error is returned rather than set in errno, and *out is left untouched on failure.
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    zevro::platform::allocation_guard::noteHeapOperation();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace {
// A zero-byte request becomes one byte so operator new still gets a distinct non-null pointer;
// null becomes std::bad_alloc.
void* allocate(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    void* p = aligned_alloc(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
// Its constructor runs during this file's static initialization and tells the guard the hooks are
// in place.
struct MarkActive {
    MarkActive() { zevro::platform::allocation_guard::markHooksActive(); }
} markActive;
}  // namespace

// Every operator new and delete goes through the counted malloc, aligned_alloc and free above, so
// C++ allocations are counted too; the nothrow forms return null instead of throwing.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// Size and alignment arguments are dropped, since the block is released by pointer alone.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif
