/*
 * Binds UDP sockets, reads datagrams on a poll thread in bulk with recvmmsg, and hands them in
 * batches to the serial queue; replies go out through the same sockets. start opens and binds
 * every socket before publishing any state, so a failure closes only what it opened. State shared
 * by the thread and the tasks it posted lives in a Life object. stop clears its alive flag, so
 * queued tasks and a pending onReady skip their handlers. Life's per-sender and total counters are
 * raised by the poll thread and lowered by each task once it runs, which caps what waits on the
 * queue.
 */
#include "Platform/Net/UdpListener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zevro::platform {

namespace {

// Each of the 16 read slots fits the largest datagram, so the receive buffer is 16 × 65,536 =
// 1,048,576 bytes.
constexpr std::size_t receiveBufferSize = 65536;
constexpr std::size_t datagramsPerRead = 16;

std::optional<UdpEndpoint> numericEndpoint(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    UdpEndpoint endpoint;
    std::memcpy(&endpoint.address, found->ai_addr, found->ai_addrlen);
    endpoint.length = found->ai_addrlen;
    freeaddrinfo(found);
    return endpoint;
}

}  // namespace

std::string UdpEndpoint::description() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        return std::string{text} + ":" + std::to_string(ntohs(v4.sin_port));
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        const auto port = std::to_string(ntohs(v6.sin6_port));
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text);
            return std::string{text} + ":" + port;
        }
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        return "[" + std::string{text} + "]:" + port;
    }
    return "?";
}

// Compares the first `length` bytes of the raw address, so endpoints of different lengths are
// never equal.
bool UdpEndpoint::operator==(const UdpEndpoint& other) const {
    return length == other.length && std::memcmp(&address, &other.address, length) == 0;
}

UdpListener::UdpListener(SerialQueue& queue) : queue_(queue) {}

UdpListener::~UdpListener() { stop(); }

bool UdpListener::start(const std::vector<Bind>& binds, std::uint16_t port) {
    // Stopping first releases an earlier run's sockets and thread before the same port is bound
    // again.
    stop();
    std::vector<int> sockets;
    // Closes every socket opened so far, records the reason for startError, and posts onFailure as
    // it stands at this moment.
    auto fail = [&](const std::string& description) {
        for (const int fd : sockets) close(fd);
        {
            std::lock_guard lock{mutex_};
            startError_ = description;
        }
        queue_.async([handler = onFailure, description] {
            if (handler) handler(description);
        });
        return false;
    };
    for (const auto& bind : binds) {
        const auto endpoint = numericEndpoint(bind.host, port);
        if (!endpoint) return fail("bad address " + bind.host);
        const int fd = socket(endpoint->address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return fail(std::strerror(errno));
        sockets.push_back(fd);
        if (endpoint->address.ss_family == AF_INET6) {
            // With v6Only off, a socket bound to "::" also receives IPv4 peers as v4-mapped
            // addresses.
            const int v6Only = bind.v6Only ? 1 : 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        }
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&endpoint->address), endpoint->length) != 0) {
            return fail(std::strerror(errno));
        }
        // Later binds of a port-0 listener share the first one's port.
        if (port == 0) {
            sockaddr_storage bound{};
            socklen_t length = sizeof bound;
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
            // Reads the kernel-chosen port from whichever family this socket has.
            port = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                    : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
        }
    }
    // The eventfd is the stop signal; it is polled as the last entry.
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) return fail(std::strerror(errno));

    // Each start gets a new Life, so tasks left from an earlier run keep their own, already dead,
    // Life.
    auto life = std::make_shared<Life>();
    std::lock_guard lock{mutex_};
    startError_.clear();
    sockets_ = sockets;
    wakeFd_ = wakeFd;
    alive_ = life;
    // The thread works on copies of the sockets and the wake descriptor, so stop can take the
    // members away without touching what the thread polls.
    thread_ = std::thread([this, sockets, wakeFd, life] { poll(sockets, wakeFd, life); });
    // onReady runs only if stop has not cleared this run's Life before the queue reaches the task.
    queue_.async([handler = onReady, life] {
        if (handler && life->alive) handler();
    });
    return true;
}

void UdpListener::poll(std::vector<int> sockets, int wakeFd, std::shared_ptr<Life> life) {
    struct Batch {
        std::vector<UdpEndpoint> senders;
        std::vector<std::size_t> ends;
        std::vector<std::uint8_t> bytes;
    };
    // The wake descriptor goes last; the loop below finds it with fds.back() and skips it in the
    // socket scan.
    std::vector<pollfd> fds;
    for (const int fd : sockets) fds.push_back({fd, POLLIN, 0});
    fds.push_back({wakeFd, POLLIN, 0});
    // Several datagrams per system call: one read must cost the reader less
    // than one send costs a flooding writer, or the socket buffer fills and
    // the kernel drops every peer's datagrams alike.
    std::vector<std::uint8_t> buffer(datagramsPerRead * receiveBufferSize);
    std::array<UdpEndpoint, datagramsPerRead> froms;
    std::array<iovec, datagramsPerRead> slices;
    std::array<mmsghdr, datagramsPerRead> headers;
    // The key is the raw address bytes, so one address and port pair is one sender whatever the
    // socket.
    const auto senderKey = [](const UdpEndpoint& from) {
        return std::string(reinterpret_cast<const char*>(&from.address), from.length);
    };
    while (life->alive) {
        // EINTR loops back to poll; any other poll error ends the thread.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        // Any event on the wake descriptor, such as the write from stop, ends the thread.
        if (fds.back().revents != 0) return;
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if ((fds[i].revents & POLLIN) == 0) continue;
            Batch batch;
            // The size check runs between reads, so a batch can reach 63 + 16 = 79 datagrams; a
            // drained socket ends the loop sooner.
            while (batch.senders.size() < maxDatagramsPerBatch) {
                for (std::size_t k = 0; k < datagramsPerRead; ++k) {
                    // The headers are rebuilt each round because recvmmsg writes the address
                    // length and flags back into them.
                    slices[k] = {buffer.data() + k * receiveBufferSize, receiveBufferSize};
                    headers[k] = {};
                    headers[k].msg_hdr.msg_name = &froms[k].address;
                    headers[k].msg_hdr.msg_namelen = sizeof froms[k].address;
                    headers[k].msg_hdr.msg_iov = &slices[k];
                    headers[k].msg_hdr.msg_iovlen = 1;
                }
                const int received = recvmmsg(fds[i].fd, headers.data(), datagramsPerRead, MSG_DONTWAIT, nullptr);
                if (received <= 0) break;
                // The counters are also lowered by queue tasks, so they change only under Life's
                // mutex.
                std::lock_guard lock{life->mutex};
                for (int k = 0; k < received; ++k) {
                    const auto& header = headers[static_cast<std::size_t>(k)];
                    // MSG_TRUNC marks a datagram longer than its slot; it is dropped rather than
                    // delivered cut short.
                    if (header.msg_hdr.msg_flags & MSG_TRUNC) continue;
                    auto& from = froms[static_cast<std::size_t>(k)];
                    // Keeping the address length the kernel wrote makes the key and operator== use
                    // only the bytes that were filled in.
                    from.length = header.msg_hdr.msg_namelen;
                    // Over a limit the datagram is still read from the socket, so the buffer keeps
                    // draining, and then dropped.
                    if (life->queuedTotal >= maxQueuedTotal) continue;
                    // operator[] starts a new sender's count at zero.
                    int& queued = life->queued[senderKey(from)];
                    if (queued >= maxQueuedPerSender) continue;
                    ++queued;
                    ++life->queuedTotal;
                    batch.senders.push_back(from);
                    const auto* bytes = buffer.data() + static_cast<std::size_t>(k) * receiveBufferSize;
                    // Datagrams sit back to back in `bytes`; datagram d spans from ends[d-1] (0
                    // for the first) to ends[d].
                    batch.bytes.insert(batch.bytes.end(), bytes, bytes + header.msg_len);
                    batch.ends.push_back(batch.bytes.size());
                }
            }
            if (batch.senders.empty()) continue;
            queue_.async([this, life, senderKey, batch = std::move(batch)] {
                std::size_t begin = 0;
                // alive is checked before each datagram, so stop halts delivery partway through a
                // batch.
                for (std::size_t d = 0; d < batch.senders.size() && life->alive; ++d) {
                    if (onDatagram) {
                        onDatagram(batch.senders[d], std::span(batch.bytes).subspan(begin, batch.ends[d] - begin));
                    }
                    begin = batch.ends[d];
                }
                std::lock_guard lock{life->mutex};
                // Every datagram of the batch is released, delivered or not, and a sender's entry
                // is erased at zero so the map holds only senders with datagrams waiting.
                for (const auto& sender : batch.senders) {
                    const auto found = life->queued.find(senderKey(sender));
                    if (--found->second == 0) life->queued.erase(found);
                }
                life->queuedTotal -= batch.senders.size();
            });
        }
    }
}

// The thread, sockets and wake descriptor are taken under the lock; the wake-up, join and closes
// follow, so descriptors are closed only after the thread has stopped polling them.
void UdpListener::stop() {
    std::thread thread;
    std::vector<int> sockets;
    int wakeFd = -1;
    {
        std::lock_guard lock{mutex_};
        if (alive_) alive_->alive = false;
        alive_.reset();
        thread = std::move(thread_);
        sockets.swap(sockets_);
        wakeFd = std::exchange(wakeFd_, -1);
    }
    if (wakeFd >= 0) {
        // Adding 1 to the eventfd counter makes it readable, which wakes the poll.
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write(wakeFd, &one, sizeof one);
    }
    if (thread.joinable()) thread.join();
    for (const int fd : sockets) close(fd);
    if (wakeFd >= 0) close(wakeFd);
}

std::string UdpListener::startError() const {
    std::lock_guard lock{mutex_};
    return startError_;
}

bool UdpListener::isRunning() const {
    std::lock_guard lock{mutex_};
    return alive_ != nullptr;
}

// The port is read from the first socket; 0 when nothing is bound.
std::uint16_t UdpListener::boundPort() const {
    std::lock_guard lock{mutex_};
    if (sockets_.empty()) return 0;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(sockets_.front(), reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                            : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
}

// Tries each socket whose family matches the peer's and stops at the first one that sends every
// byte; false when no socket matches or every send fell short.
bool UdpListener::sendTo(const UdpEndpoint& peer, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock{mutex_};
    for (const int fd : sockets_) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) continue;
        if (local.ss_family != peer.address.ss_family) continue;
        const auto sent = sendto(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&peer.address), peer.length);
        if (sent == static_cast<ssize_t>(bytes.size())) return true;
    }
    return false;
}

}  // namespace zevro::platform
