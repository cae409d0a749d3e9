#include "ZevroMonitorApp/Remote/OSCRemoteClients.h"

#include <algorithm>

namespace zevro {

std::vector<std::uint64_t> OSCRemoteClients::registerClient(const std::string& endpoint, std::uint64_t flow,
                                                             double now) {
    std::vector<std::uint64_t> ended;
    if (const auto found = clients_.find(endpoint); found != clients_.end()) {
        if (found->second.flow != flow) ended.push_back(found->second.flow);
        found->second = {flow, now};
        return ended;
    }
    if (clients_.size() >= capacity) {
        const auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
            return a.second.lastSeen < b.second.lastSeen;
        });
        ended.push_back(oldest->second.flow);
        clients_.erase(oldest);
    }
    clients_[endpoint] = {flow, now};
    return ended;
}

std::vector<std::uint64_t> OSCRemoteClients::refresh(const std::string& endpoint, std::uint64_t flow, double now) {
    if (!contains(endpoint)) return {};
    return registerClient(endpoint, flow, now);
}

std::vector<std::uint64_t> OSCRemoteClients::prune(double now) {
    std::vector<std::uint64_t> ended;
    std::erase_if(clients_, [&](const auto& entry) {
        if (now - entry.second.lastSeen <= silenceSeconds) return false;
        ended.push_back(entry.second.flow);
        return true;
    });
    return ended;
}

void OSCRemoteClients::removeFlow(const std::string& endpoint, std::uint64_t flow) {
    const auto found = clients_.find(endpoint);
    if (found != clients_.end() && found->second.flow == flow) clients_.erase(found);
}

std::vector<std::uint64_t> OSCRemoteClients::removeAll() {
    auto ended = flows();
    clients_.clear();
    return ended;
}

std::vector<std::uint64_t> OSCRemoteClients::flows() const {
    std::vector<std::uint64_t> result;
    for (const auto& [endpoint, client] : clients_) result.push_back(client.flow);
    return result;
}

}  // namespace zevro
