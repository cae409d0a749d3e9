#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "ZevroMonitorApp/Remote/OSCFlowTable.h"
#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"
#include "ZevroMonitorApp/Remote/OSCRemoteClients.h"
#include "ZevroMonitorApp/Remote/OSCReplyRateLimiter.h"
#include "ZevroMonitorApp/Remote/OSCServerListenerConfig.h"

namespace zevro {
namespace {

platform::UdpEndpoint v4(std::uint16_t port) {
    platform::UdpEndpoint endpoint;
    auto& address = reinterpret_cast<sockaddr_in&>(endpoint.address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, "10.0.0.1", &address.sin_addr);
    endpoint.length = sizeof address;
    return endpoint;
}

TEST(OSCFlowTable, OneFlowPerEndpointWithItsOwnOwner) {
    OSCFlowTable table;
    const auto first = table.touch(v4(1000), 1.0);
    const auto again = table.touch(v4(1000), 2.0);
    const auto other = table.touch(v4(1001), 2.0);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.flow.id, first.flow.id);
    EXPECT_EQ(first.flow.endpointText, "10.0.0.1:1000");
    EXPECT_EQ(first.flow.owner.rfind("osc-udp:", 0), 0u);
    EXPECT_EQ(first.flow.owner.size(), 8u + 36u);
    EXPECT_NE(other.flow.owner, first.flow.owner);
    EXPECT_EQ(table.size(), 2u);
}

TEST(OSCFlowTable, BoundedByLeastRecentlyActiveAndIdleTime) {
    OSCFlowTable table;
    for (std::uint16_t i = 0; i < OSCFlowTable::capacity; ++i) table.touch(v4(2000 + i), 10.0 + i);
    table.touch(v4(2000), 500.0);  // the first becomes the most recent
    const auto next = table.touch(v4(9999), 501.0);
    ASSERT_EQ(next.evicted.size(), 1u);
    EXPECT_EQ(next.evicted[0].endpointText, "10.0.0.1:2001");
    EXPECT_EQ(table.size(), OSCFlowTable::capacity);

    const auto idle = table.pruneIdle(10.0 + 255 + OSCFlowTable::idleSeconds);
    // Everything last active at or before 265 s is idle for 60 s at 325 s.
    EXPECT_EQ(idle.size(), OSCFlowTable::capacity - 2);
    EXPECT_EQ(table.size(), 2u);
}

TEST(OSCRemoteClients, RegisterRefreshPruneAndCapacity) {
    OSCRemoteClients clients;
    EXPECT_TRUE(clients.refresh("a:1", 1, 0.0).empty());
    EXPECT_EQ(clients.size(), 0u) << "only a ping registers";
    clients.registerClient("a:1", 1, 0.0);
    clients.refresh("a:1", 1, 5.0);
    EXPECT_TRUE(clients.prune(20.0).empty()) << "15 s exactly is not yet silent";
    EXPECT_EQ(clients.prune(20.001), (std::vector<std::uint64_t>{1}));

    // A new flow under a known endpoint replaces the old one, which is ended.
    clients.registerClient("b:2", 2, 0.0);
    EXPECT_EQ(clients.registerClient("b:2", 3, 1.0), (std::vector<std::uint64_t>{2}));
    clients.removeFlow("b:2", 2);
    EXPECT_EQ(clients.size(), 1u);
    clients.removeFlow("b:2", 3);
    EXPECT_EQ(clients.size(), 0u);

    for (std::uint64_t i = 0; i < OSCRemoteClients::capacity; ++i) clients.registerClient("c:" + std::to_string(i), 100 + i, 50.0 + i);
    clients.registerClient("c:0", 100, 99.0);
    EXPECT_EQ(clients.registerClient("new:1", 500, 100.0), (std::vector<std::uint64_t>{101}));
    EXPECT_EQ(clients.size(), OSCRemoteClients::capacity);
}

TEST(OSCReplyRateLimiter, OneAnswerPerEndpointEveryTwoSecondsWithinTheBudget) {
    OSCReplyRateLimiter limiter;
    EXPECT_TRUE(limiter.allow("a:1", 30000, 100.0));
    EXPECT_FALSE(limiter.allow("a:1", 10, 101.9));
    EXPECT_TRUE(limiter.allow("a:1", 10, 102.0));
    EXPECT_TRUE(limiter.allow("b:1", 30000, 102.0));
    // Many forged sources drain the shared budget.
    int allowed = 0;
    for (int i = 0; i < 100; ++i) allowed += limiter.allow("f:" + std::to_string(i), 30000, 102.0) ? 1 : 0;
    EXPECT_LT(allowed, 10);
    EXPECT_TRUE(limiter.allow("later:1", 30000, 103.5)) << "the budget refills";
}

TEST(OSCServerListenerConfig, LoopbackUnlessBindAllAndNotForced) {
    for (const auto& [bindAll, forced] : {std::pair{false, false}, std::pair{false, true}, std::pair{true, true}}) {
        const auto config = OSCServerListenerConfig::make(bindAll, forced);
        EXPECT_TRUE(config.requiresLoopback);
        EXPECT_FALSE(config.service.has_value());
        const auto binds = config.binds();
        ASSERT_EQ(binds.size(), 2u);
        EXPECT_EQ(binds[0].host, "127.0.0.1");
        EXPECT_EQ(binds[1].host, "::1");
    }
    const auto all = OSCServerListenerConfig::make(true, false);
    EXPECT_FALSE(all.requiresLoopback);
    ASSERT_TRUE(all.service.has_value());
    EXPECT_EQ(all.service->name, "FENTO Rovoruv @ " + OSCHostIdentity::current().displayName);
    EXPECT_EQ(all.service->type, "_fento-osc._udp");
    EXPECT_EQ(all.service->txt, (std::map<std::string, std::string>{{"id", OSCHostIdentity::current().identifier}}));
    ASSERT_EQ(all.binds().size(), 1u);
    EXPECT_EQ(all.binds()[0].host, "::");
    EXPECT_FALSE(all.binds()[0].v6Only);
}

TEST(OSCServerListenerConfig, ArgumentLessCommands) {
    EXPECT_EQ(oscNoArgCommandEndpoints(), (std::set<std::string>{"/FENTO/scene/ab", "/FENTO/room/setzero"}));
}

}  // namespace
}  // namespace zevro
