#include "Platform/Foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "Platform/Foundation/FileAccess.h"

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw AtomicWriteError(what + ": " + std::strerror(error));
}

// Writes everything, applies `mode`, flushes and closes `fd`; on failure
// removes `path` and throws.
void finishFile(int fd, const fs::path& path, std::string_view contents, mode_t mode) {
    auto abandon = [&](const std::string& what, int code) {
        ::close(fd);
        ::unlink(path.c_str());
        fail(what, code);
    };
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write " + path.string(), errno);
        }
        written += static_cast<std::size_t>(n);
    }
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0) abandon("cannot flush " + path.string(), errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(path.c_str());
        fail("cannot close " + path.string(), code);
    }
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
            syncFolder(folder);
            return candidate;
        }
        if (errno != EEXIST) fail("cannot move " + file.string() + " aside", errno);
    }
    fail("cannot move " + file.string() + " aside", EEXIST);
}

std::string attemptSuffix(int attempt) { return attempt > 0 ? "-" + std::to_string(attempt) : std::string(); }

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view contents) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) fail("cannot create " + folder.string(), error.value());

    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // O_EXCL by contract
    if (fd < 0) fail("cannot create a temporary file in " + folder.string(), errno);
    const fs::path temporary(pattern);

    // Keep the permissions of the file being replaced; new files get 0644.
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    finishFile(fd, temporary, contents, mode);
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        fail("cannot replace " + target.string(), code);
    }
    syncFolder(folder);
}

void writeNewFileDurably(const fs::path& file, std::string_view contents) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail("cannot create " + file.string(), errno);
    finishFile(fd, file, contents, 0644);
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

}  // namespace zevro::platform
