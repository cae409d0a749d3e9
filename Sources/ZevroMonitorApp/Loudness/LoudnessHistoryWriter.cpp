// The file side of LoudnessHistory: appending a batch of samples as JSON Lines.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistory.h"

namespace zevro {

namespace {

std::string errnoText(int error) {
    return std::generic_category().message(error);
}

/// Writes all of `bytes`, resuming after short writes and interruptions.
bool writeAll(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (result < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(result);
    }
    return true;
}

std::string encodeLines(const std::vector<LoudnessSample>& batch) {
    std::string buffer;
    for (const LoudnessSample& sample : batch) {
        // JSON has no infinity: such a sample stays in memory only.
        if (!sample.isFinite()) continue;
        buffer += nlohmann::json(sample).dump();
        buffer += '\n';
    }
    return buffer;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void LoudnessHistory::writePending(const std::vector<LoudnessSample>& batch,
                                   const std::optional<std::filesystem::path>& file) {
    if (!file || batch.empty()) return;
    const std::filesystem::path folder = file->parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        platform::systemLog("LoudnessHistory: cannot create dir " + folder.string() + ": " + error.message());
        return;
    }
    if (!std::filesystem::exists(*file, error)) {
        try {
            platform::writeNewFileDurably(*file, "");
        } catch (const platform::AtomicWriteError&) {
            // The open below reports it.
        }
    }
    // Appending mode: every write lands at the end, even if another writer grew the file.
    FileDescriptor fd(::open(file->c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (fd.get() < 0) {
        platform::systemLog("LoudnessHistory: open for append failed " + file->string());
        return;
    }
    const off_t end = ::lseek(fd.get(), 0, SEEK_END);
    if (end < 0) {
        platform::systemLog("LoudnessHistory: seekToEnd failed: " + errnoText(errno));
        return;
    }
    std::string buffer = encodeLines(batch);
    if (buffer.empty()) return;
    // A crash in the middle of a line left no line feed: end that line first,
    // so the damage stays within it.
    char last = '\n';
    if (end > 0 && ::pread(fd.get(), &last, 1, end - 1) == 1 && last != '\n') buffer.insert(buffer.begin(), '\n');
    if (!writeAll(fd.get(), buffer)) platform::systemLog("LoudnessHistory: write failed: " + errnoText(errno));
}

}  // namespace zevro
