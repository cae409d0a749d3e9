#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zevro::platform {

/// The file of a store that reads it once and writes it whole. It remembers
/// how the read went, so that nothing a user made is lost to a file the
/// store could not use: content that could not be decoded is moved aside as
/// "<file name>.unreadable-<UTC stamp>" (never overwriting) before the first
/// write after it, and a file that could not be read at all is never written
/// over. Not thread-safe; one store owns it.
class GuardedStoreFile {
public:
    /// Larger files are not read; they count as undecodable.
    static constexpr std::size_t kMaximumBytes = 16 * 1024 * 1024;

    /// `logTag` begins the log lines, for example "[HotKeyStore]".
    GuardedStoreFile(std::filesystem::path file, std::string logTag);

    const std::filesystem::path& path() const { return file_; }

    /// The file's bytes; none when it is missing or cannot be read. Removes
    /// the temporaries interrupted writes left beside it first.
    std::optional<std::string> read();
    /// The owner could not decode what `read` gave; `reason` goes to the log.
    void markUndecodable(std::string_view reason);

    /// Replaces the file atomically and durably, first moving undecodable
    /// content aside (one log line). Throws AtomicWriteError when the content
    /// cannot be moved aside, when the file could not be read earlier, or when
    /// writing fails; nothing is written then.
    void write(std::string_view contents);

private:
    std::filesystem::path file_;
    std::string logTag_;
    std::optional<std::string> undecodableReason_;
    std::optional<std::string> readFailure_;
};

}  // namespace zevro::platform
