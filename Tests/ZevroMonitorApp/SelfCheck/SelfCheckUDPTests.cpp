/*
 * Exercises the UDP self-check: reading the system's ephemeral port floor, placing two fixed-width
 * port bands below it, reserving a free port from a band, watching a listener's bind, running a
 * separate pong-answering process on a port, and proving that an OSC server answers on its own
 * port. Most tests first reserve a port from the listen band, so they avoid each other and the
 * default OSC ports. QuietApplication gives the server nothing to control. Peer is a raw loopback
 * socket that sends encoded OSC bytes and parses the reply. The proof tests use the shared main
 * queue, which each one drains on teardown.
 */
#include "ZevroMonitorApp/SelfCheck/SelfCheckUDP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Net/UdpListener.h"
#include "ZevroMonitorApp/Remote/OSC.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"

namespace zevro {
namespace {

using SelfCheckUDP::PortBand;

/// An application with nothing to control: the proof only needs pings answered.
class QuietApplication final : public OSCApplication {
public:
    // Offers no state and accepts every message without effect; talkback requests are always
    // refused and no holders are reported.
    std::vector<OSCMessage> snapshot() override { return {}; }
    void beginBatch() override {}
    void apply(const OSCMessage&, const std::string&) override {}
    void endBatch() override {}
    std::optional<OSCArg> value(std::string_view) override { return std::nullopt; }
    bool setTalkbackHeld(bool, const std::string&) override { return false; }
    std::optional<std::set<std::string>> talkbackHolders() override { return std::nullopt; }
};

/// A plain socket on an ephemeral loopback port.
class Peer {
public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port is left at zero, so the kernel picks an ephemeral loopback port for the bind.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The five-second receive timeout makes receive() give up instead of blocking forever when
        // no answer arrives.
        timeval limit{5, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~Peer() { ::close(fd_); }
    void send(std::uint16_t port, const OSCBytes& bytes) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    std::vector<OSCMessage> receive() {
        std::uint8_t buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        // A timeout or error yields no messages, so the callers' size assertions fail instead of
        // hanging.
        if (n <= 0) return {};
        return OSC::parse(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }

private:
    int fd_ = -1;
};

TEST(SelfCheckUDPTest, BandsMoveBelowTheEphemeralFloorKeepingTheirWidths) {
    // The floor is the first of the two numbers. Empty text, or a range whose low end is above its
    // high end, gives no floor.
    EXPECT_EQ(SelfCheckUDP::ephemeralFloor("32768\t60999\n"), 32768);
    EXPECT_FALSE(SelfCheckUDP::ephemeralFloor(""));
    EXPECT_FALSE(SelfCheckUDP::ephemeralFloor("60999 32768"));
    // A floor of 49152 leaves the nominal bands as they are, and so does an unknown floor.
    EXPECT_EQ(SelfCheckUDP::bandsBelow(49152), std::make_pair(SelfCheckUDP::nominalListenBand,
                                                             SelfCheckUDP::nominalSendBand));
    EXPECT_EQ(SelfCheckUDP::bandsBelow(std::nullopt).first, SelfCheckUDP::nominalListenBand);
    // For every floor, both bands stay 1900 ports wide (last minus first is 1899), the send band
    // sits above the listen band, and neither reaches below 1024 or covers a default OSC port.
    for (std::uint16_t floor : {32768, 43000, 45000, 20000, 2000}) {
        const auto [listen, send] = SelfCheckUDP::bandsBelow(floor);
        SCOPED_TRACE(floor);
        EXPECT_EQ(listen.last - listen.first, 1899);
        EXPECT_EQ(send.last - send.first, 1899);
        EXPECT_GT(send.first, listen.last);
        EXPECT_GE(listen.first, 1024);
        // Two bands need 3800 ports, so the test demands that both end below the floor only when
        // the floor is more than 3900 above 1024. At a floor of 2000 they cannot fit and are only
        // kept above 1024.
        if (floor > 1024 + 3900) {
            EXPECT_LT(send.last, floor);
        }
        for (std::uint16_t port : {SelfCheckUDP::defaultOSCListenPort, SelfCheckUDP::defaultOSCSendPort}) {
            EXPECT_FALSE(listen.contains(port) || send.contains(port));
        }
    }
    // Worked case: with a floor of 32768 the send band ends at 32767, so it spans 30868 to 32767,
    // and the listen band lies wholly below 30868.
    EXPECT_EQ(SelfCheckUDP::bandsBelow(32768).second.last, 32767);
    // listenPortBand() reads this machine's own range, so only its width is fixed.
    const auto machine = SelfCheckUDP::listenPortBand();
    EXPECT_EQ(machine.last - machine.first, 1899);
}

TEST(SelfCheckUDPTest, ReservationProvesAPortFreeAndReleasesIt) {
    // The reserved port is released before reserve returns, which the listener's immediate bind
    // below shows.
    const std::uint16_t port = SelfCheckUDP::reserve(SelfCheckUDP::listenPortBand());
    EXPECT_TRUE(SelfCheckUDP::listenPortBand().contains(port));
    // Released: a listener binds it at once.
    platform::SerialQueue queue("test.reserve");
    platform::UdpListener listener(queue);
    EXPECT_TRUE(listener.start({{"127.0.0.1"}}, port));
    // A single-port band whose port is held yields that port, unproven.
    EXPECT_EQ(SelfCheckUDP::reserve(PortBand{port, port}), port);
    listener.stop();
    // Once the holder stops, the single-port band still yields the same port.
    EXPECT_EQ(SelfCheckUDP::reserve(PortBand{port, port}), port);
}

TEST(SelfCheckUDPTest, ListenerBindRecordsAFailedBind) {
    const std::uint16_t port = SelfCheckUDP::reserve(SelfCheckUDP::listenPortBand());
    platform::SerialQueue queue("test.bind");
    platform::UdpListener holder(queue);
    ASSERT_TRUE(holder.start({{"127.0.0.1"}}, port));
    platform::UdpListener second(queue);
    // The ListenerBind is attached before start so it sees the bind attempt. The holder already
    // owns the port, so await returns false within its five seconds and records a failure, not a
    // cancel.
    SelfCheckUDP::ListenerBind bind(second);
    second.start({{"127.0.0.1"}}, port);
    EXPECT_FALSE(bind.await(5.0));
    EXPECT_TRUE(bind.failure());
    EXPECT_FALSE(bind.cancelled());
    // cancel takes the listener again and only then reports the bind cancelled.
    bind.cancel(second);
    EXPECT_TRUE(bind.cancelled());
}

TEST(SelfCheckUDPTest, HogAnswersPingsUntilItsInputEnds) {
    const std::uint16_t port = SelfCheckUDP::reserve(SelfCheckUDP::listenPortBand());
    // The hog is a separate process that prints the line ready once it is listening on the port.
    SelfCheckUDP::ForeignPongHog hog;
    ASSERT_TRUE(hog.start(port, ZEVRO_MONITOR_APP)) << hog.error();
    EXPECT_EQ(hog.readLine(10.0), "ready");
    Peer peer;
    // Each ping is answered with a pong carrying the same int32.
    peer.send(port, OSCMessage{"/FENTO/ping", {OSCArg::int32(77)}}.encode());
    auto answer = peer.receive();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], (OSCMessage{"/FENTO/pong", {OSCArg::int32(77)}}));
    peer.send(port, OSCMessage{"/FENTO/ping", {}}.encode());
    answer = peer.receive();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0], (OSCMessage{"/FENTO/pong", {OSCArg::int32(0)}})) << "a ping without arguments gets 0";
    // The count line is read after finish ends the hog's input. Two pings were sent, so it reads
    // answered 2, and the exit status is 0.
    EXPECT_EQ(hog.finish(), 0);
    EXPECT_EQ(hog.readLine(5.0), "answered 2");
}

TEST(SelfCheckUDPTest, HogOnAHeldPortReportsTheFailure) {
    const std::uint16_t port = SelfCheckUDP::reserve(SelfCheckUDP::listenPortBand());
    platform::SerialQueue queue("test.hog.held");
    platform::UdpListener holder(queue);
    ASSERT_TRUE(holder.start({{"127.0.0.1"}}, port));
    SelfCheckUDP::ForeignPongHog hog;
    // start succeeds because the process launches. The bind failure comes back as a line starting
    // with failed, and the exit status is 3.
    ASSERT_TRUE(hog.start(port, ZEVRO_MONITOR_APP));
    const auto line = hog.readLine(10.0);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->starts_with("failed ")) << *line;
    EXPECT_EQ(hog.finish(), 3);
}

class SelfCheckProofTest : public ::testing::Test {
protected:
    // Runs any work the server posted to the shared main queue now, instead of during the next
    // test.
    void TearDown() override { platform::MainQueue::shared().drain(); }
    std::shared_ptr<QuietApplication> application = std::make_shared<QuietApplication>();
};

TEST_F(SelfCheckProofTest, AServerOnAllInterfacesProvesItListensAndLeavesNoTrace) {
    OSCServer::Settings settings;
    settings.listenPort = SelfCheckUDP::reserve(SelfCheckUDP::listenPortBand());
    settings.sendPort = SelfCheckUDP::reserve(SelfCheckUDP::sendPortBand());
    settings.bindAll = true;
    settings.testForceLoopbackNoAdvertise = true;
    bool callerHandlerCalled = false;
    auto server = OSCServer::make(settings, application, [&](const std::string&) { callerHandlerCalled = true; });
    server->start();
    // While it pings, the proof swaps in its own error handler. Afterwards no remote client is
    // left from the ping, the caller's handler is back, and it was never fired.
    EXPECT_TRUE(SelfCheckUDP::proveListening(*server, settings.listenPort, true));
    EXPECT_TRUE(SelfCheckUDP::lastProofDetail().starts_with("answered=true bindError=nil live=")) <<
        SelfCheckUDP::lastProofDetail();
    EXPECT_TRUE(SelfCheckUDP::lastProofDetail().ends_with(" running=true"));
    EXPECT_EQ(server->remoteClientCount(), 0u);
    EXPECT_TRUE(server->errorHandler()) << "the caller's handler is back";
    EXPECT_FALSE(callerHandlerCalled);
    // Port 0 cannot be pinged, so the same running server gives no proof there.
    EXPECT_FALSE(SelfCheckUDP::proveListening(*server, 0, true)) << "a refused port";
    server->stop();
}

TEST_F(SelfCheckProofTest, AForeignHogOnThePortIsNoProof) {
    const std::uint16_t port = SelfCheckUDP::reserve(SelfCheckUDP::listenPortBand());
    SelfCheckUDP::ForeignPongHog hog;
    // The hog holds the port first, so the server's own bind fails, and a pong from the hog must
    // not count as proof.
    ASSERT_TRUE(hog.start(port, ZEVRO_MONITOR_APP));
    ASSERT_EQ(hog.readLine(10.0), "ready");
    OSCServer::Settings settings;
    settings.listenPort = port;
    settings.sendPort = SelfCheckUDP::reserve(SelfCheckUDP::sendPortBand());
    settings.bindAll = true;
    settings.testForceLoopbackNoAdvertise = true;
    std::vector<std::string> errors;
    auto server = OSCServer::make(settings, application, [&](const std::string& message) { errors.push_back(message); });
    server->start();
    // The detail names either the bind error or live=0.
    EXPECT_FALSE(SelfCheckUDP::proveListening(*server, port, true));
    const std::string detail = SelfCheckUDP::lastProofDetail();
    EXPECT_TRUE(detail.find("bindError=osc: port") != std::string::npos || detail.find(" live=0 ") != std::string::npos)
        << detail;
    EXPECT_FALSE(errors.empty()) << "the caller's handler still heard the bind error";
    server->stop();
    // Stopping the server does not disturb the hog, which still exits with 0.
    EXPECT_EQ(hog.finish(), 0);
}

}  // namespace
}  // namespace zevro
