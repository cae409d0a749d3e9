#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Net/UdpListener.h"

namespace zevro {

/// One remote endpoint that sent to the server, with the control owner made
/// for it ("osc-udp:" and a fresh UUID: two flows never share an owner).
struct OSCFlow {
    std::uint64_t id = 0;
    platform::UdpEndpoint endpoint;
    std::string endpointText;
    /// The endpoint's address without the port ("a.b.c.d" or "[v6]").
    std::string hostText;
    std::string owner;
    double lastActive = 0;
    /// The owner holds a talkback lease: such a flow is never evicted.
    bool holdsLease = false;
};

/// The address part of an endpoint text ("10.0.0.1:9000" -> "10.0.0.1").
std::string oscHostOfEndpoint(const std::string& endpointText);
/// This computer's loopback address, which no other host can send from.
bool oscIsLocalHost(const std::string& hostText);

/// The server's flows, one per source endpoint. Bounded, because in
/// bind-all mode any address on the network (or a spoofed one) can open
/// one: at most `capacity`, at most `perHost` from one address, least
/// recently active evicted (a host at its limit only evicts its own), idle
/// ones dropped. A flow whose owner holds a talkback lease is never evicted.
class OSCFlowTable {
public:
    static constexpr std::size_t capacity = 256;
    static constexpr std::size_t perHost = 32;
    static constexpr double idleSeconds = 60.0;

    struct Touched {
        OSCFlow flow;
        bool created = false;
        /// No flow could be made: every candidate for eviction holds a lease.
        bool refused = false;
        std::vector<OSCFlow> evicted;
    };
    /// The flow of `endpoint`, made if new; marks it active at `now`.
    Touched touch(const platform::UdpEndpoint& endpoint, double now);
    const OSCFlow* find(std::uint64_t id) const;
    std::optional<OSCFlow> remove(std::uint64_t id);
    /// Marks the flows whose owners hold a lease now.
    void setLeaseHolders(const std::set<std::string>& owners);
    /// Removes flows idle for `idleSeconds` or more.
    std::vector<OSCFlow> pruneIdle(double now);
    std::vector<OSCFlow> removeAll();
    std::size_t size() const { return flows_.size(); }

private:
    std::optional<std::size_t> evictionCandidate(const std::string& host) const;

    std::vector<OSCFlow> flows_;
    std::uint64_t nextID_ = 1;
    // Where the last packet's flow was found: a busy sender hits it first.
    std::size_t lastHit_ = 0;
};

}  // namespace zevro
