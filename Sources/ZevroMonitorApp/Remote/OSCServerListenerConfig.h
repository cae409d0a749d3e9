#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Net/UdpListener.h"

namespace zevro {

/// A network service description the server would announce on the LAN.
struct OSCServiceDescription {
    std::string name;
    std::string type;
    std::map<std::string, std::string> txt;
    bool operator==(const OSCServiceDescription&) const = default;
};

/// Where the OSC server listens: loopback only, or every interface with a
/// service description.
struct OSCServerListenerConfig {
    bool requiresLoopback = true;
    std::optional<OSCServiceDescription> service;

    static OSCServerListenerConfig make(bool bindAll, bool testForceLoopbackNoAdvertise);

    /// Loopback binds both 127.0.0.1 and ::1 ("localhost" may resolve to
    /// either); every interface is one dual-stack [::] socket.
    std::vector<platform::UdpListener::Bind> binds() const;
};

/// Argument-less addresses that are commands rather than queries.
const std::set<std::string>& oscNoArgCommandEndpoints();

}  // namespace zevro
