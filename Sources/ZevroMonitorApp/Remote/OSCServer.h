#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Platform/Net/UdpListener.h"
#include "Platform/Net/UdpSender.h"
#include "ZevroMonitorApp/Remote/OSCApplication.h"
#include "ZevroMonitorApp/Remote/OSCFlowTable.h"
#include "ZevroMonitorApp/Remote/OSCRemoteClients.h"
#include "ZevroMonitorApp/Remote/OSCReplyRateLimiter.h"
#include "ZevroMonitorApp/Remote/OSCServerListenerConfig.h"
#include "ZevroMonitorApp/Remote/OSCStateReadout.h"
#include "ZevroMonitorApp/Remote/OSCTalkbackPeerLeases.h"

namespace zevro {

/// The four loudness figures sent with the meters.
struct OSCLoudnessFigures {
    float integrated = 0;
    float shortTerm = 0;
    float range = 0;
    float truePeak = 0;
};

/// Lets OSC controllers read and change the control state over UDP.
///
/// Datagrams are received and decoded on the server queue
/// ("local.zevro.osc.server"); their messages are applied on the main queue,
/// one packet per batch. Decoded packets wait for the main thread in one
/// bounded list, taken by at most one main-queue task at a time: at most
/// `pendingPerSender` from one endpoint, `pendingPerHost` from one address
/// and `pendingOverall` in all; the excess is dropped and counted, so a
/// flood from one sender neither grows the main queue nor starves the others. Changes go out as diffs 50 ms after the first
/// change of a burst, a heartbeat repeats main volume and mute every second,
/// and peers that pinged (listening on every interface) also get meters.
/// Every start begins an epoch: work left over from an earlier start is
/// dropped, never applied. `start` and `stop` are called on the main thread.
class OSCServer : public std::enable_shared_from_this<OSCServer> {
public:
    static constexpr std::size_t pendingPerSender = 64;
    static constexpr std::size_t pendingPerHost = 256;
    static constexpr std::size_t pendingOverall = 1024;

    struct Settings {
        std::uint16_t listenPort = 41234;
        std::string sendHost = "127.0.0.1";
        std::uint16_t sendPort = 41235;
        bool bindAll = false;
        bool testForceLoopbackNoAdvertise = false;
    };
    using ErrorHandler = std::function<void(const std::string& message)>;

    static std::shared_ptr<OSCServer> make(Settings settings, std::weak_ptr<OSCApplication> application,
                                           ErrorHandler onError = {});
    ~OSCServer();
    OSCServer(const OSCServer&) = delete;
    OSCServer& operator=(const OSCServer&) = delete;

    /// Throws std::system_error (EINVAL) for a send port of 0. A port that
    /// cannot be bound is reported through the error handler, once.
    void start();
    void stop();
    bool isRunning() const { return running_.load(); }
    /// The bind-error handler; read and replaced on the main thread only.
    const ErrorHandler& errorHandler() const { return onError_; }
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    /// The port the listener holds (the chosen one when 0 was asked for).
    std::uint16_t boundPort();
    const Settings& settings() const { return settings_; }

    /// Any thread: schedules a diff of the state.
    void notifyStateChanged();
    /// The whole state in runs of bundles: to one flow, or to the send peer
    /// and every remote client (then the diff baseline is reset).
    void sendFullState(std::optional<std::uint64_t> flow = std::nullopt);
    /// One bundle: to one flow, or to the send peer and every remote client.
    void sendMessages(std::vector<OSCMessage> messages, std::optional<std::uint64_t> flow = std::nullopt);
    /// Main thread. True when a meter bundle was built and handed over.
    bool publishMeters(std::optional<char> inputLetter, float inputPeakDB, std::optional<char> monitorLetter,
                       float monitorPeakDB, const std::vector<float>& channelPeaksDB,
                       const std::optional<OSCLoudnessFigures>& loudness);

    std::size_t remoteClientCount();
    void pruneRemoteClients(double now);
    std::size_t liveConnectionCount();
    std::uint64_t receivedPacketDispatchCount() const { return packetDispatches_.load(); }
    std::uint64_t processedDispatchCount() const { return processedDispatches_.load(); }
    /// Decoded packets dropped because too many were waiting for the main thread.
    std::uint64_t droppedPacketCount() const { return droppedPackets_.load(); }
    std::uint64_t serverEpoch();
    /// Main thread: the leases of momentary talkback.
    const OSCTalkbackPeerLeases& talkbackPeers() const { return talkbackPeers_; }
    void pruneTalkbackPeers(double now);

private:
    OSCServer(Settings settings, std::weak_ptr<OSCApplication> application, ErrorHandler onError);

    void onQueue(const std::function<void()>& work);
    // Server queue.
    void receive(std::uint64_t epoch, const platform::UdpEndpoint& from, std::span<const std::uint8_t> bytes);
    void endFlow(const OSCFlow& flow);
    void closeFlows(const std::vector<std::uint64_t>& flows);
    void reportError(const std::string& message);
    void cancelAllLocked();
    void releaseTalkbackPeer(const std::string& owner);
    void sendData(const OSCBytes& packet);
    void sendToRemotesOnly(const OSCBytes& packet);
    void sendToFlow(std::uint64_t flow, const std::vector<OSCBytes>& packets);
    void scheduleHeartbeat();
    void sendStateDiff(const std::vector<OSCMessage>& snapshot);
    bool enqueuePacket(std::uint64_t epoch, const OSCFlow& flow, std::vector<OSCMessage> messages);
    // Main queue.
    void applyPending();
    void syncLeaseHolders();
    void applyPacket(std::uint64_t epoch, std::uint64_t flow, const std::string& owner,
                     const std::vector<OSCMessage>& messages);
    void sendPong(std::uint64_t flow, std::int32_t echo);
    void answerQuery(OSCApplication& application, const std::string& address, std::uint64_t flow);
    void sendHeartbeat();
    bool setTalkbackHeld(bool held, const std::string& owner);

    Settings settings_;
    std::weak_ptr<OSCApplication> application_;
    ErrorHandler onError_;
    // Declared before the listener so it outlives it: the listener posts onto it.
    std::unique_ptr<platform::SerialQueue> queue_;

    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> packetDispatches_{0};
    std::atomic<std::uint64_t> processedDispatches_{0};
    std::atomic<std::uint64_t> droppedPackets_{0};

    struct PendingPacket {
        std::uint64_t epoch = 0;
        std::uint64_t flow = 0;
        std::string owner;
        std::vector<OSCMessage> messages;
    };
    // Packets on their way to the main thread.
    std::mutex pendingMutex_;
    std::vector<PendingPacket> pending_;
    std::unordered_map<std::uint64_t, std::size_t> pendingByFlow_;
    std::unordered_map<std::string, std::size_t> pendingByHost_;
    bool applyScheduled_ = false;

    // Written on the server queue under `liveMutex_`, so the main queue can
    // check a packet's epoch and owner without waiting behind the queue.
    std::mutex liveMutex_;
    std::uint64_t epochCounter_ = 0;
    std::optional<std::uint64_t> activeEpoch_;
    OSCFlowTable flows_;

    // Server queue only.
    std::unique_ptr<platform::UdpListener> listener_;
    platform::UdpSender sender_;
    OSCBridge::LastSentState lastSnapshotMap_;
    std::optional<platform::Cancellable> debounce_;
    platform::Cancellable heartbeat_;
    bool hasReportedError_ = false;
    OSCRemoteClients remoteClients_;
    OSCReplyRateLimiter replyLimiter_;

    // Main thread only.
    OSCTalkbackPeerLeases talkbackPeers_;
    double lastMeterSend_ = -1e300;
};

}  // namespace zevro
