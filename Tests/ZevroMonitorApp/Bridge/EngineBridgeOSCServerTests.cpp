/*
 * Tests the lifecycle of the bridge's OSC server: the port clamping rule, start, stop and restart
 * driven by preferences, failure on a port that is already held, and the notifications sent by
 * controls. HeldPort binds a real loopback UDP socket for two jobs. It finds a free port by
 * binding port 0, reading the port back and closing the socket on destruction, and it holds a port
 * so that the server's own bind fails. Before each case the fixture removes every OSC preference
 * key, and it stops the server in TearDown so no socket outlives a case.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZevroMonitorApp/Bridge/BridgeFixture.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"

namespace zevro {
namespace {

using testing_support::BridgeTest;
using testing_support::studioConfig;

/// A UDP socket holding 127.0.0.1:`port` (0: any free port), closed with the object.
class HeldPort {
public:
    // If bind fails, port_ stays 0 and the socket stays open until destruction; on success
    // getsockname reads back the port the kernel chose when 0 was asked for.
    explicit HeldPort(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { close(fd_); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    /// 0 when the port could not be taken (someone else holds it).
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The temporary closes its socket before returning, so the port is free again for the server to
// bind.
std::uint16_t freePort() { return HeldPort(0).port(); }

class OSCServerLifeTest : public BridgeTest {
protected:
    std::vector<std::string> errors;

    void startStudio() {
        start(studioConfig("2.0", "2.0", {0, 1}));
        // The callback is installed after start, so errors raised during launch itself are not
        // collected here.
        bridge->onOscServerError = [this](const std::string& message) { errors.push_back(message); };
    }
    void SetUp() override {
        BridgeTest::SetUp();
        // Each case starts from remote control off and no stored ports.
        for (const char* key : {"oscEnabled", "oscListenPort", "oscSendPort", "oscSendHost", "oscBindAll"}) {
            preferences->removeObject(key);
        }
    }
    void TearDown() override {
        // A case may have reset the bridge, hence the null check.
        if (bridge) bridge->stopOSCServer();
        BridgeTest::TearDown();
    }
};

TEST(OSCPortRuleTest, StoredPortsAreKeptWithinTheUserRange) {
    struct Case {
        std::int64_t stored;
        std::uint16_t expected;
    };
    // 0 and negatives give the default 41234, values 1 to 1023 rise to 1024, values above 65535
    // fall to 65535, and anything else in range is kept.
    for (const Case& c : {Case{0, 41234}, Case{-5, 41234}, Case{1, 1024}, Case{80, 1024}, Case{1024, 1024},
                          Case{1025, 1025}, Case{41234, 41234}, Case{65534, 65534}, Case{65535, 65535},
                          Case{70000, 65535}}) {
        EXPECT_EQ(EngineBridge::oscPort(c.stored, EngineBridge::defaultOSCListenPort), c.expected) << c.stored;
    }
    // The same rule with the send default, so a stored 0 gives 41235.
    EXPECT_EQ(EngineBridge::oscPort(0, EngineBridge::defaultOSCSendPort), 41235);
}

// A start listens on the stored port; a second start keeps the running server; stop ends it.
TEST_F(OSCServerLifeTest, StartStopAndRestartFollowThePreferences) {
    const std::uint16_t port = freePort();
    preferences->set("oscListenPort", static_cast<std::int64_t>(port));
    // A send port of 80 is below the user range, so the settings show it clamped to 1024.
    preferences->set("oscSendPort", static_cast<std::int64_t>(80));
    startStudio();
    EXPECT_EQ(bridge->oscServer(), nullptr) << "\"oscEnabled\" is off at launch";
    bridge->startOSCServer();
    const auto server = bridge->oscServer();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->boundPort(), port);
    EXPECT_EQ(server->settings().sendPort, 1024);
    // No send host is stored, so the loopback address is the default.
    EXPECT_EQ(server->settings().sendHost, "127.0.0.1");
    // A second bind on the server's port fails, so HeldPort reports 0.
    EXPECT_EQ(HeldPort(port).port(), 0) << "the port is really taken";
    bridge->startOSCServer();
    EXPECT_EQ(bridge->oscServer(), server) << "a start never replaces a running server";

    bridge->stopOSCServer();
    EXPECT_EQ(bridge->oscServer(), nullptr);
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(HeldPort(port).port(), port) << "the port is free again";

    // Restart reads oscEnabled, which is still unset, so no server comes up.
    bridge->restartOSCServer();
    EXPECT_EQ(bridge->oscServer(), nullptr) << "remote control is off";
    preferences->set("oscEnabled", true);
    bridge->restartOSCServer();
    ASSERT_NE(bridge->oscServer(), nullptr);
    EXPECT_NE(bridge->oscServer(), server);
    // Running the due loop work delivers any queued server reports; a clean start produces none.
    loop.runDue();
    EXPECT_TRUE(errors.empty());
}

TEST_F(OSCServerLifeTest, LaunchStartsTheServerWhenRemoteControlIsOn) {
    preferences->set("oscEnabled", true);
    preferences->set("oscListenPort", static_cast<std::int64_t>(freePort()));
    startStudio();
    ASSERT_NE(bridge->oscServer(), nullptr);
    EXPECT_TRUE(bridge->oscServer()->isRunning());
}

// A port that cannot be opened leaves no server and says which port was tried, once.
TEST_F(OSCServerLifeTest, AnUnavailablePortLeavesNoServerAndNamesThePort) {
    struct Case {
        std::int64_t stored;
        std::uint16_t tried;
    };
    // A stored 80 is clamped to 1024 and 70000 to 65535; the 0 case stores a free port directly,
    // because a stored 0 would select the default port.
    for (const Case& c : {Case{80, 1024}, Case{70000, 65535}, Case{0, 0}}) {
        const std::uint16_t port = c.tried != 0 ? c.tried : freePort();
        // The holder binds first, so the server's bind on the same port fails.
        HeldPort holder(port);
        preferences->set("oscListenPort", c.stored != 0 ? c.stored : static_cast<std::int64_t>(port));
        startStudio();
        std::vector<std::string> remote;
        bridge->onOscMessage = [&](const std::string& m) { remote.push_back(m); };
        bridge->startOSCServer();
        const std::string expected = "osc: port " + std::to_string(port) + " unavailable";
        EXPECT_EQ(bridge->oscServer(), nullptr);
        EXPECT_EQ(bridge->oscMessage(), expected);
        // The failure reaches the OSC message, the remote callback and the error callback exactly
        // once each.
        EXPECT_EQ(remote, std::vector<std::string>{expected});
        EXPECT_EQ(errors, std::vector<std::string>{expected});
        ASSERT_FALSE(systemLines.empty());
        EXPECT_EQ(systemLines.back().rfind("[EngineBridge] OSC server start failed: ", 0), 0u) << systemLines.back();
        // The failed server's own report arrives later and is not a second error.
        loop.runDue();
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_EQ(remote.size(), 1u);
        errors.clear();
        systemLines.clear();
        // Resetting the bridge and model makes the next iteration's startStudio build fresh ones;
        // the holder releases its port at the end of the iteration.
        bridge.reset();
        model.reset();
    }
}

// A CUT and a volume change tell the running server.
TEST_F(OSCServerLifeTest, ControlsTellTheRunningServer) {
    preferences->set("oscListenPort", static_cast<std::int64_t>(freePort()));
    startStudio();
    bridge->startOSCServer();
    ASSERT_NE(bridge->oscServer(), nullptr);
    // A volume change and a CUT each send one state notification to the running server.
    bridge->setVolumeDB(-30);
    bridge->setMuted(true);
    const auto calls = seams->calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "notifyOscStateChanged"), 2);
    EXPECT_TRUE(bridge->oscServer()->isRunning());
}

}  // namespace
}  // namespace zevro
