#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zevro {

/// Peers that announced themselves with a ping while the server listens on
/// every interface, keyed by endpoint text. Each is forgotten after more than
/// 15 s of silence; at most `capacity`, the longest silent evicted.
/// Operations return the flows whose registration ended, for the caller to
/// close.
class OSCRemoteClients {
public:
    static constexpr std::size_t capacity = 32;
    static constexpr double silenceSeconds = 15.0;

    struct Client {
        std::uint64_t flow = 0;
        double lastSeen = 0;
    };

    std::vector<std::uint64_t> registerClient(const std::string& endpoint, std::uint64_t flow, double now);
    /// Keeps a registered peer alive; never registers one.
    std::vector<std::uint64_t> refresh(const std::string& endpoint, std::uint64_t flow, double now);
    std::vector<std::uint64_t> prune(double now);
    /// Forgets the client under `endpoint` when it is this flow.
    void removeFlow(const std::string& endpoint, std::uint64_t flow);
    std::vector<std::uint64_t> removeAll();

    bool contains(const std::string& endpoint) const { return clients_.count(endpoint) != 0; }
    std::size_t size() const { return clients_.size(); }
    std::vector<std::uint64_t> flows() const;

private:
    std::map<std::string, Client> clients_;
};

}  // namespace zevro
