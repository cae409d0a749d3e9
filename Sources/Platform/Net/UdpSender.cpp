/*
 * Resolves a host and connects a non-blocking UDP socket to the first address that accepts, then
 * sends datagrams on it. The descriptor and the last open error are shared under one mutex by
 * open, close, isOpen, send and error.
 */
#include "Platform/Net/UdpSender.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace zevro::platform {

UdpSender::~UdpSender() { close(); }

bool UdpSender::open(const std::string& host, std::uint16_t port) {
    // Closing first leaves the sender closed when this open fails.
    close();
    addrinfo hints{};
    // No family hint: IPv4 and IPv6 results are tried in the order getaddrinfo gives.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const auto service = std::to_string(port);
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (status != 0) {
        std::lock_guard lock{mutex_};
        error_ = "cannot resolve " + host + ": " + gai_strerror(status);
        return false;
    }
    // Holds the error of the last candidate tried, reported when none connects; the default text
    // stays when no candidate is tried.
    std::string failure = "no usable address for " + host;
    int fd = -1;
    // The loop ends at the first socket that connects.
    for (auto* candidate = found; candidate != nullptr && fd < 0; candidate = candidate->ai_next) {
        fd = socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, candidate->ai_protocol);
        if (fd < 0) {
            failure = std::strerror(errno);
            continue;
        }
        if (connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
            failure = std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    // Resolution and connecting run without the lock, so sends and isOpen are not held up during a
    // lookup.
    std::lock_guard lock{mutex_};
    fd_ = fd;
    error_ = fd < 0 ? failure : std::string{};
    return fd >= 0;
}

void UdpSender::close() {
    int fd = -1;
    {
        std::lock_guard lock{mutex_};
        fd = std::exchange(fd_, -1);
    }
    if (fd >= 0) ::close(fd);
}

bool UdpSender::isOpen() const {
    std::lock_guard lock{mutex_};
    return fd_ >= 0;
}

bool UdpSender::send(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock{mutex_};
    if (fd_ < 0) return false;
    // A peer that is not listening answers with ICMP; the next send then
    // reports ECONNREFUSED, which says nothing about this datagram: retry once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent == static_cast<ssize_t>(bytes.size())) return true;
        // Any other error gives up at once; ECONNREFUSED on both attempts ends as false below, as
        // does a short write.
        if (sent < 0 && errno != ECONNREFUSED) return false;
    }
    return false;
}

std::string UdpSender::error() const {
    std::lock_guard lock{mutex_};
    return error_;
}

}  // namespace zevro::platform
