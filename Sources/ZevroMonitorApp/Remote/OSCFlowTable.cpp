/*
 * Keeps a bounded vector of flows, one per UDP source endpoint, and gives the caller the flows it
 * removes so the caller can end them. `touch` finds the sender's flow, or appends a new one with a
 * fresh owner. When the sender's host is at its limit, or the table is full, `touch` first evicts
 * the least recently active flow that holds no lease. Lease flags are only as current as the last
 * `setLeaseHolders` call. `pruneIdle`, `remove` and `removeAll` drop flows in the same way.
 */
#include "ZevroMonitorApp/Remote/OSCFlowTable.h"

#include <algorithm>
#include <utility>

#include "Platform/Crypto/UUID.h"

namespace zevro {

// Uses the last colon, so "[::1]:9000" gives "[::1]" even though the address itself contains
// colons. Text with no colon comes back whole.
std::string oscHostOfEndpoint(const std::string& endpointText) {
    const auto colon = endpointText.rfind(':');
    return colon == std::string::npos ? endpointText : endpointText.substr(0, colon);
}

// An exact text match, so only these two spellings count as loopback.
bool oscIsLocalHost(const std::string& hostText) { return hostText == "127.0.0.1" || hostText == "[::1]"; }

OSCFlowTable::Touched OSCFlowTable::touch(const platform::UdpEndpoint& endpoint, double now) {
    Touched result;
    // Tries the cached index first. The bounds check is needed because erasures can leave
    // `lastHit_` past the end.
    if (lastHit_ >= flows_.size() || !(flows_[lastHit_].endpoint == endpoint)) {
        const auto found =
            std::find_if(flows_.begin(), flows_.end(), [&](const OSCFlow& f) { return f.endpoint == endpoint; });
        // A miss yields `size()`, which the next test treats as "not found".
        lastHit_ = static_cast<std::size_t>(found - flows_.begin());
    }
    if (lastHit_ < flows_.size()) {
        flows_[lastHit_].lastActive = now;
        result.flow = flows_[lastHit_];
        return result;
    }
    // The id comes from `nextID_` but is only committed by the increment below, so a refused
    // attempt uses up no id.
    OSCFlow flow{nextID_, endpoint, endpoint.description(), {}, {}, now, false};
    flow.hostText = oscHostOfEndpoint(flow.endpointText);
    const auto fromHost = static_cast<std::size_t>(
        std::count_if(flows_.begin(), flows_.end(), [&](const OSCFlow& f) { return f.hostText == flow.hostText; }));
    // Example: a host already owning 32 flows evicts only among its own. A full table of 256 with
    // the host under its limit evicts from any host, because the empty host string means any host.
    if (fromHost >= perHost || flows_.size() >= capacity) {
        const auto victim = evictionCandidate(fromHost >= perHost ? flow.hostText : std::string{});
        if (!victim) {
            result.refused = true;
            return result;
        }
        // The flow is moved out before the erase so the caller can end it.
        result.evicted.push_back(std::move(flows_[*victim]));
        flows_.erase(flows_.begin() + static_cast<std::ptrdiff_t>(*victim));
    }
    ++nextID_;
    // A fresh UUID per flow means an endpoint that comes back never inherits an earlier flow's
    // lease.
    flow.owner = "osc-udp:" + platform::randomUUIDString();
    flows_.push_back(flow);
    lastHit_ = flows_.size() - 1;
    result.flow = std::move(flow);
    result.created = true;
    return result;
}

// A linear scan that skips leased flows and, when `host` is not empty, other hosts. The strict `<`
// keeps the lowest index on ties, and nullopt means every candidate holds a lease.
std::optional<std::size_t> OSCFlowTable::evictionCandidate(const std::string& host) const {
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < flows_.size(); ++i) {
        const OSCFlow& f = flows_[i];
        if (f.holdsLease || (!host.empty() && f.hostText != host)) continue;
        if (!oldest || f.lastActive < flows_[*oldest].lastActive) oldest = i;
    }
    return oldest;
}

const OSCFlow* OSCFlowTable::find(std::uint64_t id) const {
    const auto found = std::find_if(flows_.begin(), flows_.end(), [&](const OSCFlow& f) { return f.id == id; });
    return found == flows_.end() ? nullptr : &*found;
}

std::optional<OSCFlow> OSCFlowTable::remove(std::uint64_t id) {
    const auto found = std::find_if(flows_.begin(), flows_.end(), [&](const OSCFlow& f) { return f.id == id; });
    if (found == flows_.end()) return std::nullopt;
    OSCFlow flow = std::move(*found);
    flows_.erase(found);
    return flow;
}

void OSCFlowTable::setLeaseHolders(const std::set<std::string>& owners) {
    // Every flow is recomputed, so owners missing from the set lose their flag.
    for (auto& flow : flows_) flow.holdsLease = owners.count(flow.owner) != 0;
}

std::vector<OSCFlow> OSCFlowTable::pruneIdle(double now) {
    std::vector<OSCFlow> removed;
    std::erase_if(flows_, [&](const OSCFlow& f) {
        // The test is inclusive: a flow idle exactly 60 s is pruned.
        if (now - f.lastActive < idleSeconds) return false;
        removed.push_back(f);
        return true;
    });
    return removed;
}

// Leaves `nextID_` alone, and a stale `lastHit_` is caught by the bounds check in `touch`.
std::vector<OSCFlow> OSCFlowTable::removeAll() { return std::exchange(flows_, {}); }

}  // namespace zevro
