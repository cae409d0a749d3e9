#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

namespace zevro::platform {

/// A UDP socket connected to one peer given by host name or address. The
/// name is resolved when the sender opens, so call `open` off the main
/// thread; sends never block and their failures are only counted.
class UdpSender {
public:
    UdpSender() = default;
    ~UdpSender();
    UdpSender(const UdpSender&) = delete;
    UdpSender& operator=(const UdpSender&) = delete;

    /// Resolves `host` and connects; false with `error()` set when neither
    /// works. Replaces an earlier connection.
    bool open(const std::string& host, std::uint16_t port);
    void close();
    bool isOpen() const;
    /// One datagram; false when it could not be handed to the network.
    bool send(std::span<const std::uint8_t> bytes);
    std::string error() const;

private:
    mutable std::mutex mutex_;
    int fd_ = -1;
    std::string error_;
};

}  // namespace zevro::platform
