/*
 * Unit tests for the pieces the OSC server is built from. OSCFlowTable keeps one flow per UDP
 * endpoint, with per-host and total caps, lease protection and idle pruning. OSCRemoteClients
 * holds ping-registered clients, which must confirm with a second packet unless they are on
 * loopback. OSCReplyRateLimiter charges answers and published traffic to one byte budget, and
 * OSCServerListenerConfig chooses loopback binds or one dual-stack bind with an advertised
 * service. Times are plain seconds passed in by each test, so every time bound is checked without
 * waiting.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ZevroMonitorApp/Remote/OSCFlowTable.h"
#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"
#include "ZevroMonitorApp/Remote/OSCRemoteClients.h"
#include "ZevroMonitorApp/Remote/OSCReplyRateLimiter.h"
#include "ZevroMonitorApp/Remote/OSCServerListenerConfig.h"

namespace zevro {
namespace {

// Fills the generic address storage as a sockaddr_in; the length marks that only an IPv4 address
// is stored.
platform::UdpEndpoint v4(std::uint16_t port, const std::string& host = "10.0.0.1") {
    platform::UdpEndpoint endpoint;
    auto& address = reinterpret_cast<sockaddr_in&>(endpoint.address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    endpoint.length = sizeof address;
    return endpoint;
}

TEST(OSCFlowTable, OneFlowPerEndpointWithItsOwnOwner) {
    OSCFlowTable table;
    // touch reports whether the call created the flow, the flow itself, any flows it evicted and
    // whether it refused the endpoint.
    const auto first = table.touch(v4(1000), 1.0);
    const auto again = table.touch(v4(1000), 2.0);
    const auto other = table.touch(v4(1001), 2.0);
    EXPECT_TRUE(first.created);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.flow.id, first.flow.id);
    EXPECT_EQ(first.flow.endpointText, "10.0.0.1:1000");
    EXPECT_EQ(first.flow.owner.rfind("osc-udp:", 0), 0u);
    // The owner is the 8-character text osc-udp: followed by 36 more characters, and it differs
    // for each endpoint.
    EXPECT_EQ(first.flow.owner.size(), 8u + 36u);
    EXPECT_NE(other.flow.owner, first.flow.owner);
    EXPECT_EQ(table.size(), 2u);
}

// One flow from each of `count` hosts 10.1.x.y.
std::string hostNumber(std::size_t i) { return "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }

TEST(OSCFlowTable, BoundedByLeastRecentlyActiveAndIdleTime) {
    OSCFlowTable table;
    // Each flow comes from its own host, so the per-host cap never applies. Activity times run 10,
    // 11, 12 and so on, so once flow 0 is touched again at 500 s, flow 1 at 11 s is the oldest.
    for (std::uint16_t i = 0; i < OSCFlowTable::capacity; ++i) table.touch(v4(2000 + i, hostNumber(i)), 10.0 + i);
    table.touch(v4(2000, hostNumber(0)), 500.0);  // the first becomes the most recent
    // One flow past capacity evicts the least recently active flow, host 1 on port 2001.
    const auto next = table.touch(v4(9999), 501.0);
    ASSERT_EQ(next.evicted.size(), 1u);
    EXPECT_EQ(next.evicted[0].endpointText, hostNumber(1) + ":2001");
    EXPECT_EQ(table.size(), OSCFlowTable::capacity);

    const auto idle = table.pruneIdle(10.0 + 255 + OSCFlowTable::idleSeconds);
    // Everything last active at or before 265 s is idle for 60 s at 325 s.
    EXPECT_EQ(idle.size(), OSCFlowTable::capacity - 2);
    EXPECT_EQ(table.size(), 2u);
}

TEST(OSCFlowTable, AHostAtItsLimitOnlyDisplacesItsOwnFlows) {
    OSCFlowTable table;
    const auto other = table.touch(v4(1000, "10.0.0.2"), 0.0);
    for (std::uint16_t i = 0; i < 300; ++i) {
        const auto touched = table.touch(v4(3000 + i), 1.0 + i);
        EXPECT_TRUE(touched.created);
        for (const auto& evicted : touched.evicted) EXPECT_EQ(evicted.hostText, "10.0.0.1") << i;
    }
    EXPECT_EQ(table.size(), OSCFlowTable::perHost + 1);
    EXPECT_NE(table.find(other.flow.id), nullptr) << "the other host's older flow stays";
}

TEST(OSCFlowTable, AFlowHoldingATalkbackLeaseIsNeverEvicted) {
    OSCFlowTable table;
    const auto holder = table.touch(v4(1000, "10.0.0.2"), 0.0);
    // Lease holders are named by owner string, not by flow id.
    table.setLeaseHolders({holder.flow.owner});
    // Flood from many hosts: the oldest flow holds a lease and survives.
    for (std::size_t i = 0; i < 3 * OSCFlowTable::capacity; ++i) {
        // Every packet uses port 4000 from a fresh host, so only the total capacity forces
        // evictions. Three times capacity is enough to cycle the table several times.
        const auto touched = table.touch(v4(4000, hostNumber(i)), 1.0 + static_cast<double>(i));
        for (const auto& evicted : touched.evicted) EXPECT_NE(evicted.id, holder.flow.id);
    }
    ASSERT_NE(table.find(holder.flow.id), nullptr);
    EXPECT_TRUE(table.find(holder.flow.id)->holdsLease);
    EXPECT_EQ(table.size(), OSCFlowTable::capacity);

    // With every candidate holding a lease, a newcomer is refused instead.
    OSCFlowTable full;
    std::set<std::string> owners;
    for (std::size_t i = 0; i < OSCFlowTable::perHost; ++i) {
        owners.insert(full.touch(v4(static_cast<std::uint16_t>(5000 + i)), 0.0).flow.owner);
    }
    full.setLeaseHolders(owners);
    const auto refused = full.touch(v4(6000), 1.0);
    EXPECT_TRUE(refused.refused);
    EXPECT_FALSE(refused.created);
    EXPECT_TRUE(refused.evicted.empty());
    EXPECT_EQ(full.size(), OSCFlowTable::perHost);
    full.setLeaseHolders({});
    EXPECT_TRUE(full.touch(v4(6000), 2.0).created) << "released leases make their flows evictable again";
}

TEST(OSCRemoteClients, RegisterRefreshPruneAndCapacity) {
    OSCRemoteClients clients;
    // Refreshing an unknown endpoint registers nothing and ends nothing.
    EXPECT_TRUE(clients.refresh("a:1", 1, 0.0).empty());
    EXPECT_EQ(clients.size(), 0u) << "only a ping registers";
    clients.registerClient("a:1", 1, 0.0);
    clients.refresh("a:1", 1, 5.0);
    // Silence is measured from the refresh at 5 s. The limit is 15 s and pruning needs strictly
    // more, so 20.001 ends flow 1.
    EXPECT_TRUE(clients.prune(20.0).empty()) << "15 s exactly is not yet silent";
    EXPECT_EQ(clients.prune(20.001), (std::vector<std::uint64_t>{1}));

    // A new flow under a known endpoint replaces the old one, which is ended.
    clients.registerClient("b:2", 2, 0.0);
    // registerClient returns the flow ids it ends, and here flow 2 is replaced by flow 3.
    EXPECT_EQ(clients.registerClient("b:2", 3, 1.0), (std::vector<std::uint64_t>{2}));
    // Removing with the stale flow id 2 leaves the client under flow 3; only its current flow id
    // removes it.
    clients.removeFlow("b:2", 2);
    EXPECT_EQ(clients.size(), 1u);
    clients.removeFlow("b:2", 3);
    EXPECT_EQ(clients.size(), 0u);

    // Client ci registers at 50 + i s. Re-registering c0 at 99 s leaves c1, flow 101, as the least
    // recent, so a new endpoint at capacity ends that flow.
    for (std::uint64_t i = 0; i < OSCRemoteClients::capacity; ++i) clients.registerClient("c" + std::to_string(i) + ":1", 100 + i, 50.0 + i);
    clients.registerClient("c0:1", 100, 99.0);
    EXPECT_EQ(clients.registerClient("new:1", 500, 100.0), (std::vector<std::uint64_t>{101}));
    EXPECT_EQ(clients.size(), OSCRemoteClients::capacity);
}

TEST(OSCRemoteClients, OtherHostsAreConfirmedByTheirSecondPacketAndCappedPerHost) {
    OSCRemoteClients clients;
    clients.registerClient("10.0.0.7:9000", 1, 0.0);
    clients.registerClient("127.0.0.1:9000", 2, 0.0);
    clients.registerClient("[::1]:9000", 3, 0.0);
    EXPECT_FALSE(clients.isConfirmed("10.0.0.7:9000")) << "a single ping may carry a forged address";
    // Loopback endpoints, IPv4 and IPv6 alike, count as confirmed on registration. flows lists
    // only confirmed clients, so flow 1 is missing until it is refreshed.
    EXPECT_TRUE(clients.isConfirmed("127.0.0.1:9000"));
    EXPECT_EQ(clients.flows(), (std::vector<std::uint64_t>{2, 3}));
    clients.refresh("10.0.0.7:9000", 1, 1.0);
    EXPECT_TRUE(clients.isConfirmed("10.0.0.7:9000"));
    EXPECT_EQ(clients.flows().size(), 3u);

    // Forty pings from one host displace only that host's own registrations.
    for (std::uint64_t i = 0; i < 40; ++i) {
        for (const auto ended : clients.registerClient("10.0.0.9:" + std::to_string(100 + i), 100 + i, 2.0 + i)) {
            EXPECT_GE(ended, 100u);
        }
    }
    EXPECT_EQ(clients.size(), 3 + OSCRemoteClients::perHost);
    EXPECT_TRUE(clients.contains("10.0.0.7:9000"));
    EXPECT_TRUE(clients.contains("127.0.0.1:9000"));

    // When the table is full, a peer that never confirmed goes before a silent confirmed one.
    OSCRemoteClients full;
    for (std::uint64_t i = 0; i < OSCRemoteClients::capacity; ++i) {
        const std::string endpoint = "10.2.0." + std::to_string(i) + ":1";
        full.registerClient(endpoint, i, static_cast<double>(i));
        // Every endpoint except i = 20 is refreshed at once and so confirmed. At capacity, the
        // unconfirmed flow 20 is ended even though flow 0 is older.
        if (i != 20) full.refresh(endpoint, i, static_cast<double>(i));
    }
    EXPECT_EQ(full.registerClient("10.3.0.1:1", 99, 50.0), (std::vector<std::uint64_t>{20}));
}

TEST(OSCReplyRateLimiter, OneAnswerPerEndpointEveryTwoSecondsWithinTheBudget) {
    OSCReplyRateLimiter limiter;
    // The first answer to a:1 at 100 s passes. At 101.9 s it is still within two seconds and
    // refused, and at exactly 102.0 s it passes.
    EXPECT_TRUE(limiter.allow("a:1", 30000, 100.0));
    EXPECT_FALSE(limiter.allow("a:1", 10, 101.9));
    EXPECT_TRUE(limiter.allow("a:1", 10, 102.0));
    EXPECT_TRUE(limiter.allow("b:1", 30000, 102.0));
    // Many forged sources drain the shared budget.
    int allowed = 0;
    // Each 30000-byte answer to a new endpoint is charged to the shared budget, so fewer than ten
    // fit at one instant.
    for (int i = 0; i < 100; ++i) allowed += limiter.allow("f:" + std::to_string(i), 30000, 102.0) ? 1 : 0;
    EXPECT_LT(allowed, 10);
    EXPECT_TRUE(limiter.allow("later:1", 30000, 103.5)) << "the budget refills";
}

TEST(OSCReplyRateLimiter, PublishedTrafficSpendsTheSameBudget) {
    OSCReplyRateLimiter limiter;
    std::size_t spent = 0;
    while (limiter.spend(1000, 10.0)) spent += 1000;
    EXPECT_EQ(spent, OSCReplyRateLimiter::bytesPerSecond / 1000 * 1000);
    EXPECT_FALSE(limiter.allow("a", 1000, 10.0)) << "answers wait for the budget too";
    // After 10 ms the refill already covers 1000 more bytes.
    EXPECT_TRUE(limiter.spend(1000, 10.01));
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
    // The TXT record carries only the host identifier, under the key id.
    EXPECT_EQ(all.service->txt, (std::map<std::string, std::string>{{"id", OSCHostIdentity::current().identifier}}));
    ASSERT_EQ(all.binds().size(), 1u);
    EXPECT_EQ(all.binds()[0].host, "::");
    // A single :: bind with v6Only false also takes IPv4 peers, through mapped addresses.
    EXPECT_FALSE(all.binds()[0].v6Only);
}

TEST(OSCServerListenerConfig, ArgumentLessCommands) {
    // Only these two addresses are applied with no arguments; any other argument-less setter is
    // answered as a query.
    EXPECT_EQ(oscNoArgCommandEndpoints(), (std::set<std::string>{"/FENTO/scene/ab", "/FENTO/room/setzero"}));
}

}  // namespace
}  // namespace zevro
