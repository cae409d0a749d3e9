#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/SerialQueue.h"

namespace zevro::platform {

/// A UDP peer address.
struct UdpEndpoint {
    sockaddr_storage address{};
    socklen_t length = 0;

    /// "a.b.c.d:port" (also for v4-mapped IPv6 peers) or "[v6]:port".
    std::string description() const;
    bool operator==(const UdpEndpoint& other) const;
};

/// Receives datagrams on one or more bound UDP sockets from a poll thread and
/// hands each to `onDatagram` on the given serial queue. Datagrams longer than
/// the 65,536-byte buffer are dropped, never delivered cut short. Bind
/// failures go to `onFailure` on the queue; nothing is thrown.
///
/// What one wake-up reads goes to the queue as one task. The poll thread
/// keeps reading (so the socket buffer never fills and drops other peers'
/// datagrams) but hands over at most `maxQueuedPerSender` datagrams of one
/// sender and `maxQueuedTotal` in all that the queue has not handled yet;
/// the excess of a flooding sender is dropped there, unread by anyone.
class UdpListener {
public:
    struct Bind {
        std::string host;  // numeric address, e.g. "127.0.0.1", "::1", "::"
        bool v6Only = true;
    };
    using DatagramHandler = std::function<void(const UdpEndpoint&, std::span<const std::uint8_t>)>;
    using FailureHandler = std::function<void(const std::string& description)>;
    using ReadyHandler = std::function<void()>;

    static constexpr std::size_t maxDatagramsPerBatch = 64;
    static constexpr int maxQueuedPerSender = 64;
    static constexpr std::size_t maxQueuedTotal = 4096;

    explicit UdpListener(SerialQueue& queue);
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    DatagramHandler onDatagram;
    FailureHandler onFailure;
    ReadyHandler onReady;

    /// Binds every address on `port` (no address reuse) and starts receiving.
    /// Returns false when a bind failed; the failure is also posted.
    bool start(const std::vector<Bind>& binds, std::uint16_t port);
    /// Why the last `start` failed; empty after a successful one.
    std::string startError() const;
    /// Closes the sockets; datagrams already queued are not handed over.
    void stop();
    bool isRunning() const;
    /// The port actually bound (useful with port 0).
    std::uint16_t boundPort() const;
    /// Sends from the socket of the peer's family, so replies leave the bound port.
    bool sendTo(const UdpEndpoint& peer, std::span<const std::uint8_t> bytes);

private:
    // Shared between the poll thread and the batches it posted.
    struct Life {
        std::atomic<bool> alive{true};
        std::mutex mutex;
        // Datagrams handed to the queue and not yet handled, by sender address.
        std::unordered_map<std::string, int> queued;
        std::size_t queuedTotal = 0;
    };
    void poll(std::vector<int> sockets, int wakeFd, std::shared_ptr<Life> life);

    SerialQueue& queue_;
    mutable std::mutex mutex_;
    std::vector<int> sockets_;
    int wakeFd_ = -1;
    std::shared_ptr<Life> alive_;
    std::thread thread_;
    std::string startError_;
};

}  // namespace zevro::platform
