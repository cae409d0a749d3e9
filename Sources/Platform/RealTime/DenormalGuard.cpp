/*
 * Sets flush-to-zero bits in the calling thread's floating-point control register: MXCSR through
 * SSE intrinsics on x86, FPCR through inline assembly on AArch64. The guard saves the whole
 * register when it is built and writes that value back when it is destroyed, so nested guards on
 * one thread must end in reverse order.
 */
#include "Platform/RealTime/DenormalGuard.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace zevro::platform {
namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushBits = 0x8040;  // FTZ (bit 15) | DAZ (bit 6)
unsigned long long readMode() noexcept { return _mm_getcsr(); }
void writeMode(unsigned long long mode) noexcept { _mm_setcsr(static_cast<unsigned>(mode)); }
#elif defined(__aarch64__)
constexpr unsigned long long kFlushBits = 1ull << 24;  // FPCR.FZ
unsigned long long readMode() noexcept {
    unsigned long long value;
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}
void writeMode(unsigned long long mode) noexcept { asm volatile("msr fpcr, %0" : : "r"(mode)); }
#else
// On other targets the mask is zero, so nothing changes and flushToZeroEnabled answers false.
constexpr unsigned long long kFlushBits = 0;
unsigned long long readMode() noexcept { return 0; }
void writeMode(unsigned long long) noexcept {}
#endif

}  // namespace

DenormalGuard::DenormalGuard() noexcept : saved_(readMode()) { writeMode(saved_ | kFlushBits); }

DenormalGuard::~DenormalGuard() { writeMode(saved_); }

void enableFlushToZeroOnThisThread() noexcept { writeMode(readMode() | kFlushBits); }

bool flushToZeroEnabled() noexcept { return kFlushBits != 0 && (readMode() & kFlushBits) == kFlushBits; }

}  // namespace zevro::platform
