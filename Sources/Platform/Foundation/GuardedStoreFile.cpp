/*
 * Guards a store's single file. read records whether the last read failed with an I/O error or
 * gave unusable content. write consults that record, refusing to overwrite an unreadable file and
 * first moving undecodable content aside under a timestamped name.
 */
#include "Platform/Foundation/GuardedStoreFile.h"

#include <chrono>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Foundation/ISO8601Date.h"
#include "Platform/Foundation/SystemLog.h"

namespace zevro::platform {

GuardedStoreFile::GuardedStoreFile(std::filesystem::path file, std::string logTag)
    : file_(std::move(file)), logTag_(std::move(logTag)) {}

std::optional<std::string> GuardedStoreFile::read() {
    removeStaleTemporaries(file_);  // left by saves that were killed
    // Both records are cleared so only the outcome of this read governs the next write.
    undecodableReason_.reset();
    readFailure_.reset();
    FileReadResult result = readRegularFile(file_, kMaximumBytes);
    switch (result.status) {
        case FileReadStatus::ok: return std::move(result.contents);
        case FileReadStatus::missing: return std::nullopt;
        case FileReadStatus::notRegularFile:
        // A non-regular or oversized file is treated like undecodable content, so the next write
        // moves it aside instead of replacing it.
        case FileReadStatus::tooLarge: markUndecodable(result.problem); return std::nullopt;
        case FileReadStatus::ioError: readFailure_ = result.problem; return std::nullopt;
    }
    return std::nullopt;
}

void GuardedStoreFile::markUndecodable(std::string_view reason) { undecodableReason_ = std::string(reason); }

void GuardedStoreFile::write(std::string_view contents) {
    if (readFailure_) {
        // An I/O error says nothing about the content: keep it where it is.
        throw AtomicWriteError(file_.string() + " was not written over because it could not be read: " + *readFailure_);
    }
    if (undecodableReason_) {
        std::error_code error;
        // symlink_status makes a dangling link count as present; only a confirmed absence skips
        // the move, while an error examining the path still leads to it.
        if (std::filesystem::symlink_status(file_, error).type() != std::filesystem::file_type::not_found) {
            const std::filesystem::path aside =
                moveAsideWithSuffix(file_, ".unreadable-" + iso8601BasicString(std::chrono::system_clock::now()));
            systemLog(logTag_ + " " + file_.filename().string() + " could not be read (" + *undecodableReason_ +
                      "); kept as " + aside.filename().string());
        }
        // Reached only when the move succeeded or nothing was there; if moveAsideWithSuffix
        // throws, the reason stays set and the next write tries again.
        undecodableReason_.reset();
    }
    writeFileAtomically(file_, contents);
}

}  // namespace zevro::platform
