/*
 * Starts and stops the OSC server from stored preferences and reacts to its errors. startOSCServer
 * reads the ports, send host and bind mode, then creates a server whose error callback only acts
 * for the server currently held. The server is kept in oscServer_ only when it binds a port. A
 * failure is logged, stored in oscMessage_ and passed to both callbacks. setOSCApplication and
 * restartOSCServer rebuild the server by stopping and starting it, and all entry points assert the
 * main thread.
 */
#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Remote/OSCServer.h"

namespace zevro {

// Examples: 0 or a negative value gives fallback, 80 gives 1024, 70000 or 65535 gives 65535
// through the upper branch, and 9000 stays 9000.
std::uint16_t EngineBridge::oscPort(std::int64_t stored, std::uint16_t fallback) {
    if (stored <= 0) return fallback;
    if (stored <= 1024) return 1024;
    if (stored > 65534) return 65535;
    return static_cast<std::uint16_t>(stored);
}

void EngineBridge::startOSCServer() {
    assertMainThread("startOSCServer");
    if (oscServer_) return;
    const auto store = preferences();
    OSCServer::Settings settings;
    settings.listenPort = oscPort(store->integerValue("oscListenPort"), defaultOSCListenPort);
    settings.sendHost = store->stringValue("oscSendHost").value_or("127.0.0.1");
    settings.sendPort = oscPort(store->integerValue("oscSendPort"), defaultOSCSendPort);
    settings.bindAll = store->boolValue("oscBindAll");

    // The server reports at most once, on the main queue; a report from a
    // server that is no longer ours (stopped, failed at start, replaced) is stale.
    auto self = std::make_shared<std::weak_ptr<OSCServer>>();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    auto server = OSCServer::make(settings, oscApplication_, [weak, self](const std::string& message) {
        auto bridge = weak.lock();
        // The bridge stops the server before recording and reporting the message.
        if (!bridge || !bridge->oscServer_ || bridge->oscServer_ != self->lock()) return;
        bridge->systemLog("[EngineBridge] OSC server error: " + message);
        bridge->stopOSCServer();
        bridge->oscMessage_ = message;
        if (bridge->onOscMessage) bridge->onOscMessage(message);
        if (bridge->onOscServerError) bridge->onOscServerError(message);
    });
    *self = server;

    std::string failure;
    try {
        server->start();
        // A port that cannot be bound leaves the listener without a socket.
        if (server->boundPort() == 0) failure = "could not bind UDP port " + std::to_string(settings.listenPort);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    // Only a server that started and bound a port is kept; on failure the half-started server is
    // stopped and nothing is held.
    if (failure.empty()) {
        oscServer_ = std::move(server);
        return;
    }
    systemLog("[EngineBridge] OSC server start failed: " + failure);
    server->stop();
    oscServer_.reset();
    const std::string message = "osc: port " + std::to_string(settings.listenPort) + " unavailable";
    oscMessage_ = message;
    if (onOscMessage) onOscMessage(message);
    if (onOscServerError) onOscServerError(message);
}

void EngineBridge::setOSCApplication(std::weak_ptr<OSCApplication> application) {
    assertMainThread("setOSCApplication");
    oscApplication_ = std::move(application);
    // A running server is rebuilt so it uses the new application; otherwise the application is
    // only stored for the next start.
    if (oscServer_) {
        stopOSCServer();
        startOSCServer();
    }
}

void EngineBridge::stopOSCServer() {
    assertMainThread("stopOSCServer");
    if (oscServer_) oscServer_->stop();
    oscServer_.reset();
}

void EngineBridge::restartOSCServer() {
    assertMainThread("restartOSCServer");
    stopOSCServer();
    // The server is stopped unconditionally and started again only when the oscEnabled preference
    // is set, so clearing that preference and restarting leaves OSC off.
    if (preferences()->boolValue("oscEnabled")) startOSCServer();
}

}  // namespace zevro
