#include "Platform/Foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void fail(const std::string& what, int error) {
    throw AtomicWriteError(what + ": " + std::strerror(error));
}

void syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // best effort: the rename itself already happened
    ::fsync(fd);
    ::close(fd);
}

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

    auto abandon = [&](const std::string& what, int code) {
        ::close(fd);
        ::unlink(temporary.c_str());
        fail(what, code);
    };

    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            abandon("cannot write " + temporary.string(), errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Keep the permissions of the file being replaced; new files get 0644.
    struct stat existing {};
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    if (::fsync(fd) != 0) abandon("cannot flush " + temporary.string(), errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        fail("cannot close " + temporary.string(), code);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temporary.c_str());
        fail("cannot replace " + target.string(), code);
    }
    syncFolder(folder);
}

fs::path moveAside(const fs::path& file, std::string_view tag) {
    const fs::path folder = file.parent_path();
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = stem + "." + std::string(tag);
        if (attempt > 0) name += "-" + std::to_string(attempt);
        const fs::path candidate = folder / (name + extension);
        // link() fails with EEXIST rather than replacing, so nothing is overwritten.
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

}  // namespace zevro::platform
