#pragma once

#include <memory>

namespace zevro::platform {

class PersistentDomain;

/// Writes changed preference domains on their own: shortly after a change
/// (changes within the delay share one write) on a background queue, and at
/// once when the process exits or is stopped by SIGTERM, SIGINT or SIGHUP. At most
/// the last delay's changes can be lost to a crash.
class DefaultsAutosave {
public:
    /// How long a change waits for others to join its write, in seconds.
    static constexpr double kDelay = 0.2;

    /// Writes `domain` once the delay has passed.
    static void schedule(std::shared_ptr<PersistentDomain> domain);
    /// Writes every waiting domain now and waits for a write in progress;
    /// false when a write failed.
    static bool flush();
};

}  // namespace zevro::platform
