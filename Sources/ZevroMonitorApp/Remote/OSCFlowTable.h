#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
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
    std::string owner;
    double lastActive = 0;
};

/// The server's flows, one per source endpoint. Bounded, because in
/// bind-all mode any address on the network (or a spoofed one) can open
/// one: at most `capacity`, least recently active evicted, idle ones dropped.
class OSCFlowTable {
public:
    static constexpr std::size_t capacity = 256;
    static constexpr double idleSeconds = 60.0;

    struct Touched {
        OSCFlow flow;
        bool created = false;
        std::vector<OSCFlow> evicted;
    };
    /// The flow of `endpoint`, made if new; marks it active at `now`.
    Touched touch(const platform::UdpEndpoint& endpoint, double now);
    const OSCFlow* find(std::uint64_t id) const;
    std::optional<OSCFlow> remove(std::uint64_t id);
    /// Removes flows idle for `idleSeconds` or more.
    std::vector<OSCFlow> pruneIdle(double now);
    std::vector<OSCFlow> removeAll();
    std::size_t size() const { return flows_.size(); }

private:
    std::vector<OSCFlow> flows_;
    std::uint64_t nextID_ = 1;
};

}  // namespace zevro
