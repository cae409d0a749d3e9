/*
 * Runs the OSC UDP server. A serial server queue owns the listener, the sender, the client
 * registry and the limiter, while the main queue applies packets to the application. A datagram is
 * parsed, its flow is touched under `liveMutex_`, and the packet is queued in `pending_` under
 * per-flow, per-host and overall caps. `applyPending` then drains that queue on the main queue.
 * Each `start` gets a new epoch, and callbacks from earlier epochs drop themselves. Publication
 * covers debounced state diffs, a one-second heartbeat that also prunes, and, in bind-all mode,
 * meters for confirmed remote clients.
 */
#include "ZevroMonitorApp/Remote/OSCServer.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "Platform/Dispatch/Clock.h"
#include "ZevroMonitorApp/Remote/OSCHostIdentity.h"

namespace zevro {

namespace {

// The window in which state changes are coalesced into one diff.
constexpr double debounceSeconds = 0.05;
constexpr double heartbeatSeconds = 1.0;
constexpr double meterInterval = 0.1;
constexpr const char* momentaryAddress = "/FENTO/talkback/momentary";
constexpr const char* volumeAddress = "/FENTO/main_Volume";
constexpr const char* muteAddress = "/FENTO/main_mute";

// A momentary address with no argument falls through to the query branch.
bool isMomentaryRequest(const OSCMessage& message) {
    return message.address == momentaryAddress && !message.args.empty();
}

}  // namespace

std::shared_ptr<OSCServer> OSCServer::make(Settings settings, std::weak_ptr<OSCApplication> application,
                                           ErrorHandler onError) {
    // The last reference may be dropped by a task on the server queue; a
    // queue cannot destroy itself from its own thread, so that case is
    // finished on the main queue.
    return std::shared_ptr<OSCServer>(new OSCServer(std::move(settings), std::move(application), std::move(onError)),
                                      [](OSCServer* server) {
                                          if (server->queue_->isCurrent()) {
                                              platform::MainQueue::shared().async([server] { delete server; });
                                          } else {
                                              delete server;
                                          }
                                      });
}

OSCServer::OSCServer(Settings settings, std::weak_ptr<OSCApplication> application, ErrorHandler onError)
    : settings_(std::move(settings)),
      application_(std::move(application)),
      onError_(std::move(onError)),
      queue_(std::make_unique<platform::SerialQueue>("local.zevro.osc.server")) {}

OSCServer::~OSCServer() { stop(); }

// Runs inline when already on the server queue, since a sync onto the same serial queue would
// deadlock.
void OSCServer::onQueue(const std::function<void()>& work) {
    if (queue_->isCurrent()) {
        work();
    } else {
        queue_->sync(work);
    }
}

// MARK: - Life cycle

void OSCServer::start() {
    // Calling start while already running does nothing.
    if (running_.load()) return;
    if (settings_.sendPort == 0) throw std::system_error(EINVAL, std::generic_category(), "OSC send port 0");
    const auto config = OSCServerListenerConfig::make(settings_.bindAll, settings_.testForceLoopbackNoAdvertise);
    // Nothing is sent at start: the baseline only keeps the next diff to what changes afterwards.
    std::vector<OSCMessage> baseline;
    // The snapshot is taken on the caller's thread, before the hop to the server queue.
    if (auto application = application_.lock()) baseline = application->snapshot();
    std::weak_ptr<OSCServer> weak = weak_from_this();
    // One step on the server queue, so a bind failure (posted behind it) finds the server started.
    onQueue([&] {
        // Example: after a restart moves the epoch from 3 to 4, datagrams and failures tagged 3
        // are ignored.
        std::uint64_t epoch = 0;
        {
            std::lock_guard lock{liveMutex_};
            epoch = ++epochCounter_;
            activeEpoch_ = epoch;
        }
        // Re-arms error reporting for this run.
        hasReportedError_ = false;
        listener_ = std::make_unique<platform::UdpListener>(*queue_);
        listener_->onDatagram = [weak, epoch](const platform::UdpEndpoint& from, std::span<const std::uint8_t> bytes) {
            if (auto self = weak.lock()) self->receive(epoch, from, bytes);
        };
        listener_->onFailure = [weak, epoch](const std::string& description) {
            auto self = weak.lock();
            // A failure arriving after a stop or a restart is ignored.
            if (!self || self->activeEpoch_ != epoch) return;
            self->reportError("osc: port " + std::to_string(self->settings_.listenPort) + " unavailable (" +
                              description + ")");
        };
        listener_->start(config.binds(), settings_.listenPort);
        // Name resolution may wait on the network: never on the caller's thread.
        queue_->async([weak, epoch] {
            auto self = weak.lock();
            if (self && self->activeEpoch_ == epoch) self->sender_.open(self->settings_.sendHost, self->settings_.sendPort);
        });
        running_ = true;
        for (const auto& message : baseline) {
            // Only the first argument of each message forms the baseline.
            if (!message.args.empty()) lastSnapshotMap_[message.address] = message.args.front();
        }
        scheduleHeartbeat();
    });
}

void OSCServer::stop() {
    // Cleared first so `notifyStateChanged` and `publishMeters` stop scheduling work.
    running_ = false;
    onQueue([&] {
        heartbeat_.cancel();
        if (debounce_) debounce_->cancel();
        debounce_.reset();
        if (listener_) listener_->stop();
        listener_.reset();
        sender_.close();
        // Ends every flow, which also releases their talkback leases.
        cancelAllLocked();
    });
}

std::uint16_t OSCServer::boundPort() {
    std::uint16_t port = 0;
    // Reports 0 when not listening.
    onQueue([&] { port = listener_ ? listener_->boundPort() : 0; });
    return port;
}

std::uint64_t OSCServer::serverEpoch() {
    std::lock_guard lock{liveMutex_};
    return epochCounter_;
}

void OSCServer::reportError(const std::string& message) {
    // Only the first error of a run is reported. The teardown below mirrors `stop`.
    if (hasReportedError_) return;
    hasReportedError_ = true;
    running_ = false;
    heartbeat_.cancel();
    if (debounce_) debounce_->cancel();
    debounce_.reset();
    sender_.close();
    cancelAllLocked();
    // The handler is read on the main thread, where it may be replaced.
    platform::MainQueue::shared().async([weak = weak_from_this(), message] {
        if (auto self = weak.lock(); self && self->onError_) self->onError_(message);
    });
}

void OSCServer::cancelAllLocked() {
    std::vector<OSCFlow> ended;
    {
        std::lock_guard lock{liveMutex_};
        // Clearing the active epoch makes already queued `receive` and `applyPacket` calls drop
        // out.
        activeEpoch_.reset();
        ended = flows_.removeAll();
    }
    remoteClients_.removeAll();
    for (const auto& flow : ended) releaseTalkbackPeer(flow.owner);
}

// MARK: - Flows and packets (server queue)

void OSCServer::receive(std::uint64_t epoch, const platform::UdpEndpoint& from, std::span<const std::uint8_t> bytes) {
    // Datagrams delivered to a listener from an earlier run are ignored.
    if (activeEpoch_ != epoch) return;
    // Only a datagram that decodes makes a flow: junk must not displace peers.
    auto messages = OSC::parse(bytes);
    if (messages.empty()) return;
    const double now = platform::Clock::now();
    OSCFlowTable::Touched touched;
    {
        std::lock_guard lock{liveMutex_};
        // `touch` may evict flows, and they are ended before this packet is handled.
        touched = flows_.touch(from, now);
    }
    for (const auto& evicted : touched.evicted) endFlow(evicted);
    // Refused means every eviction candidate holds a lease, so the packet is counted as dropped.
    if (touched.refused) {
        ++droppedPackets_;
        return;
    }
    const auto& flow = touched.flow;
    const bool ping = std::any_of(messages.begin(), messages.end(),
                                  [](const OSCMessage& m) { return m.address == "/FENTO/ping"; });
    // A packet over the pending caps is dropped, but its flow stays in the table.
    if (!enqueuePacket(epoch, flow, std::move(messages))) {
        ++droppedPackets_;
        return;
    }
    ++packetDispatches_;
    if (settings_.bindAll) {
        // A ping registers the client. Other packets only refresh one already registered.
        closeFlows(ping ? remoteClients_.registerClient(flow.endpointText, flow.id, now)
                        : remoteClients_.refresh(flow.endpointText, flow.id, now));
    }
}

bool OSCServer::enqueuePacket(std::uint64_t epoch, const OSCFlow& flow, std::vector<OSCMessage> messages) {
    {
        std::lock_guard lock{pendingMutex_};
        // Three caps apply: overall, per sending flow and per host.
        if (pending_.size() >= pendingOverall) return false;
        auto& ofFlow = pendingByFlow_[flow.id];
        auto& ofHost = pendingByHost_[flow.hostText];
        if (ofFlow >= pendingPerSender || ofHost >= pendingPerHost) return false;
        ++ofFlow;
        ++ofHost;
        pending_.push_back({epoch, flow.id, flow.owner, std::move(messages)});
        // Only the first packet since the last drain schedules `applyPending`. Later packets join
        // that batch.
        if (std::exchange(applyScheduled_, true)) return true;
    }
    platform::MainQueue::shared().async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->applyPending();
    });
    return true;
}

void OSCServer::applyPending() {
    std::vector<PendingPacket> packets;
    {
        std::lock_guard lock{pendingMutex_};
        // Swapping and clearing under the lock lets the next arrival schedule a fresh drain.
        packets.swap(pending_);
        pendingByFlow_.clear();
        pendingByHost_.clear();
        applyScheduled_ = false;
    }
    for (const auto& packet : packets) applyPacket(packet.epoch, packet.flow, packet.owner, packet.messages);
}

void OSCServer::endFlow(const OSCFlow& flow) {
    // Unregisters only if the client still maps to this flow, then releases the flow's lease.
    remoteClients_.removeFlow(flow.endpointText, flow.id);
    releaseTalkbackPeer(flow.owner);
}

void OSCServer::closeFlows(const std::vector<std::uint64_t>& flows) {
    for (const auto id : flows) {
        std::optional<OSCFlow> flow;
        {
            std::lock_guard lock{liveMutex_};
            // Ids already removed, for example by eviction, are skipped.
            flow = flows_.remove(id);
        }
        if (flow) endFlow(*flow);
    }
}

void OSCServer::releaseTalkbackPeer(const std::string& owner) {
    std::weak_ptr<OSCServer> weak = weak_from_this();
    // The application is captured weakly, so the lease is still released on the application if the
    // server is gone.
    platform::MainQueue::shared().async([weak, application = application_, owner] {
        if (auto self = weak.lock()) {
            self->talkbackPeers_.release(owner, [&](bool held, const std::string& o) { return self->setTalkbackHeld(held, o); });
            self->syncLeaseHolders();
        } else if (auto app = application.lock()) {
            app->setTalkbackHeld(false, owner);
        }
    });
}

// MARK: - Application of a packet (main queue)

void OSCServer::applyPacket(std::uint64_t epoch, std::uint64_t flowID, const std::string& owner,
                            const std::vector<OSCMessage>& messages) {
    auto application = application_.lock();
    if (!application) return;
    {
        std::lock_guard lock{liveMutex_};
        const auto* flow = flows_.find(flowID);
        // Drops packets queued before a stop or restart, or whose flow has since been removed or
        // given another owner.
        if (activeEpoch_ != epoch || flow == nullptr || flow->owner != owner) return;
    }

    const double now = platform::Clock::now();
    // Expires leases first, so a stale lease neither shields a flow nor stays held.
    pruneTalkbackPeers(now);
    // Any message other than a momentary request keeps the owner's lease alive.
    if (std::any_of(messages.begin(), messages.end(), [](const OSCMessage& m) { return !isMomentaryRequest(m); })) {
        talkbackPeers_.refresh(owner, now);
    }
    const std::optional<std::uint64_t> replyFlow =
        settings_.bindAll ? std::optional<std::uint64_t>{flowID} : std::nullopt;
    application->beginBatch();
    bool leasesChanged = false;
    for (const auto& message : messages) {
        if (isMomentaryRequest(message)) {
            talkbackPeers_.request(message.args, owner, now,
                                   [&](bool held, const std::string& o) { return setTalkbackHeld(held, o); });
            leasesChanged = true;
        } else if (message.address == "/FENTO/requestState") {
            sendFullState(replyFlow);
        } else if (message.address == "/FENTO/ping") {
            // Echoes the first argument as an int32, or 0 when there is none.
            sendPong(flowID, OSC::safeInt32OrZero(message.args.empty() ? nullptr : &message.args.front()));
        } else if (!message.args.empty() || oscNoArgCommandEndpoints().count(message.address) != 0) {
            application->apply(message, owner);
        } else {
            answerQuery(*application, message.address, flowID);
        }
    }
    application->endBatch();
    // Pushes lease changes into the flow table so leased flows escape eviction.
    if (leasesChanged) syncLeaseHolders();
    ++processedDispatches_;
}

void OSCServer::syncLeaseHolders() {
    std::set<std::string> holders;
    // Every owner with a deadline counts as a lease holder.
    for (const auto& [owner, deadline] : talkbackPeers_.deadlines) holders.insert(owner);
    std::lock_guard lock{liveMutex_};
    flows_.setLeaseHolders(holders);
}

void OSCServer::answerQuery(OSCApplication& application, const std::string& address, std::uint64_t flow) {
    const auto value = application.value(address);
    // An address with no value gets no answer.
    if (!value) return;
    sendMessages({OSCMessage{address, {*value}}},
                 settings_.bindAll ? std::optional<std::uint64_t>{flow} : std::nullopt);
}

void OSCServer::sendPong(std::uint64_t flow, std::int32_t echo) {
    const auto& identity = OSCHostIdentity::current();
    OSCMessage pong{"/FENTO/pong",
                    {OSCArg::int32(echo), OSCArg::string(identity.identifier), OSCArg::string(identity.displayName)}};
    if (!settings_.bindAll) {
        // Without bind-all, the pong goes out like any other message.
        sendMessages({std::move(pong)});
        return;
    }
    // A plain message on the socket that pinged, so the pinging socket gets
    // it; like every answer, through the limiter.
    queue_->async([weak = weak_from_this(), flow, packet = pong.encode()] {
        if (auto self = weak.lock()) self->sendToFlow(flow, {packet});
    });
}

bool OSCServer::setTalkbackHeld(bool held, const std::string& owner) {
    auto application = application_.lock();
    // Returns false when the application is gone.
    return application && application->setTalkbackHeld(held, owner);
}

void OSCServer::pruneTalkbackPeers(double now) {
    const std::size_t before = talkbackPeers_.deadlines.size();
    // Nothing to check without a lease (runs for every packet).
    if (before == 0) return;
    if (auto application = application_.lock()) {
        // Leases the talkback side no longer holds end without a release.
        const auto holders = application->talkbackHolders();
        std::erase_if(talkbackPeers_.deadlines,
                      [&](const auto& lease) { return !holders || holders->count(lease.first) == 0; });
    } else {
        talkbackPeers_.deadlines.clear();
    }
    talkbackPeers_.prune(now, [&](bool held, const std::string& owner) { return setTalkbackHeld(held, owner); });
    // The flow table is resynced only when some lease actually ended.
    if (talkbackPeers_.deadlines.size() != before) syncLeaseHolders();
}

// MARK: - Publication

void OSCServer::sendData(const OSCBytes& packet) {
    // Goes to the configured send host and then to each confirmed remote client.
    sender_.send(packet);
    sendToRemotesOnly(packet);
}

void OSCServer::sendToRemotesOnly(const OSCBytes& packet) {
    // After a stop there is no listener, so only the sender is used.
    if (!listener_) return;
    const double now = platform::Clock::now();
    for (const auto id : remoteClients_.flows()) {
        const auto* flow = flows_.find(id);
        if (flow == nullptr) continue;
        // Traffic to other hosts shares the reply budget.
        if (!oscIsLocalHost(flow->hostText) && !replyLimiter_.spend(packet.size(), now)) continue;
        listener_->sendTo(flow->endpoint, packet);
    }
}

void OSCServer::sendToFlow(std::uint64_t id, const std::vector<OSCBytes>& packets) {
    const auto* flow = flows_.find(id);
    if (flow == nullptr || !listener_) return;
    std::size_t bytes = 0;
    for (const auto& packet : packets) bytes += packet.size();
    const double now = platform::Clock::now();
    // The limiter key is the host, not the endpoint, so all ports of one address share one answer
    // per interval.
    if (!remoteClients_.isConfirmed(flow->endpointText)) {
        // A sender that has not confirmed may be a forged source address:
        // one answer per address every interval.
        if (!replyLimiter_.allow(flow->hostText, bytes, now)) return;
    } else if (!oscIsLocalHost(flow->hostText) && !replyLimiter_.spend(bytes, now)) {
        return;
    }
    // Every packet is sent or none, because the limit was checked on the total byte count.
    for (const auto& packet : packets) listener_->sendTo(flow->endpoint, packet);
}

void OSCServer::sendMessages(std::vector<OSCMessage> messages, std::optional<std::uint64_t> flow) {
    if (messages.empty()) return;
    queue_->async([weak = weak_from_this(), messages = std::move(messages), flow] {
        auto self = weak.lock();
        if (!self) return;
        auto packet = OSC::encodeBundle(messages);
        if (flow) {
            self->sendToFlow(*flow, {std::move(packet)});
        } else {
            self->sendData(packet);
        }
    });
}

void OSCServer::sendFullState(std::optional<std::uint64_t> flow) {
    if (application_.expired()) return;
    std::weak_ptr<OSCServer> weak = weak_from_this();
    // The snapshot is taken on the main queue, and the encoding and sending happen on the server
    // queue.
    platform::MainQueue::shared().async([weak, flow] {
        auto self = weak.lock();
        if (!self) return;
        auto application = self->application_.lock();
        if (!application) return;
        self->queue_->async([weak, flow, snapshot = application->snapshot()] {
            auto self = weak.lock();
            if (!self) return;
            // A broadcast full state becomes the new baseline. A reply to one flow does not,
            // because only that peer received it.
            if (!flow) {
                for (const auto& message : snapshot) {
                    if (!message.args.empty()) self->lastSnapshotMap_[message.address] = message.args.front();
                }
            }
            const auto runs = OSC::encodeBundleRuns(snapshot);
            if (flow) {
                self->sendToFlow(*flow, runs);
            } else {
                for (const auto& run : runs) self->sendData(run);
            }
        });
    });
}

void OSCServer::notifyStateChanged() {
    queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        // A set `debounce_` means a window is open, and its later snapshot will include this
        // change.
        if (!self || !self->running_.load() || self->debounce_) return;
        // The first change opens the window; later ones ride along with it.
        self->debounce_ = self->queue_->after(debounceSeconds, [weak] {
            auto self = weak.lock();
            if (!self) return;
            // Reset before the snapshot, so a change arriving after this point opens a new window.
            self->debounce_.reset();
            if (self->application_.expired()) return;
            platform::MainQueue::shared().async([weak] {
                auto self = weak.lock();
                if (!self) return;
                auto application = self->application_.lock();
                if (!application) return;
                self->queue_->async([weak, snapshot = application->snapshot()] {
                    if (auto self = weak.lock()) self->sendStateDiff(snapshot);
                });
            });
        });
    });
}

void OSCServer::sendStateDiff(const std::vector<OSCMessage>& snapshot) {
    // Sends, in bundle runs, what changed relative to `lastSnapshotMap_`.
    for (const auto& run : OSC::encodeBundleRuns(OSCBridge::diff(snapshot, lastSnapshotMap_))) sendData(run);
}

void OSCServer::scheduleHeartbeat() {
    // Reschedules itself every second until the active epoch is cleared.
    heartbeat_ = queue_->after(heartbeatSeconds, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->activeEpoch_) return;
        self->scheduleHeartbeat();
        platform::MainQueue::shared().async([weak] {
            if (auto self = weak.lock()) self->sendHeartbeat();
        });
    });
}

void OSCServer::sendHeartbeat() {
    {
        std::lock_guard lock{liveMutex_};
        // The epoch is checked under the lock because this runs on the main queue.
        if (!activeEpoch_) return;
    }
    const double now = platform::Clock::now();
    pruneTalkbackPeers(now);
    auto application = application_.lock();
    if (!application) return;
    // These are fallback values, sent when the application has none.
    auto volume = application->value(volumeAddress).value_or(OSCArg::float32(-48.7f));
    auto mute = application->value(muteAddress).value_or(OSCArg::int32(1));
    queue_->async([weak = weak_from_this(), now, volume = std::move(volume), mute = std::move(mute)] {
        auto self = weak.lock();
        if (!self) return;
        // Prunes silent clients and idle flows on the server queue and ends each one.
        self->closeFlows(self->remoteClients_.prune(now));
        std::vector<OSCFlow> idle;
        {
            std::lock_guard lock{self->liveMutex_};
            idle = self->flows_.pruneIdle(now);
        }
        for (const auto& flow : idle) self->endFlow(flow);
        self->sendData(OSC::encodeBundle({{volumeAddress, {volume}}, {muteAddress, {mute}}}));
    });
}

bool OSCServer::publishMeters(std::optional<char> inputLetter, float inputPeakDB, std::optional<char> monitorLetter,
                              float monitorPeakDB, const std::vector<float>& channelPeaksDB,
                              const std::optional<OSCLoudnessFigures>& loudness) {
    // Meters are sent only in bind-all mode while running, at most one every 100 ms. Returns false
    // when nothing was queued.
    if (!settings_.bindAll || !running_.load()) return false;
    const double now = platform::Clock::now();
    if (now - lastMeterSend_ < meterInterval) return false;
    lastMeterSend_ = now;
    std::vector<OSCMessage> messages;
    // Example: letter 'A' gives "/FENTO/inputA_Peak".
    if (inputLetter) messages.push_back({std::string{"/FENTO/input"} + *inputLetter + "_Peak", {OSCArg::float32(inputPeakDB)}});
    if (monitorLetter) {
        messages.push_back({std::string{"/FENTO/monitor"} + *monitorLetter + "_Peak", {OSCArg::float32(monitorPeakDB)}});
    }
    for (std::size_t i = 0; i < channelPeaksDB.size(); ++i) {
        // Channel numbering is 1-based: index 0 becomes "channel1".
        messages.push_back({"/FENTO/loudness/channel" + std::to_string(i + 1) + "_Peak", {OSCArg::float32(channelPeaksDB[i])}});
    }
    if (loudness) {
        messages.push_back({"/FENTO/loudness/integrated", {OSCArg::float32(loudness->integrated)}});
        messages.push_back({"/FENTO/loudness/short", {OSCArg::float32(loudness->shortTerm)}});
        messages.push_back({"/FENTO/loudness/range", {OSCArg::float32(loudness->range)}});
        messages.push_back({"/FENTO/loudness/tp", {OSCArg::float32(loudness->truePeak)}});
    }
    if (messages.empty()) return false;
    queue_->async([weak = weak_from_this(), packet = OSC::encodeBundle(messages)] {
        // Meters go only to confirmed remote clients, never to the configured send host.
        if (auto self = weak.lock()) self->sendToRemotesOnly(packet);
    });
    return true;
}

std::size_t OSCServer::remoteClientCount() {
    std::size_t count = 0;
    // Read on the server queue, which owns the registry.
    onQueue([&] { count = remoteClients_.size(); });
    return count;
}

void OSCServer::pruneRemoteClients(double now) {
    onQueue([&] { closeFlows(remoteClients_.prune(now)); });
}

std::size_t OSCServer::liveConnectionCount() {
    // Counts flows under the lock, so any thread may call this.
    std::lock_guard lock{liveMutex_};
    return flows_.size();
}

}  // namespace zevro
