/*
 * Checks UdpListener, which binds a UDP socket to the given addresses and port. It hands each
 * datagram and its sender to `onDatagram` through a SerialQueue, reports problems through
 * `onFailure`, and replies from its bound socket with `sendTo`. Received gathers those callbacks
 * under a mutex and signals a condition variable. Client is a bare loopback socket that sends and
 * receives. The tests cover delivery order, how peers are named, a port conflict, silence after
 * `stop`, and the per-sender cap while the queue is busy.
 */
#include "Platform/Net/UdpListener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

namespace zevro::platform {
namespace {

using namespace std::chrono_literals;

// The handlers run off the test thread, so every field is read and written under `mutex`.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<UdpEndpoint, std::string>> datagrams;
    std::vector<std::string> failures;

    void attach(UdpListener& listener) {
        listener.onDatagram = [this](const UdpEndpoint& from, std::span<const std::uint8_t> bytes) {
            std::lock_guard lock{mutex};
            datagrams.emplace_back(from, std::string(bytes.begin(), bytes.end()));
            changed.notify_all();
        };
        listener.onFailure = [this](const std::string& description) {
            std::lock_guard lock{mutex};
            failures.push_back(description);
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock{mutex};
        // Gives up after 2 seconds and returns false, so a lost datagram fails the test instead of
        // hanging it.
        return changed.wait_for(lock, 2s, [&] { return datagrams.size() >= count; });
    }
};

// A plain client socket on the loopback address of `family`.
struct Client {
    int fd;
    explicit Client(int family) : fd(socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // A 2-second receive timeout keeps `receive` from blocking forever when no reply arrives.
        timeval timeout{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~Client() { close(fd); }
    bool sendV4(std::uint16_t port, std::string_view text) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(text.size());
    }
    // The kernel assigns the client's port at the first `sendto`, so this is only meaningful after
    // a send.
    std::uint16_t port() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }
    std::string receive() const {
        char buffer[256];
        const auto n = recv(fd, buffer, sizeof buffer, 0);
        // A timeout or error comes back as an empty string, which then fails the comparison.
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string{};
    }
};

class UdpListenerTest : public ::testing::Test {
protected:
    UdpListenerTest() { received.attach(listener); }

    // Members are destroyed in reverse order, so the listener goes first, before Received and the
    // queue it posts to.
    SerialQueue queue{"test.udp"};
    Received received;  // outlives the listener's handlers
    UdpListener listener{queue};
};

TEST_F(UdpListenerTest, DeliversDatagramsOnTheQueueAndRepliesFromTheBoundSocket) {
    // Port 0 lets the system pick a free port, which boundPort then reports.
    ASSERT_TRUE(listener.start({{"127.0.0.1"}}, 0));
    const auto port = listener.boundPort();
    ASSERT_NE(port, 0);

    Client client{AF_INET};
    ASSERT_TRUE(client.sendV4(port, "first"));
    // An empty datagram is still delivered, as an empty string, in its place in the sequence.
    ASSERT_TRUE(client.sendV4(port, ""));
    ASSERT_TRUE(client.sendV4(port, "third"));
    ASSERT_TRUE(received.waitFor(3));
    std::lock_guard lock{received.mutex};
    EXPECT_EQ(received.datagrams[0].second, "first");
    EXPECT_EQ(received.datagrams[1].second, "");
    EXPECT_EQ(received.datagrams[2].second, "third");
    const auto& from = received.datagrams[0].first;
    EXPECT_EQ(from.description(), "127.0.0.1:" + std::to_string(client.port()));

    const std::string reply = "pong";
    ASSERT_TRUE(listener.sendTo(from, {reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()}));
    EXPECT_EQ(client.receive(), "pong");
}

TEST_F(UdpListenerTest, DualStackSocketNamesV4PeersPlainly) {
    if (!listener.start({{"::", false}}, 0)) GTEST_SKIP() << "no IPv6 on this machine";
    Client client{AF_INET};
    ASSERT_TRUE(client.sendV4(listener.boundPort(), "x"));
    ASSERT_TRUE(received.waitFor(1));
    std::lock_guard lock{received.mutex};
    EXPECT_EQ(received.datagrams[0].first.description(), "127.0.0.1:" + std::to_string(client.port()));
}

TEST_F(UdpListenerTest, PortHeldElsewhereIsReportedNotThrown) {
    UdpListener holder{queue};
    ASSERT_TRUE(holder.start({{"127.0.0.1"}}, 0));
    // Binding the port already held by `holder` fails. The failure is reported as a false return,
    // as startError text and as one onFailure call.
    EXPECT_FALSE(listener.start({{"127.0.0.1"}}, holder.boundPort()));
    EXPECT_FALSE(listener.isRunning());
    EXPECT_NE(listener.startError().find("in use"), std::string::npos);
    // An empty synchronous block waits for the work already queued, which includes the failure
    // callback.
    queue.sync([] {});
    std::lock_guard lock{received.mutex};
    ASSERT_EQ(received.failures.size(), 1u);
    EXPECT_NE(received.failures[0].find("in use"), std::string::npos) << received.failures[0];
}

TEST_F(UdpListenerTest, NothingIsDeliveredAfterStop) {
    ASSERT_TRUE(listener.start({{"127.0.0.1"}}, 0));
    const auto port = listener.boundPort();
    // Hold the queue so the datagram is dispatched but not yet handled when stop runs.
    std::promise<void> release;
    queue.async([&] { release.get_future().wait(); });
    Client client{AF_INET};
    ASSERT_TRUE(client.sendV4(port, "late"));
    // The pause gives the listener time to read the datagram and queue its delivery behind the
    // blocking task, so `stop` must cancel a delivery that is already pending.
    std::this_thread::sleep_for(50ms);
    listener.stop();
    release.set_value();
    queue.sync([] {});
    std::lock_guard lock{received.mutex};
    EXPECT_TRUE(received.datagrams.empty());
}

TEST_F(UdpListenerTest, ABusyQueueHoldsOnlyAFewDatagramsOfOneSender) {
    ASSERT_TRUE(listener.start({{"127.0.0.1"}}, 0));
    const auto port = listener.boundPort();
    std::promise<void> release;
    // Blocks the queue until `release` is set, while the flood is read and held back.
    queue.async([future = release.get_future().share()] { future.wait(); });
    Client client{AF_INET};
    constexpr int sent = 20000;
    // Send results are ignored because the kernel may refuse some datagrams during the flood.
    for (int i = 0; i < sent; ++i) client.sendV4(port, "datagram " + std::to_string(i));
    std::this_thread::sleep_for(100ms);
    release.set_value();
    // Everything the listener read is handled; then one more datagram, to know the backlog is gone.
    ASSERT_TRUE(received.waitFor(1));
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(client.sendV4(port, "after"));
    std::size_t delivered = 0;
    {
        std::unique_lock lock{received.mutex};
        ASSERT_TRUE(received.changed.wait_for(lock, 2s, [&] {
            return !received.datagrams.empty() && received.datagrams.back().second == "after";
        }));
        // The trailing "after" datagram is excluded, leaving only what was held from the flood.
        delivered = received.datagrams.size() - 1;
    }
    // At most one sender's share was queued: far from the whole flood.
    EXPECT_GT(delivered, 0u);
    EXPECT_LE(delivered, std::size_t{UdpListener::maxQueuedPerSender});
    // In order, the oldest first.
    std::lock_guard lock{received.mutex};
    // The first datagram sent is the first delivered, so the cap keeps the oldest datagrams and
    // drops later ones.
    EXPECT_EQ(received.datagrams.front().second, "datagram 0");
}

}  // namespace
}  // namespace zevro::platform
