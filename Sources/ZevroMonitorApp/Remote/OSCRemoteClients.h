#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zevro {

/// Peers that announced themselves with a ping while the server listens on
/// every interface, keyed by endpoint text. Each is forgotten after more than
/// 15 s of silence; at most `capacity`, and at most `perHost` from one
/// address (a host at its limit only displaces its own), the longest silent
/// evicted. A client on another host is confirmed by its second packet:
/// a ping's source address may be forged, and only a peer that keeps talking
/// gets the meters and diffs (`flows`). Operations return the flows whose
/// registration ended, for the caller to close.
class OSCRemoteClients {
public:
    static constexpr std::size_t capacity = 32;
    static constexpr std::size_t perHost = 8;
    static constexpr double silenceSeconds = 15.0;

    struct Client {
        std::uint64_t flow = 0;
        double lastSeen = 0;
        bool confirmed = false;
    };

    std::vector<std::uint64_t> registerClient(const std::string& endpoint, std::uint64_t flow, double now);
    /// Keeps a registered peer alive; never registers one.
    std::vector<std::uint64_t> refresh(const std::string& endpoint, std::uint64_t flow, double now);
    std::vector<std::uint64_t> prune(double now);
    /// Forgets the client under `endpoint` when it is this flow.
    void removeFlow(const std::string& endpoint, std::uint64_t flow);
    std::vector<std::uint64_t> removeAll();

    bool contains(const std::string& endpoint) const { return clients_.count(endpoint) != 0; }
    bool isConfirmed(const std::string& endpoint) const;
    std::size_t size() const { return clients_.size(); }
    /// The flows of the confirmed clients: those that receive what the server publishes.
    std::vector<std::uint64_t> flows() const;

private:
    std::map<std::string, Client> clients_;
};

}  // namespace zevro
