/*
 * Keeps the process-wide event log. Each message gets a local timestamp and a category tag, is
 * pushed into an in-memory deque trimmed to the ring capacity, and is then appended to the events
 * file on disk. The ring is guarded by the instance's mutex. File work goes through a separate
 * function-level mutex that every append shares, so rotation and writing happen as one step. The
 * logs folder is taken from the configuration override when one is set, and from the platform's
 * logs folder otherwise.
 */
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Model/ConfigDirectoryOverride.h"

namespace zevro {
namespace fs = std::filesystem;

DiagnosticsLog& DiagnosticsLog::shared() {
    // Never released: threads may still log while the process exits.
    static auto* instance = new DiagnosticsLog();
    return *instance;
}

std::string DiagnosticsLog::formatLine(std::chrono::system_clock::time_point when, DiagCategory category,
                                       std::string_view message) {
    const auto sinceEpoch = when.time_since_epoch();
    // floor, not a cast, keeps the remainder non-negative for instants before the epoch. For
    // 1.2345 s since the epoch, seconds is 1 and millis is 234, because duration_cast truncates
    // the sub-millisecond part.
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t time = seconds.count();
    std::tm local{};
    ::localtime_r(&time, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    std::string line = stamp;
    line += " [";
    line += platform::toString(category);
    line += "] ";
    line += message;
    return line;
}

void DiagnosticsLog::log(DiagCategory category, std::string_view message) {
    std::string line = formatLine(std::chrono::system_clock::now(), category, message);
    {
        std::lock_guard guard(lock_);
        // The ring receives the line before the newline is added, so ring entries and recent()
        // results carry no terminator.
        ring_.push_back(line);
        while (ring_.size() > ringCapacity) ring_.pop_front();
    }
    line += '\n';
    append(line, eventsURL());
}

std::vector<std::string> DiagnosticsLog::recent(std::size_t count) const {
    std::lock_guard guard(lock_);
    const std::size_t taken = std::min(count, ring_.size());
    // taken is capped at the ring size: a count of 0 gives an empty vector, and a count above the
    // size gives the whole ring. With 10 lines and count 3, the last 3 are returned, oldest first.
    return {ring_.end() - static_cast<std::ptrdiff_t>(taken), ring_.end()};
}

void DiagnosticsLog::clearForTest() {
    std::lock_guard guard(lock_);
    ring_.clear();
}

fs::path DiagnosticsLog::logsDirectory() {
    if (auto folder = ConfigDirectoryOverride::current()) return *folder;
    fs::path folder = platform::Paths::logs() / logsFolderName;
    std::error_code ignored;
    // A failure here is ignored; the later open then fails and the line is silently dropped.
    fs::create_directories(folder, ignored);
    return folder;
}

fs::path DiagnosticsLog::eventsURL() { return logsDirectory() / eventsFileName; }

bool DiagnosticsLog::rotateIfNeeded(const fs::path& file, std::int64_t limit) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Rotation starts at exactly the limit: a 4 MiB file is moved, and one byte less is kept.
    if (info.st_size < limit) return false;
    fs::path previous = file;
    previous += ".1";
    // rename() replaces the previous generation in one step.
    std::error_code ignored;
    fs::rename(file, previous, ignored);
    return true;
}

void DiagnosticsLog::append(std::string_view line, const fs::path& file) {
    static std::mutex fileLock;
    std::lock_guard guard(fileLock);
    rotateIfNeeded(file, fileSizeLimit);
    // A newly created file is readable and writable by its owner only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // write may accept fewer bytes than asked, so the loop advances past each partial write.
        // It retries on EINTR, and any other error drops the rest of the line.
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

}  // namespace zevro
