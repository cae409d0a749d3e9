#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace zevro::platform {

enum class FileReadStatus { ok, missing, notRegularFile, tooLarge, ioError };

/// The bytes of a file, or why there are none.
struct FileReadResult {
    FileReadStatus status = FileReadStatus::ok;
    std::string contents;
    /// The system's error number for `missing` and `ioError`, else 0.
    int errorCode = 0;
    /// What went wrong, naming the file; empty when `ok`.
    std::string problem;

    bool ok() const { return status == FileReadStatus::ok; }
};

/// Reads a whole regular file of at most `maxBytes`. The file is opened
/// without blocking and checked before reading, so a FIFO, device or folder
/// under that name is reported instead of hanging or exhausting the caller.
FileReadResult readRegularFile(const std::filesystem::path& file,
                               std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

/// The same, throwing std::system_error instead: the system's error, EINVAL
/// for something other than a regular file, EFBIG for one over the limit.
std::string readRegularFileOrThrow(const std::filesystem::path& file,
                                   std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

/// Renames `from` to `to` unless something already exists at `to`, in one
/// step (RENAME_NOREPLACE; link and unlink where the file system lacks it),
/// then flushes the folder of `to`. Throws std::system_error (EEXIST when
/// `to` is taken); `from` and whatever is at `to` are then untouched.
void renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// Renames `from` over `to` in one step and flushes the folder of `to`.
/// Throws std::system_error.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

/// Flushes a file, or a folder's entries, to disk: 0 when done, else the
/// system's error (opening or flushing).
[[nodiscard]] int syncToDisk(const std::filesystem::path& path);

/// The same, throwing std::system_error naming the path.
void syncToDiskOrThrow(const std::filesystem::path& path);

}  // namespace zevro::platform
