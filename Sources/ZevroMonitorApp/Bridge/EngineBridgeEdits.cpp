/*
 * Main-thread edits flow through commitModelChange, which rebuilds the model's presentation items
 * and then either reapplies routing or, between beginOSCBatch and endOSCBatch, only marks the
 * batch dirty. endOSCBatch then applies routing once. Every commit also calls scheduleSave, which
 * replaces any pending timer, so a run of edits produces one delayed write. flushPendingSave
 * writes at once, but only if that timer has not yet run.
 */
#include "ZevroMonitorApp/Bridge/EngineBridge.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

void EngineBridge::commitModelChange() {
    assertMainThread("commitModelChange");
    model_.rebuildPresentationItems();
    if (oscBatchApply_) {
        oscBatchDirty_ = true;
    } else {
        applyRouting(false);
    }
    scheduleSave();
    if (onDevicesUpdated) onDevicesUpdated();
}

void EngineBridge::beginOSCBatch() {
    assertMainThread("beginOSCBatch");
    oscBatchApply_ = true;
    oscBatchDirty_ = false;
}

void EngineBridge::endOSCBatch() {
    assertMainThread("endOSCBatch");
    // The flags are cleared before applyRouting runs, and a batch that saw no commit applies
    // nothing.
    const bool dirty = oscBatchDirty_;
    oscBatchApply_ = false;
    oscBatchDirty_ = false;
    if (dirty) applyRouting(false);
}

void EngineBridge::scheduleSave() {
    assertMainThread("scheduleSave");
    if (pendingSave_) pendingSave_->handle.cancel();
    std::weak_ptr<EngineBridge> weak = weak_from_this();
    // The flag lets flushPendingSave see that the timer already saved. The weak pointer skips the
    // save once the bridge is destroyed.
    auto fired = std::make_shared<bool>(false);
    pendingSave_ = PendingSave{mainQueue_.after(saveDelaySeconds,
                                                [weak, fired] {
                                                    *fired = true;
                                                    if (auto bridge = weak.lock()) bridge->model_.saveRoutingConfig();
                                                }),
                               fired};
}

void EngineBridge::flushPendingSave() {
    assertMainThread("flushPendingSave");
    // A save that already ran has nothing left to write.
    if (pendingSave_ && !pendingSave_->handle.isCancelled() && !*pendingSave_->fired) {
        pendingSave_->handle.cancel();
        model_.saveRoutingConfig();
    }
    // The slot is emptied whether or not anything was written, so a later flush does nothing.
    pendingSave_.reset();
}

void EngineBridge::notifyDevicesUpdated() {
    if (platform::MainQueue::isMainThread()) {
        if (onDevicesUpdated) onDevicesUpdated();
        return;
    }
    // Off the main thread the callback is posted to the main queue, so onDevicesUpdated is only
    // invoked on the main thread.
    postToMain([](EngineBridge& bridge) {
        if (bridge.onDevicesUpdated) bridge.onDevicesUpdated();
    });
}

void EngineBridge::waitForEngineQueue() { waitOnEngineQueue([] {}); }

}  // namespace zevro
