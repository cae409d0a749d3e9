/*
 * Decides where the OSC server listens: loopback only, or every interface with a LAN service
 * description built from the current host identity. It also holds the fixed set of argument-less
 * addresses that are treated as commands.
 */
#include "ZevroMonitorApp/Remote/OSCServerListenerConfig.h"

#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"

namespace zevro {

OSCServerListenerConfig OSCServerListenerConfig::make(bool bindAll, bool testForceLoopbackNoAdvertise) {
    OSCServerListenerConfig config;
    // The test flag forces loopback even when bindAll is set, and in that case no service
    // description is built.
    config.requiresLoopback = testForceLoopbackNoAdvertise || !bindAll;
    if (!config.requiresLoopback) {
        const auto& identity = OSCHostIdentity::current();
        config.service = OSCServiceDescription{"FENTO Rovoruv @ " + identity.displayName, "_fento-osc._udp",
                                               {{"id", identity.identifier}}};
    }
    return config;
}

std::vector<platform::UdpListener::Bind> OSCServerListenerConfig::binds() const {
    if (requiresLoopback) return {{"127.0.0.1", true}, {"::1", true}};
    return {{"::", false}};
}

const std::set<std::string>& oscNoArgCommandEndpoints() {
    static const std::set<std::string> endpoints{"/FENTO/scene/ab", "/FENTO/room/setzero"};
    return endpoints;
}

}  // namespace zevro
