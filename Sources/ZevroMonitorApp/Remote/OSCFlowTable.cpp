#include "ZevroMonitorApp/Remote/OSCFlowTable.h"

#include <algorithm>
#include <utility>

#include "Platform/Crypto/UUID.h"

namespace zevro {

OSCFlowTable::Touched OSCFlowTable::touch(const platform::UdpEndpoint& endpoint, double now) {
    Touched result;
    const auto found = std::find_if(flows_.begin(), flows_.end(), [&](const OSCFlow& f) { return f.endpoint == endpoint; });
    if (found != flows_.end()) {
        found->lastActive = now;
        result.flow = *found;
        return result;
    }
    if (flows_.size() >= capacity) {
        const auto oldest = std::min_element(flows_.begin(), flows_.end(), [](const OSCFlow& a, const OSCFlow& b) {
            return a.lastActive < b.lastActive;
        });
        result.evicted.push_back(*oldest);
        flows_.erase(oldest);
    }
    OSCFlow flow{nextID_++, endpoint, endpoint.description(), "osc-udp:" + platform::randomUUIDString(), now};
    flows_.push_back(flow);
    result.flow = std::move(flow);
    result.created = true;
    return result;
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

std::vector<OSCFlow> OSCFlowTable::pruneIdle(double now) {
    std::vector<OSCFlow> removed;
    std::erase_if(flows_, [&](const OSCFlow& f) {
        if (now - f.lastActive < idleSeconds) return false;
        removed.push_back(f);
        return true;
    });
    return removed;
}

std::vector<OSCFlow> OSCFlowTable::removeAll() { return std::exchange(flows_, {}); }

}  // namespace zevro
