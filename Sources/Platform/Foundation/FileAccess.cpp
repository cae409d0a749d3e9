/*
 * Wraps POSIX calls for reading whole regular files under a size cap and for renaming and flushing
 * files durably. Reads report failures as a FileReadResult, and the throwing variants turn them
 * into std::system_error. Both rename helpers flush the destination's folder after the rename so
 * the new entry reaches disk.
 */
#include "Platform/Foundation/FileAccess.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

FileReadResult failure(FileReadStatus status, int code, std::string problem) {
    FileReadResult result;
    result.status = status;
    result.errorCode = code;
    result.problem = std::move(problem);
    return result;
}

// ENOENT becomes missing so callers can treat an absent file as empty state; every other error
// number becomes an I/O error.
FileReadResult systemFailure(const fs::path& file, const char* what, int code) {
    return failure(code == ENOENT ? FileReadStatus::missing : FileReadStatus::ioError, code,
                   std::string(what) + " " + file.string() + ": " + std::strerror(code));
}

[[noreturn]] void throwSystemError(int code, const std::string& what) {
    throw std::system_error(code, std::generic_category(), what);
}

}  // namespace

FileReadResult readRegularFile(const fs::path& file, std::size_t maxBytes) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the type check below then
    // rejects it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return systemFailure(file, "cannot open", errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info {};
    // Examining the open descriptor rather than the path means the file that was checked is the
    // one that is read.
    if (::fstat(fd, &info) != 0) return systemFailure(file, "cannot examine", errno);
    if (!S_ISREG(info.st_mode)) return failure(FileReadStatus::notRegularFile, 0, file.string() + " is not a regular file");
    auto tooLarge = [&] {
        return failure(FileReadStatus::tooLarge, 0, file.string() + " is larger than " + std::to_string(maxBytes) + " bytes");
    };
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) return tooLarge();

    FileReadResult result;
    result.contents.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    // Reads until end of file, retrying on EINTR. The room check subtracts the bytes read so far
    // from maxBytes, which cannot underflow because contents never exceeds maxBytes, and so avoids
    // overflowing a sum.
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemFailure(file, "cannot read", errno);
        }
        // The file may have grown since fstat.
        if (static_cast<std::size_t>(n) > maxBytes - result.contents.size()) return tooLarge();
        result.contents.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

std::string readRegularFileOrThrow(const fs::path& file, std::size_t maxBytes) {
    FileReadResult read = readRegularFile(file, maxBytes);
    switch (read.status) {
        case FileReadStatus::ok: return std::move(read.contents);
        // throwSystemError never returns, so these cases do not fall through; missing and ioError
        // leave the switch to throw the saved system error.
        case FileReadStatus::notRegularFile: throwSystemError(EINVAL, read.problem);
        case FileReadStatus::tooLarge: throwSystemError(EFBIG, read.problem);
        case FileReadStatus::missing:
        case FileReadStatus::ioError: break;
    }
    throwSystemError(read.errorCode, read.problem);
}

void renameWithoutReplacing(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        const int code = errno;
        // EINVAL or ENOSYS means the flag or the call is unsupported; any other error, EEXIST
        // included, is reported as it is.
        if (code != EINVAL && code != ENOSYS) throwSystemError(code, "cannot rename " + from.string() + " to " + to.string());
        // No RENAME_NOREPLACE here: link() refuses an existing target just the same.
        if (::link(from.c_str(), to.c_str()) != 0) {
            throwSystemError(errno, "cannot link " + from.string() + " to " + to.string());
        }
        // After a successful link the file has two names; if the old one cannot be removed, the
        // new link is dropped again so the state before the call is restored.
        if (::unlink(from.c_str()) != 0) {
            const int unlinkCode = errno;
            ::unlink(to.c_str());
            throwSystemError(unlinkCode, "cannot remove " + from.string());
        }
    }
    // Best effort: the rename itself already happened.
    (void)syncToDisk(to.has_parent_path() ? to.parent_path() : fs::path("."));
}

void replaceFile(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throwSystemError(errno, "cannot replace " + to.string() + " with " + from.string());
    }
    // Best effort: the rename itself already happened.
    (void)syncToDisk(to.has_parent_path() ? to.parent_path() : fs::path("."));
}

// Opens read-only so it works for folders as well as files. The descriptor is closed whether or
// not fsync succeeds, and errno is captured before close can change it.
int syncToDisk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

void syncToDiskOrThrow(const fs::path& path) {
    if (const int code = syncToDisk(path)) throwSystemError(code, "cannot flush " + path.string());
}

}  // namespace zevro::platform
