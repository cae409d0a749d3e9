/*
 * Exercises OSCServer end to end over real UDP sockets on loopback. FakeApplication supplies the
 * control state that the server snapshots, applies, queries and holds talkback through. Peer
 * sockets act as the configured send target and as remote clients. Work the server posts to the
 * shared main queue runs only while the test thread drains or runs that queue, which lets tests
 * stop the server between receipt and application. The tests cover epochs, start errors, batches,
 * diffs, heartbeats, replies, meters for confirmed remote clients, flood and amplification limits,
 * talkback leases and decoding by liblo's oscdump.
 */
#include "ZevroMonitorApp/Remote/OSCServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"

// environ is passed to posix_spawnp so that oscdump inherits this process's environment.
extern char** environ;

namespace zevro {
namespace {

using namespace std::chrono_literals;

/// A small control state: every address holds one value; setters change it.
class FakeApplication final : public OSCApplication {
public:
    // Three starting values, in this order; the heartbeat checks below expect main_Volume and
    // main_mute from them.
    FakeApplication() {
        set("/FENTO/main_Volume", OSCArg::float32(-20.0f));
        set("/FENTO/main_mute", OSCArg::int32(0));
        set("/FENTO/main_dim", OSCArg::int32(0));
    }
    // order keeps first-insertion order so that snapshot lists addresses stably; overwriting an
    // address keeps its position.
    void set(const std::string& address, OSCArg value) {
        if (values.find(address) == values.end()) order.push_back(address);
        values[address] = std::move(value);
    }
    // snapshots counts the calls, and each message carries the address's current single value.
    std::vector<OSCMessage> snapshot() override {
        ++snapshots;
        std::vector<OSCMessage> result;
        for (const auto& address : order) result.push_back({address, {values[address]}});
        return result;
    }
    void beginBatch() override { ++batches; }
    // Every message is recorded with its owner. Only a known address with at least one argument
    // changes state, so commands and unknown addresses leave the values alone.
    void apply(const OSCMessage& message, const std::string& owner) override {
        applied.push_back(message);
        owners.push_back(owner);
        if (!message.args.empty() && values.count(message.address) != 0) values[message.address] = message.args.front();
    }
    void endBatch() override { ++batchEnds; }
    std::optional<OSCArg> value(std::string_view address) override {
        const auto found = values.find(std::string{address});
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    // Every call is recorded, even when talkback is unavailable, so tests can check that no
    // release was asked for. The return value is false when unavailable.
    bool setTalkbackHeld(bool held, const std::string& owner) override {
        heldCalls.emplace_back(held, owner);
        if (!talkbackAvailable) return false;
        if (held) {
            holders.insert(owner);
        } else {
            holders.erase(owner);
        }
        return true;
    }
    // nullopt means talkback cannot be controlled at all; otherwise the current holder set is
    // returned.
    std::optional<std::set<std::string>> talkbackHolders() override {
        if (!talkbackAvailable) return std::nullopt;
        return holders;
    }

    std::vector<std::string> order;
    std::map<std::string, OSCArg> values;
    std::vector<OSCMessage> applied;
    std::vector<std::string> owners;
    int snapshots = 0, batches = 0, batchEnds = 0;
    bool talkbackAvailable = true;
    std::set<std::string> holders;
    std::vector<std::pair<bool, std::string>> heldCalls;
};

/// A plain UDP socket on 127.0.0.1 standing in for a peer.
class Peer {
public:
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    /// `host` is a loopback address: 127.0.0.2 and up stand for other hosts.
    explicit Peer(std::uint16_t port = 0, const char* host = "127.0.0.1") {
        // Port 0 lets the kernel choose, and getsockname reads back the chosen port into port_.
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, host, &address.sin_addr);
        // bound_ is false when bind fails, and the fixture's SetUp asserts it for sendPeer.
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Peer() { close(fd_); }
    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }
    void sendTo(std::uint16_t port, const OSCBytes& bytes) const {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    /// The next datagram within `limit`, pumping the main queue meanwhile
    /// when on the main thread.
    std::optional<OSCBytes> receive(std::chrono::milliseconds limit = 3000ms) const {
        // Only the main thread drains the main queue; elsewhere the loop just polls with a 1 ms
        // timeout.
        const bool pump = platform::MainQueue::isMainThread();
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (pump) platform::MainQueue::shared().drain();
            pollfd p{fd_, POLLIN, 0};
            // The 5 ms poll between drains lets queued server work run while waiting for its
            // reply. A result of 1 means this single descriptor is readable.
            if (::poll(&p, 1, pump ? 5 : 1) == 1) {
                // 65536 bytes holds any UDP datagram; the buffer is then shrunk to the size
                // received.
                OSCBytes bytes(65536);
                const auto n = recv(fd_, bytes.data(), bytes.size(), 0);
                if (n < 0) return std::nullopt;
                bytes.resize(static_cast<std::size_t>(n));
                return bytes;
            }
        }
        return std::nullopt;
    }
    /// Every datagram until `quiet` passes without one.
    std::vector<OSCBytes> receiveAll(std::chrono::milliseconds quiet = 300ms) const {
        std::vector<OSCBytes> all;
        while (auto bytes = receive(quiet)) all.push_back(std::move(*bytes));
        return all;
    }

    /// Every byte waiting on the socket, without pumping.
    std::size_t drainBytes() const {
        std::size_t total = 0;
        OSCBytes bytes(65536);
        // MSG_DONTWAIT makes recv fail once the socket is empty, which ends the loop; only the
        // sizes are summed.
        for (ssize_t n; (n = recv(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT)) >= 0;) total += static_cast<std::size_t>(n);
        return total;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

// Drains the main queue every 2 ms until the condition holds. It returns false after limit, so
// callers can ASSERT on it.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        platform::MainQueue::shared().drain();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

OSCBytes message(const std::string& address, std::vector<OSCArg> args = {}) {
    return OSCMessage{address, std::move(args)}.encode();
}

// Lists the addresses of every message in a packet, whether it is a bundle or a single message.
std::vector<std::string> addresses(const OSCBytes& packet) {
    std::vector<std::string> result;
    for (const auto& m : OSC::parse(packet)) result.push_back(m.address);
    return result;
}

class OSCServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tasks left on the shared main queue by an earlier test are discarded so they cannot
        // reach this test's server.
        platform::MainQueue::shared().removeAll();
        ASSERT_TRUE(sendPeer.bound());
    }
    void TearDown() override {
        if (server) server->stop();
        // The drain after reset runs any work the stopped server posted, while this test's app and
        // peers are still alive.
        server.reset();
        platform::MainQueue::shared().drain();
    }
    void startServer(bool bindAll = false) {
        OSCServer::Settings settings;
        // listenPort 0 asks for any free port. boundPort reports the port chosen, and 0 there
        // means the start failed.
        settings.listenPort = 0;
        // Diffs, heartbeats and loopback replies go to sendPeer.
        settings.sendPort = sendPeer.port();
        settings.bindAll = bindAll;
        // The callback collects error texts, read by the port-conflict test.
        server = OSCServer::make(settings, app, [this](const std::string& m) { errors.push_back(m); });
        server->start();
        port = server->boundPort();
        ASSERT_NE(port, 0);
    }

    std::shared_ptr<FakeApplication> app = std::make_shared<FakeApplication>();
    Peer sendPeer;
    Peer client;
    std::shared_ptr<OSCServer> server;
    std::uint16_t port = 0;
    std::vector<std::string> errors;
};

TEST_F(OSCServerTest, SecondStartChangesNothingAndEachStartIsANewEpoch) {
    startServer();
    // start on a running server keeps its epoch and port. Only a start after stop raises the
    // epoch, from 1 to 2.
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->serverEpoch(), 1u);
    server->start();
    EXPECT_EQ(server->serverEpoch(), 1u);
    EXPECT_EQ(server->boundPort(), port);
    server->stop();
    EXPECT_FALSE(server->isRunning());
    server->start();
    EXPECT_EQ(server->serverEpoch(), 2u);
}

TEST_F(OSCServerTest, SendPortZeroIsRefused) {
    OSCServer::Settings settings;
    settings.listenPort = 0;
    settings.sendPort = 0;
    // Without an error callback; with no send port, start must throw std::system_error with EINVAL
    // and leave the server stopped.
    server = OSCServer::make(settings, app);
    try {
        server->start();
        FAIL() << "expected EINVAL";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EINVAL);
    }
    EXPECT_FALSE(server->isRunning());
}

TEST_F(OSCServerTest, OnePacketIsOneBatchAppliedInOrderUnderItsOwner) {
    startServer();
    // One bundle of four messages is one dispatch, wrapped in one beginBatch and one endBatch and
    // applied in packet order under a single owner.
    client.sendTo(port, OSC::encodeBundle({{"/FENTO/main_Volume", {OSCArg::float32(-10.0f)}},
                                           {"/FENTO/main_dim", {OSCArg::int32(1)}},
                                           {"/FENTO/scene/ab", {}},
                                           {"/FENTO/main_mute", {OSCArg::int32(1)}}}));
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 1; }));
    EXPECT_EQ(app->batches, 1);
    EXPECT_EQ(app->batchEnds, 1);
    ASSERT_EQ(app->applied.size(), 4u);
    EXPECT_EQ(app->applied[2].address, "/FENTO/scene/ab") << "an argument-less command is applied, not queried";
    EXPECT_EQ(app->owners[0].rfind("osc-udp:", 0), 0u);
    EXPECT_EQ(app->owners[0], app->owners[3]);
    // The sender now holds exactly one flow.
    EXPECT_EQ(server->liveConnectionCount(), 1u);
}

TEST_F(OSCServerTest, UndecodablePacketsAreDroppedWithoutReply) {
    startServer();
    // Three bytes cannot decode and an infinite float is refused, so neither packet is handed
    // over. Only the third packet is dispatched and applied.
    client.sendTo(port, OSCBytes{1, 2, 3});
    client.sendTo(port, message("/FENTO/main_Volume", {OSCArg::float32(std::numeric_limits<float>::infinity())}));
    client.sendTo(port, message("/FENTO/main_dim", {OSCArg::int32(1)}));
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 1; }));
    EXPECT_EQ(server->receivedPacketDispatchCount(), 1u);
    EXPECT_EQ(app->applied.size(), 1u);
    // Not even an error reply goes back to the sender.
    EXPECT_FALSE(client.receive(200ms).has_value());
}

TEST_F(OSCServerTest, PacketOvertakenByStopIsDispatchedButNotApplied) {
    startServer();
    client.sendTo(port, message("/FENTO/main_dim", {OSCArg::int32(1)}));
    // Wait for the server queue without running the main queue.
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (server->receivedPacketDispatchCount() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
    // The packet is now queued for the main queue but has not run.
    ASSERT_EQ(server->receivedPacketDispatchCount(), 1u);
    server->stop();
    // Draining runs the queued task after stop, and it applies nothing; the stop has also closed
    // the sender's flow.
    platform::MainQueue::shared().drain();
    EXPECT_EQ(server->processedDispatchCount(), 0u);
    EXPECT_TRUE(app->applied.empty());
    EXPECT_EQ(server->liveConnectionCount(), 0u);
}

TEST_F(OSCServerTest, ChangesWithinFiftyMillisecondsGoOutAsOneDiff) {
    startServer();
    // Two changes 10 ms apart fall within one 50 ms window and arrive as one packet, in snapshot
    // order.
    app->set("/FENTO/main_Volume", OSCArg::float32(-12.0f));
    server->notifyStateChanged();
    std::this_thread::sleep_for(10ms);
    app->set("/FENTO/main_dim", OSCArg::int32(1));
    server->notifyStateChanged();
    const auto packet = sendPeer.receive();
    ASSERT_TRUE(packet.has_value());
    EXPECT_EQ(OSC::parse(*packet), (std::vector<OSCMessage>{{"/FENTO/main_Volume", {OSCArg::float32(-12.0f)}},
                                                             {"/FENTO/main_dim", {OSCArg::int32(1)}}}));
    // Nothing changed since: the next window sends nothing.
    server->notifyStateChanged();
    // Later packets may only be heartbeats, which carry main_Volume and main_mute.
    for (const auto& more : sendPeer.receiveAll(200ms)) {
        EXPECT_EQ(addresses(more), (std::vector<std::string>{"/FENTO/main_Volume", "/FENTO/main_mute"}))
            << "only heartbeats may follow";
    }
}

TEST_F(OSCServerTest, ChangeMadeBeforeStartIsInTheStartBaselineNotSent) {
    // The baseline is taken at start, so main_dim set before it is not a change and no diff goes
    // out.
    app->set("/FENTO/main_dim", OSCArg::int32(1));
    startServer();
    server->notifyStateChanged();
    for (const auto& packet : sendPeer.receiveAll(200ms)) {
        EXPECT_EQ(addresses(packet), (std::vector<std::string>{"/FENTO/main_Volume", "/FENTO/main_mute"}));
    }
}

// 250 changed addresses go out as packets of 100, 100 and 50, in snapshot order from x0 to x249.
TEST_F(OSCServerTest, LargeDiffGoesOutInRunsOfAHundred) {
    for (int i = 0; i < 250; ++i) app->set("/FENTO/x" + std::to_string(i), OSCArg::int32(0));
    startServer();
    for (int i = 0; i < 250; ++i) app->set("/FENTO/x" + std::to_string(i), OSCArg::int32(1));
    server->notifyStateChanged();
    std::vector<std::size_t> sizes;
    std::vector<std::string> seen;
    for (const auto& packet : sendPeer.receiveAll()) {
        const auto names = addresses(packet);
        // Heartbeats are recognised by shape: exactly two messages, the first being main_Volume.
        if (names.size() == 2 && names[0] == "/FENTO/main_Volume") continue;  // heartbeat
        sizes.push_back(names.size());
        seen.insert(seen.end(), names.begin(), names.end());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{100, 100, 50}));
    ASSERT_EQ(seen.size(), 250u);
    EXPECT_EQ(seen.front(), "/FENTO/x0");
    EXPECT_EQ(seen.back(), "/FENTO/x249");
}

TEST_F(OSCServerTest, HeartbeatEverySecondUntilStop) {
    startServer();
    // Set after start and never notified, this value still shows up in the heartbeat, so beats
    // carry current values rather than the diff baseline.
    app->set("/FENTO/main_Volume", OSCArg::float32(-7.5f));
    const auto beat = sendPeer.receive(2500ms);
    ASSERT_TRUE(beat.has_value());
    EXPECT_EQ(OSC::parse(*beat), (std::vector<OSCMessage>{{"/FENTO/main_Volume", {OSCArg::float32(-7.5f)}},
                                                           {"/FENTO/main_mute", {OSCArg::int32(0)}}}));
    server->stop();
    // After stop no beat arrives within 1.5 s, longer than the one-second interval.
    EXPECT_FALSE(sendPeer.receive(1500ms).has_value());
}

TEST_F(OSCServerTest, HeartbeatFallsBackWhenNoValueExists) {
    // With no values at all, the heartbeat still goes out with the fixed fallbacks -48.7 and 1.
    app->values.clear();
    app->order.clear();
    startServer();
    const auto beat = sendPeer.receive(2500ms);
    ASSERT_TRUE(beat.has_value());
    EXPECT_EQ(OSC::parse(*beat), (std::vector<OSCMessage>{{"/FENTO/main_Volume", {OSCArg::float32(-48.7f)}},
                                                           {"/FENTO/main_mute", {OSCArg::int32(1)}}}));
}

TEST_F(OSCServerTest, LoopbackRepliesGoToTheSendPeerNotTheSender) {
    startServer();
    // On a loopback-only server the pong goes to sendPeer as a bundle, whose first byte is '#'.
    // The sender is not registered as a remote client.
    client.sendTo(port, message("/FENTO/ping", {OSCArg::int32(7)}));
    const auto pong = sendPeer.receive();
    ASSERT_TRUE(pong.has_value());
    ASSERT_EQ(pong->front(), '#') << "a bundle";
    const auto messages = OSC::parse(*pong);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].address, "/FENTO/pong");
    EXPECT_EQ(messages[0].args[0], OSCArg::int32(7));
    EXPECT_EQ(server->remoteClientCount(), 0u);

    // A setter address with no arguments is a query, answered at sendPeer with the current value;
    // an unknown address gets no answer at the client.
    client.sendTo(port, message("/FENTO/main_mute"));
    const auto answer = sendPeer.receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(OSC::parse(*answer), (std::vector<OSCMessage>{{"/FENTO/main_mute", {OSCArg::int32(0)}}}));
    client.sendTo(port, message("/FENTO/no_such_thing"));
    // Three dispatches so far: the ping, the query and the unknown address.
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 3; }));
    EXPECT_FALSE(client.receive(200ms).has_value());
}

TEST_F(OSCServerTest, RequestStateSendsEverythingAndResetsTheBaseline) {
    startServer();
    // requestState sends the full snapshot, including this unnotified change, and makes it the new
    // baseline, so the next diff holds only main_mute.
    app->set("/FENTO/main_dim", OSCArg::int32(1));  // not notified: not yet sent
    client.sendTo(port, message("/FENTO/requestState"));
    const auto full = sendPeer.receive();
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(addresses(*full), app->order);
    app->set("/FENTO/main_mute", OSCArg::int32(1));
    server->notifyStateChanged();
    const auto diff = sendPeer.receive();
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(addresses(*diff), (std::vector<std::string>{"/FENTO/main_mute"}));
}

// Every test in this fixture runs a server bound beyond loopback, so remote clients, meters and
// per-sender replies apply.
class OSCServerBindAllTest : public OSCServerTest {
protected:
    void SetUp() override {
        OSCServerTest::SetUp();
        startServer(true);
    }
    /// Meters published once the 100 ms window has passed.
    bool publishMetersAfterWindow() {
        // Sleeps just past the 100 ms meter window so that the call is not refused as too early.
        std::this_thread::sleep_for(110ms);
        return server->publishMeters('A', -12.0f, std::nullopt, 0, {}, std::nullopt);
    }
};

TEST_F(OSCServerBindAllTest, PingIsAnsweredOnTheSameSocketAsAPlainMessage) {
    struct Case {
        std::vector<OSCArg> args;
        std::int32_t echo;
    };
    // The ping's first argument is echoed as an int32: 7 stays 7, 7.9 is truncated to 7, and a
    // string or no argument gives 0.
    for (const auto& c : {Case{{OSCArg::int32(7)}, 7}, Case{{OSCArg::float32(7.9f)}, 7},
                          Case{{OSCArg::string("7")}, 0}, Case{{}, 0}}) {
        client.sendTo(port, message("/FENTO/ping", c.args));
        const auto pong = client.receive();
        ASSERT_TRUE(pong.has_value());
        // With bindAll the pong goes back to the sender on the receiving socket, as a plain
        // message carrying the host identifier and display name.
        EXPECT_EQ(pong->front(), '/') << "a message, not a bundle";
        const auto messages = OSC::parse(*pong);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], (OSCMessage{"/FENTO/pong",
                                           {OSCArg::int32(c.echo), OSCArg::string(OSCHostIdentity::current().identifier),
                                            OSCArg::string(OSCHostIdentity::current().displayName)}}));
    }
    EXPECT_EQ(OSCHostIdentity::current().identifier.size(), 16u);
    // Four pings from one loopback endpoint register a single client.
    EXPECT_EQ(server->remoteClientCount(), 1u);
}

TEST_F(OSCServerBindAllTest, RemoteClientsGetDiffsAndMetersUntilSilent) {
    // A loopback ping registers and confirms the client at once.
    client.sendTo(port, message("/FENTO/ping", {OSCArg::int32(1)}));
    ASSERT_TRUE(client.receive().has_value());
    ASSERT_EQ(server->remoteClientCount(), 1u);

    app->set("/FENTO/main_dim", OSCArg::int32(1));
    server->notifyStateChanged();
    const auto atClient = client.receive();
    const auto atPeer = sendPeer.receive();
    ASSERT_TRUE(atClient && atPeer);
    EXPECT_EQ(addresses(*atClient), (std::vector<std::string>{"/FENTO/main_dim"}));
    // The remote client receives the same diff bytes as sendPeer.
    EXPECT_EQ(*atClient, *atPeer);

    // The first call in a window returns true. 'A' with -12 gives inputA_Peak, the one-element
    // vector gives one loudness channel peak, and the figures give four loudness messages.
    EXPECT_TRUE(server->publishMeters('A', -12.0f, std::nullopt, 0, {-3.0f}, OSCLoudnessFigures{-23, -20, 5, -1}));
    // A second call within 100 ms is refused.
    EXPECT_FALSE(server->publishMeters('A', -12.0f, std::nullopt, 0, {}, std::nullopt)) << "within 100 ms";
    const auto meters = client.receive();
    ASSERT_TRUE(meters.has_value());
    EXPECT_EQ(OSC::parse(*meters)[0], (OSCMessage{"/FENTO/inputA_Peak", {OSCArg::float32(-12.0f)}}));
    EXPECT_EQ(addresses(*meters), (std::vector<std::string>{"/FENTO/inputA_Peak", "/FENTO/loudness/channel1_Peak",
                                                           "/FENTO/loudness/integrated", "/FENTO/loudness/short",
                                                           "/FENTO/loudness/range", "/FENTO/loudness/tp"}));
    for (const auto& packet : sendPeer.receiveAll(300ms)) {
        // Meters go only to remote clients; sendPeer never sees a _Peak address.
        for (const auto& name : addresses(packet)) EXPECT_EQ(name.find("_Peak"), std::string::npos) << name;
    }

    // Pruning 16 s ahead passes the 15 s silence limit, so the client is dropped. Meters are still
    // built and reported, but nobody receives them.
    server->pruneRemoteClients(platform::Clock::now() + 16.0);
    EXPECT_EQ(server->remoteClientCount(), 0u);
    std::this_thread::sleep_for(110ms);
    EXPECT_TRUE(server->publishMeters('A', -12.0f, std::nullopt, 0, {}, std::nullopt)) << "built, but nobody gets it";
    EXPECT_FALSE(client.receive(300ms).has_value());
}

TEST_F(OSCServerBindAllTest, MetersWithNothingToSendStillOpenAWindow) {
    // The first call builds nothing and returns false but still starts the window, so the second,
    // which has a peak, is refused within 100 ms.
    EXPECT_FALSE(server->publishMeters(std::nullopt, 0, std::nullopt, 0, {}, std::nullopt));
    EXPECT_FALSE(server->publishMeters('A', -1.0f, std::nullopt, 0, {}, std::nullopt));
}

TEST_F(OSCServerBindAllTest, UnregisteredSenderGetsItsStateButNotOnEveryRequest) {
    // A sender that never pinged gets one full state directly and stays unregistered.
    client.sendTo(port, message("/FENTO/requestState"));
    const auto full = client.receive();
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(addresses(*full), app->order);
    EXPECT_EQ(server->remoteClientCount(), 0u);
    // A repeat within 2 s from a sender that never pinged is not answered.
    client.sendTo(port, message("/FENTO/requestState"));
    client.sendTo(port, message("/FENTO/main_mute"));
    // A repeated request and a query within 2 s are dispatched but go unanswered.
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 3; }));
    EXPECT_FALSE(client.receive(300ms).has_value());
}


// MARK: - Floods and hostile peers

/// Sends one valid setter as fast as it can from one socket until stopped.
class Flooder {
public:
    // Sends batches of 64 copies from its own socket until stop_ is set. sent_ is read only after
    // the thread is joined.
    explicit Flooder(std::uint16_t port) : thread_([this, port] {
        const auto bytes = message("/FENTO/main_Volume", {OSCArg::float32(-30.0f)});
        while (!stop_) {
            for (int i = 0; i < 64; ++i) peer_.sendTo(port, bytes);
            sent_ += 64;
        }
    }) {}
    ~Flooder() { finish(); }
    // The join happens only while the thread is joinable, so finish may run from both the test and
    // the destructor.
    std::uint64_t finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return sent_;
    }

private:
    Peer peer_;
    std::atomic<bool> stop_{false};
    std::uint64_t sent_ = 0;
    std::thread thread_;
};

TEST_F(OSCServerBindAllTest, AFloodFromOneSenderLeavesOthersAnsweredTheMainQueueBoundedAndStopQuick) {
    // The production main loop runs on this thread; a well-behaved peer pings from another.
    std::vector<double> latencies;
    std::size_t pings = 0;
    std::uint64_t sent = 0;
    std::size_t mostPending = 0;
    // The peer thread starts the flooder and pings every 20 ms for one second, sampling the main
    // queue's pending count as it goes. It then quits the queue so that run below returns.
    std::thread peerThread([&] {
        Flooder flood(port);
        const auto end = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
            mostPending = std::max(mostPending, platform::MainQueue::shared().pendingCount());
            const auto sentAt = std::chrono::steady_clock::now();
            // Each ping carries a rising number so that its pong can be matched.
            client.sendTo(port, message("/FENTO/ping", {OSCArg::int32(static_cast<std::int32_t>(++pings))}));
            // Pongs of earlier pings may arrive late: wait for this one.
            while (const auto pong = client.receive(100ms)) {
                const auto messages = OSC::parse(*pong);
                // A pong without the current number is stale and skipped. The loop ends at the
                // match or after 100 ms of silence.
                if (messages.empty() || messages[0].args.empty() ||
                    !(messages[0].args[0] == OSCArg::int32(static_cast<std::int32_t>(pings)))) {
                    continue;
                }
                latencies.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - sentAt).count());
                break;
            }
        }
        sent = flood.finish();
        platform::MainQueue::shared().quit();
    });
    // Runs the main queue on this thread until the peer thread calls quit.
    platform::MainQueue::shared().run();
    peerThread.join();

    const auto stopStart = std::chrono::steady_clock::now();
    server->stop();
    const double stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopStart).count();
    // drain returns the number of tasks still queued after stop.
    const std::size_t leftOver = platform::MainQueue::shared().drain();

    const double worst = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
    std::cout << "flood: " << sent << " datagrams sent, " << server->receivedPacketDispatchCount() << " handed over, "
              << server->droppedPacketCount() << " dropped, " << app->applied.size() << " messages applied; "
              << latencies.size() << "/" << pings << " pings answered, worst " << worst * 1000 << " ms; "
              << "main queue at most " << mostPending << " tasks, " << leftOver << " left; stop " << stopSeconds * 1000
              << " ms\n";
    EXPECT_GT(sent, 10000u) << "the flood was no flood";
    // A flood this size makes the server drop packets rather than queue them all.
    EXPECT_GT(server->droppedPacketCount(), 0u) << "a flood this size is cut";
    // Every answer came within 100 ms (the wait above); a ping the kernel
    // dropped from the full socket buffer, while the flooder outran the
    // reader, is never answered, so not every one is required.
    EXPECT_GE(latencies.size() * 2, pings) << "at least half the pings answered within 100 ms";
    EXPECT_LT(worst, 0.1);
    // The server's queued work stays bounded, at 16 tasks or fewer at any sample and after stop,
    // and stop returns within a second.
    EXPECT_LE(mostPending, 16u);
    EXPECT_LE(leftOver, 16u);
    EXPECT_LT(stopSeconds, 1.0);
}

/// A bigger control state, as the real one has hundreds of addresses.
void fillState(FakeApplication& app) {
    for (int i = 0; i < 250; ++i) app.set("/FENTO/source" + std::to_string(i) + "_Volume", OSCArg::float32(-10.0f));
}

// Two input peaks, eight channel peaks and loudness figures: the largest meter packet these tests
// build.
void publishRealMeters(OSCServer& server) {
    server.publishMeters('A', -12.0f, 'B', -6.0f, std::vector<float>(8, -18.0f), OSCLoudnessFigures{-23, -20, 5, -1});
}

TEST_F(OSCServerBindAllTest, ASenderThatNeverAnswersGetsAtMostTenBytesPerByteItSent) {
    fillState(*app);
    // A forged ping, then one-off state requests and queries from fresh ports of the same host.
    std::vector<std::unique_ptr<Peer>> victims;
    std::size_t bytesIn = 0;
    const auto send = [&](const OSCBytes& bytes) {
        victims.push_back(std::make_unique<Peer>(0, "127.0.0.2"));
        victims.back()->sendTo(port, bytes);
        bytesIn += bytes.size();
    };
    send(message("/FENTO/ping", {OSCArg::int32(1)}));
    for (int i = 0; i < 100; ++i) send(message("/FENTO/requestState"));
    for (int i = 0; i < 100; ++i) send(message("/FENTO/main_mute"));
    // Waits until all 201 packets were either dispatched or dropped.
    ASSERT_TRUE(pumpUntil([&] { return server->receivedPacketDispatchCount() + server->droppedPacketCount() == 201; }));
    // Two seconds of publication: meters at 10 Hz, diffs, heartbeats.
    std::size_t bytesOut = 0;
    const auto end = std::chrono::steady_clock::now() + 2200ms;
    for (int tick = 0; std::chrono::steady_clock::now() < end; ++tick) {
        publishRealMeters(*server);
        app->set("/FENTO/source" + std::to_string(tick % 250) + "_Volume", OSCArg::float32(static_cast<float>(tick)));
        server->notifyStateChanged();
        platform::MainQueue::shared().drain();
        std::this_thread::sleep_for(100ms);
        // Adds every byte any of these sockets got during this tick.
        for (const auto& victim : victims) bytesOut += victim->drainBytes();
    }
    std::cout << "amplification: " << bytesIn << " bytes in, " << bytesOut << " bytes out (x"
              << static_cast<double>(bytesOut) / static_cast<double>(bytesIn) << ")\n";
    EXPECT_GT(bytesOut, 0u) << "an unknown sender still gets an answer";
    EXPECT_LE(bytesOut, 10 * bytesIn);
    EXPECT_LE(server->remoteClientCount(), 1u) << "registered at most, never confirmed";
}

TEST_F(OSCServerBindAllTest, AClientOnAnotherHostGetsMetersAndDiffsAfterItsSecondPacket) {
    Peer remote(0, "127.0.0.2");
    remote.sendTo(port, message("/FENTO/ping", {OSCArg::int32(1)}));
    const auto pong = remote.receive();
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(addresses(*pong), std::vector<std::string>{"/FENTO/pong"});
    ASSERT_EQ(server->remoteClientCount(), 1u);
    EXPECT_TRUE(publishMetersAfterWindow());
    app->set("/FENTO/main_dim", OSCArg::int32(1));
    server->notifyStateChanged();
    ASSERT_TRUE(sendPeer.receive().has_value()) << "the diff went out";
    EXPECT_FALSE(remote.receive(300ms).has_value()) << "but not yet to a peer that sent one packet";

    remote.sendTo(port, message("/FENTO/ping", {OSCArg::int32(2)}));
    const auto second = remote.receive();
    // Once the client is confirmed, its next pong is allowed within the reply interval.
    ASSERT_TRUE(second.has_value()) << "its pongs pass within the interval once it is confirmed";
    EXPECT_EQ(OSC::parse(*second)[0].args[0], OSCArg::int32(2));
    EXPECT_TRUE(publishMetersAfterWindow());
    const auto meters = remote.receive();
    ASSERT_TRUE(meters.has_value());
    EXPECT_EQ(addresses(*meters).front(), "/FENTO/inputA_Peak");
    app->set("/FENTO/main_dim", OSCArg::int32(0));
    server->notifyStateChanged();
    const auto diff = remote.receive();
    ASSERT_TRUE(diff.has_value());
    EXPECT_EQ(addresses(*diff), std::vector<std::string>{"/FENTO/main_dim"});
}

TEST_F(OSCServerBindAllTest, JunkAndPingFloodsNeitherEvictATalkbackHolderNorARegisteredClient) {
    // A peer on this host holds talkback; a client on another host is registered and confirmed.
    client.sendTo(port, message("/FENTO/talkback/momentary", {OSCArg::int32(1)}));
    Peer registered(0, "127.0.0.2");
    registered.sendTo(port, message("/FENTO/ping", {OSCArg::int32(1)}));
    registered.sendTo(port, message("/FENTO/ping", {OSCArg::int32(2)}));
    // Three dispatches: the talkback hold and the two pings. The two flows belong to the client
    // and the registered peer.
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 3; }));
    ASSERT_EQ(app->holders.size(), 1u);
    const auto flowsBefore = server->liveConnectionCount();
    ASSERT_EQ(flowsBefore, 2u);

    // 300 sockets with four junk bytes each open no flow at all.
    std::vector<std::unique_ptr<Peer>> flood;
    // Junk is dropped before any flow is created, so the flow count does not change.
    for (int i = 0; i < 300; ++i) {
        flood.push_back(std::make_unique<Peer>(0, "127.0.0.3"));
        flood.back()->sendTo(port, OSCBytes{1, 2, 3, 4});
    }
    // A valid packet behind the junk tells when the junk was read.
    client.sendTo(port, message("/FENTO/main_mute"));
    // The fourth dispatch is the valid query sent behind the junk.
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 4; }));
    EXPECT_EQ(server->liveConnectionCount(), flowsBefore);
    EXPECT_EQ(app->holders.size(), 1u);

    // Then 300 sockets of one host ping, each once.
    // In batches that the socket's buffer holds whatever the machine's load,
    // so every ping reaches the server and is either handled or dropped.
    for (int batch = 0; batch < 300; batch += 50) {
        for (int i = batch; i < batch + 50; ++i) flood[static_cast<std::size_t>(i)]->sendTo(port, message("/FENTO/ping"));
        ASSERT_TRUE(pumpUntil([&] {
            // Each batch counts as done once every ping is either dispatched or dropped.
            return server->receivedPacketDispatchCount() + server->droppedPacketCount() >=
                   static_cast<std::uint64_t>(4 + batch + 50);
        }));
    }
    platform::MainQueue::shared().drain();
    EXPECT_EQ(app->holders.size(), 1u) << "the talkback hold survived";
    // heldCalls holds no release, so no eviction released the hold.
    for (const auto& call : app->heldCalls) EXPECT_TRUE(call.first) << "no release was asked for";
    EXPECT_LE(server->liveConnectionCount(), 2 + OSCFlowTable::perHost);
    EXPECT_LE(server->remoteClientCount(), 2 + OSCRemoteClients::perHost);
    // The registered client still gets what is published.
    app->set("/FENTO/main_dim", OSCArg::int32(1));
    server->notifyStateChanged();
    bool gotDiff = false;
    for (const auto& packet : registered.receiveAll()) {
        gotDiff = gotDiff || addresses(packet) == std::vector<std::string>{"/FENTO/main_dim"};
    }
    // The registered peer is still among the diff's receivers after the flood.
    EXPECT_TRUE(gotDiff);
}

TEST(OSCServerMeters, LoopbackServerNeverPublishesMeters) {
    auto app = std::make_shared<FakeApplication>();
    Peer peer;
    OSCServer::Settings settings;
    settings.listenPort = 0;
    settings.sendPort = peer.port();
    auto server = OSCServer::make(settings, app);
    server->start();
    // Without bindAll, publishMeters returns false even as the first call in a window.
    EXPECT_FALSE(server->publishMeters('A', -12.0f, 'B', -6.0f, {}, std::nullopt));
    server->stop();
}

TEST_F(OSCServerTest, PortHeldElsewhereIsReportedOnceAndTheServerFails) {
    // holder keeps the port taken, so start fails. The error arrives once, giving the port and a
    // reason in parentheses, and nothing is sent afterward.
    Peer holder;
    OSCServer::Settings settings;
    settings.listenPort = holder.port();
    settings.sendPort = sendPeer.port();
    server = OSCServer::make(settings, app, [this](const std::string& m) { errors.push_back(m); });
    server->start();
    ASSERT_TRUE(pumpUntil([&] { return !errors.empty(); }));
    platform::MainQueue::shared().drain();
    ASSERT_EQ(errors.size(), 1u);
    // The prefix and the closing parenthesis are checked; the reason text between them is left
    // open.
    EXPECT_EQ(errors[0].rfind("osc: port " + std::to_string(holder.port()) + " unavailable (", 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].back(), ')');
    EXPECT_FALSE(server->isRunning());
    const auto stray = sendPeer.receive(1500ms);
    EXPECT_FALSE(stray.has_value()) << "a failed server sends nothing, got " << (stray ? addresses(*stray).size() : 0)
                                    << " messages from " << (stray && !addresses(*stray).empty() ? addresses(*stray)[0] : "");
}

TEST_F(OSCServerTest, MomentaryTalkbackHoldsALeaseThatStopReleases) {
    startServer();
    // A momentary talkback with argument 1 makes the sender a holder and records a lease deadline
    // keyed by its owner.
    client.sendTo(port, message("/FENTO/talkback/momentary", {OSCArg::int32(1)}));
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 1; }));
    ASSERT_EQ(server->talkbackPeers().deadlines.size(), 1u);
    const auto owner = server->talkbackPeers().deadlines.begin()->first;
    EXPECT_EQ(app->holders, (std::set<std::string>{owner}));

    // The talkback side dropped every holder: the lease ends without a release call.
    app->holders.clear();
    const auto calls = app->heldCalls.size();
    // Pruning compares the leases with talkbackHolders; an owner no longer held loses its lease
    // with no setTalkbackHeld call.
    server->pruneTalkbackPeers(platform::Clock::now());
    EXPECT_TRUE(server->talkbackPeers().deadlines.empty());
    EXPECT_EQ(app->heldCalls.size(), calls);

    // A float 1.0 counts as pressed as well.
    client.sendTo(port, message("/FENTO/talkback/momentary", {OSCArg::float32(1.0f)}));
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 2; }));
    ASSERT_EQ(app->holders.size(), 1u);
    server->stop();
    // The test pumps until the holder set empties, then checks that the last call released the
    // same owner.
    ASSERT_TRUE(pumpUntil([&] { return app->holders.empty(); }));
    EXPECT_EQ(app->heldCalls.back(), (std::pair<bool, std::string>{false, owner}));
}

TEST_F(OSCServerTest, WithoutTalkbackControlAHoldLeavesNoLease) {
    // talkbackHolders is nullopt and setTalkbackHeld returns false, so the hold records no lease.
    app->talkbackAvailable = false;
    startServer();
    client.sendTo(port, message("/FENTO/talkback/momentary", {OSCArg::int32(1)}));
    ASSERT_TRUE(pumpUntil([&] { return server->processedDispatchCount() == 1; }));
    EXPECT_TRUE(server->talkbackPeers().deadlines.empty());
}

// liblo's own receiver decodes what we send: the encoder's reference.
TEST_F(OSCServerTest, DiffBundleDecodesInLiblo) {
    if (std::system("command -v oscdump >/dev/null 2>&1") != 0) GTEST_SKIP() << "oscdump (liblo-tools) not installed";
    testing_support::TemporaryFolder folder("osc-dump");
    const auto output = folder.path() / "dump.txt";
    std::string dumpPort;
    {
        // The probe's port is released at the end of this scope so that oscdump can bind it.
        const Peer probe;  // a free port for oscdump, freed again
        dumpPort = std::to_string(probe.port());
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // oscdump's standard output goes to the dump file.
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const char* argv[] = {"oscdump", "-L", dumpPort.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawnp(&pid, "oscdump", &actions, nullptr, const_cast<char* const*>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Gives oscdump time to bind before anything is sent.
    std::this_thread::sleep_for(300ms);

    OSCServer::Settings settings;
    settings.listenPort = 0;
    settings.sendPort = static_cast<std::uint16_t>(std::stoi(dumpPort));
    server = OSCServer::make(settings, app);
    server->start();
    app->set("/FENTO/main_Volume", OSCArg::float32(-12.5f));
    app->set("/FENTO/inputA_Name", OSCArg::string("Vocals"));
    server->notifyStateChanged();
    std::string text;
    // Rereads the whole file on each pass until the string value appears. The result is not
    // asserted; the checks below print the text on failure.
    pumpUntil([&] {
        std::ifstream in(output);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
        return text.find("Vocals") != std::string::npos;
    });
    // The child is stopped and reaped before the checks.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    EXPECT_NE(text.find("/FENTO/main_Volume f -12.5"), std::string::npos) << text;
    EXPECT_NE(text.find("/FENTO/inputA_Name s \"Vocals\""), std::string::npos) << text;
}

}  // namespace
}  // namespace zevro
