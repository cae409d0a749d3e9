/*
 * Tracks pinging peers in a map keyed by endpoint text. `registerClient` runs on pings, `refresh`
 * on other packets, and `prune` on a timer. Each returns the flow ids whose registration ended,
 * and the caller must close those flows. Only confirmed clients are listed by `flows` as
 * recipients.
 */
#include "ZevroMonitorApp/Remote/OSCRemoteClients.h"

#include <algorithm>

#include "ZevroMonitorApp/Remote/OSCFlowTable.h"

namespace zevro {

std::vector<std::uint64_t> OSCRemoteClients::registerClient(const std::string& endpoint, std::uint64_t flow,
                                                             double now) {
    std::vector<std::uint64_t> ended;
    if (const auto found = clients_.find(endpoint); found != clients_.end()) {
        // When the same endpoint re-registers under a new flow, the old flow's registration ends.
        if (found->second.flow != flow) ended.push_back(found->second.flow);
        // A packet after the one that registered it confirms the peer.
        found->second = {flow, now, true};
        return ended;
    }
    const std::string host = oscHostOfEndpoint(endpoint);
    const auto sameHost = [&](const std::pair<const std::string, Client>& entry) {
        return oscHostOfEndpoint(entry.first) == host;
    };
    // Counts the host's clients by parsing every key, which is linear in the map size for each new
    // registration.
    const bool hostFull = static_cast<std::size_t>(std::count_if(clients_.begin(), clients_.end(), sameHost)) >= perHost;
    if (hostFull || clients_.size() >= capacity) {
        // Peers that never confirmed go first, then the longest silent.
        const auto before = [](const Client& a, const Client& b) {
            // Example: an unconfirmed client last seen at 10 goes before a confirmed one last seen
            // at 5. Among equals, the smaller `lastSeen` goes first.
            return a.confirmed != b.confirmed ? !a.confirmed : a.lastSeen < b.lastSeen;
        };
        auto oldest = clients_.end();
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            // When the host is full, only its own clients are candidates. It has at least
            // `perHost` entries, so one is always found.
            if (hostFull && !sameHost(*it)) continue;
            if (oldest == clients_.end() || before(it->second, oldest->second)) oldest = it;
        }
        ended.push_back(oldest->second.flow);
        clients_.erase(oldest);
    }
    // A loopback peer is confirmed at once, since no other host can send from that address. Any
    // other peer waits for its second packet.
    clients_[endpoint] = {flow, now, oscIsLocalHost(host)};
    return ended;
}

std::vector<std::uint64_t> OSCRemoteClients::refresh(const std::string& endpoint, std::uint64_t flow, double now) {
    // Packets other than pings never create a registration.
    if (!contains(endpoint)) return {};
    return registerClient(endpoint, flow, now);
}

std::vector<std::uint64_t> OSCRemoteClients::prune(double now) {
    std::vector<std::uint64_t> ended;
    std::erase_if(clients_, [&](const auto& entry) {
        // The test is strict: a client silent exactly 15 s survives.
        if (now - entry.second.lastSeen <= silenceSeconds) return false;
        ended.push_back(entry.second.flow);
        return true;
    });
    return ended;
}

void OSCRemoteClients::removeFlow(const std::string& endpoint, std::uint64_t flow) {
    const auto found = clients_.find(endpoint);
    // Matching the flow id keeps an ended older flow from removing a newer registration for the
    // same endpoint.
    if (found != clients_.end() && found->second.flow == flow) clients_.erase(found);
}

std::vector<std::uint64_t> OSCRemoteClients::removeAll() {
    std::vector<std::uint64_t> ended;
    for (const auto& [endpoint, client] : clients_) ended.push_back(client.flow);
    clients_.clear();
    return ended;
}

bool OSCRemoteClients::isConfirmed(const std::string& endpoint) const {
    const auto found = clients_.find(endpoint);
    return found != clients_.end() && found->second.confirmed;
}

std::vector<std::uint64_t> OSCRemoteClients::flows() const {
    std::vector<std::uint64_t> result;
    for (const auto& [endpoint, client] : clients_) {
        // Unconfirmed clients get nothing published to them.
        if (client.confirmed) result.push_back(client.flow);
    }
    return result;
}

}  // namespace zevro
