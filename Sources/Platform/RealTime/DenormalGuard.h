#pragma once

namespace zevro::platform {

/// Sets flush-to-zero and denormals-are-zero on the calling thread for its
/// lifetime and restores the previous mode afterwards. Every audio entry point
/// opens one, so denormal samples never slow a filter down.
class DenormalGuard {
public:
    DenormalGuard() noexcept;
    ~DenormalGuard();
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

private:
    unsigned long long saved_;
};

/// Sets flush-to-zero and denormals-are-zero for the rest of the thread's life
/// (for threads that only ever run audio).
void enableFlushToZeroOnThisThread() noexcept;

/// True when the calling thread currently flushes denormals to zero.
bool flushToZeroEnabled() noexcept;

}  // namespace zevro::platform
