/*
 * Holds one LoudnessHistory per metering target, source and monitor, and routes ingest, track
 * marks and resets to whichever one a MeteringTarget selects. An install swaps in fresh histories
 * bound to timestamped files and records those paths by target name, so removeStore and storeURL
 * can find them later. flushAll drains both histories and then the shared flush queue. Until an
 * install, both histories keep their samples in memory only.
 */
#include "ZevroMonitorApp/Loudness/LoudnessHistoryStore.h"

#include <chrono>

#include "Platform/Dispatch/SerialQueue.h"

namespace zevro {

namespace {

constexpr const char* kSource = "source";
constexpr const char* kMonitor = "monitor";

// The new history keeps the old target and clock. Only marker names carry over, re-created in
// order through markTrack; samples and pending writes stay with the old history.
std::shared_ptr<LoudnessHistory> successor(const LoudnessHistory& old, const std::filesystem::path& file) {
    auto next = std::make_shared<LoudnessHistory>(old.target(), file, old.clock);
    // A carried marker takes the present time of the new history.
    for (const LoudnessTrackMarker& marker : old.markersOrdered()) next->markTrack(marker.name);
    return next;
}

}  // namespace

LoudnessHistoryStore& LoudnessHistoryStore::shared() {
    // A function-local static, built on the first call; C++ makes that first construction
    // thread-safe.
    static LoudnessHistoryStore store;
    return store;
}

// Both histories start without a file, and storeURLs_ starts empty, so storeURL answers nullopt
// until installStore runs.
LoudnessHistoryStore::LoudnessHistoryStore()
    : source_(std::make_shared<LoudnessHistory>(kSource, std::nullopt)),
      monitor_(std::make_shared<LoudnessHistory>(kMonitor, std::nullopt)) {}

std::shared_ptr<LoudnessHistory> LoudnessHistoryStore::history(MeteringTarget target) const {
    // Any target other than monitor maps to the source history.
    return target == MeteringTarget::monitor ? monitor_ : source_;
}

void LoudnessHistoryStore::ingest(const LoudnessSnapshot& snapshot, MeteringTarget target) {
    history(target)->append(snapshot);
}

void LoudnessHistoryStore::markTrack(const std::string& name, MeteringTarget target) {
    history(target)->markTrack(name);
}

void LoudnessHistoryStore::reset(MeteringTarget target) {
    history(target)->reset();
}

void LoudnessHistoryStore::flushAll() {
    source_->flush();
    monitor_->flush();
    // The empty synchronous block returns only after every block already queued on the shared
    // queue has run, including writes queued by histories that an earlier install replaced.
    LoudnessHistory::flushQueue().sync([] {});
}

void LoudnessHistoryStore::installStore(const std::filesystem::path& directory) {
    installStore(directory, std::chrono::system_clock::now());
}

void LoudnessHistoryStore::installStore(const std::filesystem::path& directory, platform::SystemTime now) {
    // Both files take the same `now`, so each pair shares one stamp and differs only in its
    // "-source" or "-monitor" ending.
    const auto sourceFile = LoudnessHistory::defaultStoreURL(directory, kSource, now);
    const auto monitorFile = LoudnessHistory::defaultStoreURL(directory, kMonitor, now);
    storeURLs_[kSource] = sourceFile;
    storeURLs_[kMonitor] = monitorFile;
    // Only the pointers are replaced; code that still holds the earlier shared_ptr keeps writing
    // to the old history and its old file.
    source_ = successor(*source_, sourceFile);
    monitor_ = successor(*monitor_, monitorFile);
}

void LoudnessHistoryStore::removeStore(const std::string& target) {
    const auto found = storeURLs_.find(target);
    // Only a target that installStore recorded has a file here; an unknown name returns without
    // effect.
    if (found == storeURLs_.end()) return;
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, and the entry below is erased
    // either way.
    std::filesystem::remove(found->second, ignored);
    storeURLs_.erase(found);
}

std::optional<std::filesystem::path> LoudnessHistoryStore::storeURL(const std::string& target) const {
    const auto found = storeURLs_.find(target);
    if (found == storeURLs_.end()) return std::nullopt;
    return found->second;
}

}  // namespace zevro
