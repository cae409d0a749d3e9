/*
 * Stops the engine on the engine queue, either during normal use or at quit, and records the
 * longest wait on that queue. stopEngine runs on the main thread. It bumps switchGeneration_,
 * queues the actual stop and the multi-output teardown, and posts the result back to the main
 * thread, where it is applied only if no newer switch or stop has begun. stopEngineOnTerminate
 * waits a bounded time for the same teardown.
 */
#include <algorithm>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Text/NumberText.h"
#include "ZevroMonitorApp/Bridge/SwitchParameters.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {
namespace {

/// Seconds to wait for the engine queue at quit.
constexpr double kQuitWaitSeconds = 1.0;
/// Waits at least this long are reported when they set a new record.
constexpr double kNotableWaitSeconds = 0.1;

}  // namespace

void EngineBridge::stopEngine(bool preservingRecovery) {
    assertMainThread("stopEngine");
    // Recovery state is reset unless the caller asks for it to be kept.
    if (!preservingRecovery) resetConfigRecovery();
    // Completions from earlier switches compare against this value and drop out. This stop's own
    // completion is dropped in turn if a later switch bumps the value again.
    const std::int64_t generation = ++switchGeneration_;
    seams_->invalidateCueArming();
    {
        std::lock_guard guard(stateLock_);
        ++stopCallCount_;
    }
    seams_->handleEngineStoppedForSpeakerCheck();
    isSwitching_ = true;
    if (onSwitchingChanged) onSwitchingChanged(true);

    // Read on the main thread before queuing, so the queued work sees the state at the time of the
    // call.
    const bool fakeStartInstalled = static_cast<bool>(fakeStart);
    const bool hasSpec = model_.routingConfig().outputBus.multiOutput.has_value();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    engineQueue_->async([weak, generation, fakeStartInstalled, hasSpec, stop = fakeStop, hook = fakeMultiOutputLifecycle] {
        auto bridge = weak.lock();
        if (!bridge) return;
        if (stop) {
            stop();
        } else {
            bridge->engine_->stop();
        }
        bridge->recordLifecycle("stop", hook);
        // Stale aggregates are searched for only when neither a fake start nor a fake stop is
        // installed.
        bridge->destroyMultiOutputDevices(!fakeStartInstalled && !stop);
        if (hasSpec) bridge->recordLifecycle("destroy", hook);
        bridge->postToMain([generation, faked = static_cast<bool>(stop), stats = bridge->engine_->stats()](
                               EngineBridge& owner) {
            if (generation != owner.switchGeneration_) return;
            // Faked stops leave the black box binding untouched.
            if (!faked) owner.seams_->updateBlackBoxBinding(std::nullopt, {}, std::nullopt);
            owner.isSwitching_ = false;
            owner.lastSwitchEndedAt_ = owner.uptime();
            owner.seams_->scheduleDeferredConfigCheck();
            if (owner.onStatsChanged) owner.onStatsChanged(stats);
            if (owner.onSwitchingChanged) owner.onSwitchingChanged(false);
        });
    });
}

void EngineBridge::stopEngineOnTerminate() {
    assertMainThread("stopEngineOnTerminate");
    seams_->stopAirPlayOutput();
    seams_->invalidateCueArming();
    seams_->releaseTalkbackLatch();
    flushPendingSave();
    if (!sinkMutedByMonitor_.empty()) syncSinkHardwareMute(false, "quit");

    // The queue may be in the middle of a start that takes seconds: wait a
    // bounded time, then let the process end around it. The bridge and its
    // queue are never destroyed, so nothing joins a busy thread at exit.
    auto done = std::make_shared<platform::Semaphore>();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    engineQueue_->async([weak, done] {
        if (auto bridge = weak.lock()) {
            bridge->engine_->stop();
            bridge->destroyMultiOutputDevices(true);
        }
        done->signal();
    });
    const double began = platform::Clock::now();
    // The result of the wait is ignored: quit goes on after at most one second whether or not the
    // stop finished, and the time waited is still recorded.
    done->waitFor(kQuitWaitSeconds);
    noteEngineQueueWait(platform::Clock::now() - began);
}

void EngineBridge::waitOnEngineQueue(const std::function<void()>& task) {
    const double began = platform::Clock::now();
    engineQueue_->sync(task);
    noteEngineQueueWait(platform::Clock::now() - began);
}

// The loop raises the stored maximum atomically. On a failed exchange, longest reloads, so a
// larger value stored by another thread ends the loop. The message is logged only when this wait
// set the record and lasted at least 0.1 s. Example: stored 0.05, wait 0.2 gives stored 0.2 and a
// log line; a later 0.15 changes nothing.
void EngineBridge::noteEngineQueueWait(double seconds) {
    double longest = longestEngineQueueWait_.load();
    while (seconds > longest && !longestEngineQueueWait_.compare_exchange_weak(longest, seconds)) {
    }
    if (seconds > longest && seconds >= kNotableWaitSeconds) {
        log(DiagCategory::engine, "engine queue wait " + platform::fixedText(seconds, 3) + " s (longest so far)");
    }
}

}  // namespace zevro
