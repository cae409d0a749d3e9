#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Diagnostics/DiagCategory.h"

namespace zevro {

/// The application's event log: short time-stamped lines kept in a ring of
/// the latest 4,000 and appended to "events.log" in the logs folder, which is
/// rotated by size with one previous generation. Callable from any thread;
/// nothing it does ever fails visibly.
class DiagnosticsLog final {
public:
    static DiagnosticsLog& shared();

    static constexpr std::size_t ringCapacity = 4000;
    static constexpr std::int64_t fileSizeLimit = 4 * 1024 * 1024;
    static constexpr std::string_view eventsFileName = "events.log";
    static constexpr std::string_view logsFolderName = "FENTO Rovoruv";

    /// Records one line in the ring, then on disk before returning.
    void log(DiagCategory category, std::string_view message);
    /// The last `count` lines of the ring, oldest first.
    std::vector<std::string> recent(std::size_t count) const;
    /// Empties the ring; the files are left alone.
    void clearForTest();

    /// The configuration-folder override itself when set (nothing created in
    /// it); else "FENTO Rovoruv" in the logs folder, created when missing.
    static std::filesystem::path logsDirectory();
    static std::filesystem::path eventsURL();
    /// Moves `file` to "<file>.1" (replacing it) once its size reaches
    /// `limit`; true when it did. A missing or unreadable file is left alone.
    static bool rotateIfNeeded(const std::filesystem::path& file, std::int64_t limit);
    /// "yyyy-MM-dd HH:mm:ss.SSS [TAG] message", local time.
    static std::string formatLine(std::chrono::system_clock::time_point when, DiagCategory category,
                                  std::string_view message);

private:
    DiagnosticsLog() = default;
    /// Rotates and appends one terminated line under one lock, so lines of
    /// concurrent callers neither interleave nor go to a file being moved. The
    /// file is opened for appending and created only when missing: an existing
    /// file that cannot be opened is never replaced, and a concurrent
    /// creation cannot drop lines.
    static void append(std::string_view line, const std::filesystem::path& file);

    mutable std::mutex lock_;
    std::deque<std::string> ring_;
};

}  // namespace zevro
