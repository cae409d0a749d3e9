/*
 * Reads a file into a string through POSIX open and read in 64 KiB chunks. Any open or read
 * failure becomes a std::system_error that carries the path.
 */
#include "Platform/Foundation/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace zevro::platform {

std::string readWholeFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.string());
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // An interrupted read is simply repeated.
            if (errno == EINTR) continue;
            // errno is saved first because close may overwrite it.
            const int code = errno;
            ::close(fd);
            throw std::system_error(code, std::generic_category(), "cannot read " + file.string());
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace zevro::platform
