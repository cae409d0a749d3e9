#include "Platform/Foundation/AtomicFile.h"

#include "Platform/Foundation/FileAccess.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw AtomicWriteError(what + ": " + std::strerror(error));
}

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

/// The file a chain of symbolic links ends at (the path itself when it is no
/// link), so a write replaces the file the user linked to, not the link.
fs::path finalTarget(const fs::path& target) {
    fs::path path = target;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        const fs::path next = fs::read_symlink(path, error);
        if (error) fail("cannot follow " + path.string(), error.value());
        path = next.is_absolute() ? next : folderOf(path) / next;
    }
    fail("cannot follow " + target.string(), ELOOP);
}

/// Writes everything to `fd`, applies `mode` and flushes it; 0 or the error,
/// with `step` naming what failed.
int writeAndFlush(int fd, std::string_view contents, mode_t mode, const char*& step) {
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            step = "cannot write ";
            return errno;
        }
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0) {
        step = "cannot flush ";
        return errno;
    }
    return 0;
}

// Links `file` to the first free name `nameFor(0)`, `nameFor(1)`, … and
// unlinks the original; link() fails with EEXIST rather than replacing.
template <typename NameFor>
fs::path linkAside(const fs::path& file, NameFor nameFor) {
    const fs::path folder = file.parent_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate = folder / nameFor(attempt);
        if (::link(file.c_str(), candidate.c_str()) == 0) {
            if (::unlink(file.c_str()) != 0) {
                const int code = errno;
                ::unlink(candidate.c_str());
                fail("cannot move " + file.string() + " aside", code);
            }
            (void)syncToDisk(folder);  // unflushed, the file is still kept under one name or the other
            return candidate;
        }
        if (errno == EPERM) {
            // A folder cannot be linked: it is renamed, still never over an existing name.
            try {
                renameWithoutReplacing(file, candidate);
                return candidate;
            } catch (const std::system_error& error) {
                if (error.code().value() != EEXIST) fail("cannot move " + file.string() + " aside", error.code().value());
                continue;
            }
        }
        if (errno != EEXIST) fail("cannot move " + file.string() + " aside", errno);
    }
    fail("cannot move " + file.string() + " aside", EEXIST);
}

std::string attemptSuffix(int attempt) { return attempt > 0 ? "-" + std::to_string(attempt) : std::string(); }

/// The target file name of a temporary named ".<target>.XXXXXX"; none for other names.
std::optional<std::string_view> temporaryTargetName(std::string_view name) {
    constexpr std::size_t kRandomLength = 6;
    if (name.size() < kRandomLength + 3 || name.front() != '.' || name[name.size() - kRandomLength - 1] != '.') {
        return std::nullopt;
    }
    const std::string_view random = name.substr(name.size() - kRandomLength);
    const bool plain = std::all_of(random.begin(), random.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (!plain) return std::nullopt;
    return name.substr(1, name.size() - kRandomLength - 2);
}

/// Removes one temporary when nobody holds it; true when it was removed.
bool removeIfAbandoned(const fs::path& path) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) return false;
    const bool folder = S_ISDIR(before.st_mode);
    if (!folder && !S_ISREG(before.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    // A writer holds its lock until the temporary is renamed or removed.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_ino == before.st_ino &&
        opened.st_dev == before.st_dev) {
        std::error_code error;
        removed = folder ? fs::remove_all(path, error) > 0 && !error : ::unlink(path.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

}  // namespace

std::string temporaryPatternBeside(const fs::path& target) {
    return (folderOf(target) / ("." + target.filename().string() + ".XXXXXX")).string();
}

bool lockTemporary(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        // Without locks nothing is ever taken for abandoned; carry on unlocked.
        if (errno != EINTR) return true;
    }
    struct stat status {};
    return ::fstat(fd, &status) != 0 || status.st_nlink > 0;
}

DurableTemporary::DurableTemporary(const fs::path& target, std::string_view contents, unsigned mode) {
    const fs::path folder = folderOf(target);
    int fd = -1;
    std::string pattern;
    do {
        if (fd >= 0) ::close(fd);
        pattern = temporaryPatternBeside(target);
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // O_EXCL by contract
        if (fd < 0) fail("cannot create a temporary file in " + folder.string(), errno);
    } while (!lockTemporary(fd));
    path_ = fs::path(pattern);
    // A second descriptor keeps the lock while the first is closed and
    // checked before the rename.
    lockHolder_ = ::dup(fd);

    auto abandon = [&](const std::string& what, int code) {
        if (fd >= 0) ::close(fd);
        ::unlink(path_.c_str());
        if (lockHolder_ >= 0) ::close(lockHolder_);
        fail(what, code);
    };
    if (lockHolder_ < 0) abandon("cannot lock " + path_.string(), errno);
    const char* step = "";
    if (const int code = writeAndFlush(fd, contents, static_cast<mode_t>(mode), step)) abandon(step + path_.string(), code);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) abandon("cannot close " + path_.string(), errno);
}

DurableTemporary::~DurableTemporary() {
    if (lockHolder_ < 0) return;
    ::unlink(path_.c_str());
    ::close(lockHolder_);
}

void DurableTemporary::replace(const fs::path& to) {
    if (::rename(path_.c_str(), to.c_str()) != 0) fail("cannot replace " + to.string(), errno);
    ::close(std::exchange(lockHolder_, -1));
    // Until the folder is flushed a power loss can bring the old file back.
    if (const int code = syncToDisk(folderOf(to))) fail("replaced " + to.string() + " but cannot flush its folder", code);
}

void DurableTemporary::publishWithoutReplacing(const fs::path& to) {
    renameWithoutReplacing(path_, to);
    ::close(std::exchange(lockHolder_, -1));
}

void writeFileAtomically(const fs::path& requested, std::string_view contents, NewFileMode newFileMode) {
    const fs::path target = finalTarget(requested);
    const fs::path folder = folderOf(target);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail("cannot create " + folder.string(), error.value());

    // Keep the permissions of the file being replaced.
    struct stat existing {};
    // Private files are 0600 from the temporary's creation on, even when the
    // file they replace was more open.
    const mode_t mode = newFileMode == NewFileMode::ownerOnly       ? mode_t{0600}
                        : ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777)
                                                                  : mode_t{0644};
    DurableTemporary(target, contents, mode).replace(target);
}

void writeNewFileDurably(const fs::path& file, std::string_view contents) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create " + file.string(), errno);
    const char* step = "";
    int code = writeAndFlush(fd, contents, 0644, step);
    if (::close(fd) != 0 && code == 0) {
        code = errno;
        step = "cannot close ";
    }
    if (code != 0) {
        ::unlink(file.c_str());
        fail(step + file.string(), code);
    }
}

fs::path moveAside(const fs::path& file, std::string_view tag) {
    const std::string stem = file.stem().string() + "." + std::string(tag);
    const std::string extension = file.extension().string();
    return linkAside(file, [&](int attempt) { return stem + attemptSuffix(attempt) + extension; });
}

fs::path moveAsideWithSuffix(const fs::path& file, std::string_view suffix) {
    const std::string base = file.filename().string() + std::string(suffix);
    return linkAside(file, [&](int attempt) { return base + attemptSuffix(attempt); });
}

std::size_t removeStaleTemporaries(const fs::path& requested) {
    fs::path target;
    try {
        target = finalTarget(requested);
    } catch (const AtomicWriteError&) {
        return 0;
    }
    const std::string name = target.filename().string();
    return removeStaleTemporariesIn(folderOf(target), [&](std::string_view candidate) { return candidate == name; });
}

std::size_t removeStaleTemporariesIn(const fs::path& folder, const std::function<bool(std::string_view)>& isTarget) {
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const auto target = temporaryTargetName(name);
        if (target && !target->empty() && isTarget(*target) && removeIfAbandoned(it->path())) ++removed;
    }
    return removed;
}

}  // namespace zevro::platform
