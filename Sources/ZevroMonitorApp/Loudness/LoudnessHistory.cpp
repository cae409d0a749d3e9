/*
 * Keeps a bounded ring of loudness samples for one metering target, together with track markers.
 * `append` turns each snapshot that has at least one block into a sample stamped by the clock. The
 * sample goes into the ring, overwriting the oldest once the ring is full, and into a capped
 * pending list guarded by a mutex. At most once per `flushInterval`, the pending list is handed to
 * `writePending` on a queue shared by every history. All readers walk the ring oldest-first
 * through `at()`, and markers are filtered to this target and sorted by time before the history is
 * cut into segments.
 */
#include "ZevroMonitorApp/Loudness/LoudnessHistory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "Platform/Dispatch/SerialQueue.h"

namespace zevro {

namespace {

double wallClockSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool isOver(float truePeak, float threshold) {
    // NaN and infinite peaks never count as over, and the comparison is strict, so a peak equal to
    // the threshold is not over.
    return std::isfinite(truePeak) && truePeak > threshold;
}

/// The run detection over any ordered walk of the samples.
template <typename Walk>
std::vector<LoudnessTPEvent> detectEvents(const std::string& target, float threshold, std::size_t count, Walk at) {
    // Example with threshold -1 and peaks -2, -0.5, -0.8, -3 at t 1 to 4: one event from t 2 to t
    // 3 with peak -0.5. A run of several over-samples yields one event.
    std::vector<LoudnessTPEvent> events;
    if (count < 1) return events;
    std::optional<LoudnessTPEvent> open;
    for (std::size_t i = 0; i < count; ++i) {
        const LoudnessSample& sample = at(i);
        if (isOver(sample.truePeak, threshold)) {
            if (!open) {
                open = LoudnessTPEvent{target, sample.t, sample.t, sample.truePeak};
            } else {
                open->endT = sample.t;
                open->peakDBTP = std::max(open->peakDBTP, sample.truePeak);
            }
        } else if (open) {
            events.push_back(*open);
            open.reset();
        }
    }
    if (open) {
        // A run still over at the last sample is emitted too, ending no earlier than that sample.
        open->endT = std::max(open->endT, at(count - 1).t);
        events.push_back(*open);
    }
    return events;
}

}  // namespace

double loudnessSessionEpoch() {
    // Fixed at the first call, so time zero of the default clock is its first reading, not the
    // construction of a history.
    static const double epoch = wallClockSeconds();
    return epoch;
}

// An empty clock is replaced by seconds since the shared session epoch, so every history using the
// default clock stamps samples on one common time axis.
LoudnessHistory::LoudnessHistory(std::string target, std::optional<std::filesystem::path> storeURL, Clock clock)
    : clock(clock ? std::move(clock) : Clock([] {
          const double epoch = loudnessSessionEpoch();
          return wallClockSeconds() - epoch;
      })),
      target_(std::move(target)),
      storeURL_(std::move(storeURL)) {
    // One spare place: the pending list grows by one before it is trimmed.
    pendingWrites_.reserve(pendingWritesCap + 1);
}

void LoudnessHistory::append(const LoudnessSnapshot& snapshot) {
    // Zero blocks means nothing has been measured yet: no sample is stored and no flush is
    // attempted.
    if (snapshot.blocks < 1) return;
    const LoudnessSample sample{clock(),
                                snapshot.shortTerm,
                                snapshot.momentary,
                                snapshot.integrated,
                                snapshot.truePeakDBTP,
                                snapshot.samplePeakDBFS,
                                target_,
                                snapshot.blocks};
    // Once full, `head_` marks the oldest slot, which is overwritten before `head_` advances. With
    // capacity 3, after four appends the ring holds s4, s2, s3 with `head_` at 1, so `at(0)` is
    // s2.
    if (ring_.size() >= capacity) {
        ring_[head_] = sample;
        head_ = (head_ + 1) % capacity;
        count_ = capacity;
    } else {
        ring_.push_back(sample);
        count_ = ring_.size();
    }
    {
        std::lock_guard lock(pendingLock_);
        pendingWrites_.push_back(sample);
        // If flushing falls behind, only the newest `pendingWritesCap` samples are kept; the
        // dropped ones are never written.
        if (pendingWrites_.size() > pendingWritesCap) {
            pendingWrites_.erase(pendingWrites_.begin(),
                                 pendingWrites_.begin() + static_cast<std::ptrdiff_t>(pendingWrites_.size() - pendingWritesCap));
        }
    }
    maybeFlush();
}

void LoudnessHistory::maybeFlush() {
    const double now = clock();
    // Flushes are throttled by clock time to at most one batch per `flushInterval`.
    if (now - lastFlush_ < flushInterval) return;
    std::vector<LoudnessSample> batch = takePendingSnapshot();
    if (batch.empty()) return;
    // The flush time advances only when a batch is actually sent, so an empty pending list does
    // not delay the next flush.
    lastFlush_ = now;
    // The closure owns its batch and a copy of the path, so the queued write reads no member of
    // this object.
    flushQueue().async([batch = std::move(batch), file = storeURL_] { writePending(batch, file); });
}

std::vector<LoudnessSample> LoudnessHistory::takePendingSnapshot() {
    std::lock_guard lock(pendingLock_);
    // Copying and clearing under one lock means a sample appended meanwhile lands in exactly one
    // batch.
    std::vector<LoudnessSample> batch(pendingWrites_.begin(), pendingWrites_.end());
    pendingWrites_.clear();
    return batch;
}

std::vector<LoudnessSample> LoudnessHistory::pendingSamples() const {
    std::lock_guard lock(pendingLock_);
    return pendingWrites_;
}

void LoudnessHistory::flush() {
    // The empty synchronous task returns only after every earlier queued write has run, so this
    // last batch is written after them.
    flushQueue().sync([] {});
    std::vector<LoudnessSample> batch = takePendingSnapshot();
    lastFlush_ = clock();
    if (!batch.empty() && storeURL_) writePending(batch, storeURL_);
}

void LoudnessHistory::reset() {
    // Batches already on the flush queue still run; only what this object holds is dropped.
    ring_.clear();
    {
        std::lock_guard lock(pendingLock_);
        pendingWrites_.clear();
    }
    markers_.clear();
    head_ = 0;
    count_ = 0;
    lastFlush_ = 0;
}

LoudnessTrackMarker LoudnessHistory::markTrack(const std::string& name) {
    markers_.push_back({clock(), name, target_});
    // Only the newest `markersCap` markers are kept.
    if (markers_.size() > markersCap) {
        markers_.erase(markers_.begin(), markers_.begin() + static_cast<std::ptrdiff_t>(markers_.size() - markersCap));
    }
    return markers_.back();
}

std::vector<LoudnessTrackMarker> LoudnessHistory::markersOrdered() const {
    std::vector<LoudnessTrackMarker> ordered;
    for (const LoudnessTrackMarker& marker : markers_) {
        if (marker.target == target_) ordered.push_back(marker);
    }
    // A stable sort keeps markers with equal times in the order they were marked.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
    return ordered;
}

const LoudnessSample& LoudnessHistory::at(std::size_t ordinal) const {
    // Before the ring fills, storage order is already time order; after that, ordinal 0 sits at
    // `head_`.
    return count_ >= capacity ? ring_[(head_ + ordinal) % capacity] : ring_[ordinal];
}

std::vector<LoudnessSample> LoudnessHistory::orderedSamples() const {
    std::vector<LoudnessSample> ordered;
    ordered.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) ordered.push_back(at(i));
    return ordered;
}

std::vector<LoudnessSample> LoudnessHistory::orderedSamples(double span) const {
    // "not greater than 0" also refuses NaN.
    if (count_ < 1 || !(span > 0)) return {};
    // The window is measured back from the newest sample's time. With the newest at t 100 and a
    // span of 10, the cutoff is 90 and samples at 90 or later are kept; the backward scan stops at
    // the first sample older than that.
    const double cutoff = at(count_ - 1).t - span;
    std::size_t taken = 0;
    while (taken < count_ && at(count_ - 1 - taken).t >= cutoff) ++taken;
    std::vector<LoudnessSample> window;
    window.reserve(taken);
    for (std::size_t i = count_ - taken; i < count_; ++i) window.push_back(at(i));
    return window;
}

// The first sample at or after `lower` is taken whatever `upper` is; each later sample is taken
// only when it is at or before `upper`.
std::vector<LoudnessSample> LoudnessHistory::samples(double lower, double upper) const {
    std::vector<LoudnessSample> found;
    std::size_t i = 0;
    while (i < count_ && !(at(i).t >= lower)) ++i;
    if (i < count_) found.push_back(at(i++));
    for (; i < count_; ++i) {
        if (at(i).t <= upper) found.push_back(at(i));
    }
    return found;
}

std::vector<LoudnessSample> LoudnessHistory::samplesBeforeFirstMarker() const {
    const auto markers = markersOrdered();
    // With no markers for this target, the whole history counts as before the first marker.
    if (markers.empty()) return orderedSamples();
    std::vector<LoudnessSample> found;
    for (std::size_t i = 0; i < count_; ++i) {
        // A sample taken at the marker's own time was measured before the reset.
        if (at(i).t <= markers.front().t) found.push_back(at(i));
    }
    return found;
}

std::vector<LoudnessSample> LoudnessHistory::samplesSinceMarker(std::ptrdiff_t index) const {
    const auto markers = markersOrdered();
    // A negative index or one past the last marker yields an empty list.
    if (index < 0 || static_cast<std::size_t>(index) >= markers.size()) return {};
    const std::size_t position = static_cast<std::size_t>(index);
    const double start = markers[position].t;
    const bool hasNext = position + 1 < markers.size();
    const double next = hasNext ? markers[position + 1].t : 0;
    std::vector<LoudnessSample> found;
    for (std::size_t i = 0; i < count_; ++i) {
        const double t = at(i).t;
        // A segment runs from strictly after its marker up to and including the next marker's
        // time. A sample exactly at a marker's time therefore belongs to the earlier segment,
        // matching `samplesBeforeFirstMarker`.
        if (t > start && (!hasNext || t <= next)) found.push_back(at(i));
    }
    return found;
}

std::vector<LoudnessTPEvent> LoudnessHistory::tpEvents(float threshold) const {
    return detectEvents(target_, threshold, count_, [this](std::size_t i) -> const LoudnessSample& { return at(i); });
}

std::vector<LoudnessTPEvent> LoudnessHistory::tpEventsCopying(float threshold) const {
    // Works on an ordered copy taken first, where `tpEvents` walks the ring in place.
    const std::vector<LoudnessSample> copy = orderedSamples();
    return detectEvents(target_, threshold, copy.size(),
                        [&copy](std::size_t i) -> const LoudnessSample& { return copy[i]; });
}

platform::SerialQueue& LoudnessHistory::flushQueue() {
    // One queue, built on first use, shared by every history, so writes from all of them run one
    // at a time.
    static platform::SerialQueue queue("fento.loudness.flush");
    return queue;
}

std::filesystem::path LoudnessHistory::defaultStoreURL(const std::filesystem::path& directory,
                                                       const std::string& target, platform::SystemTime startedAt) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(startedAt);
    std::tm utc{};
    // UTC keeps the file name independent of the local time zone.
    gmtime_r(&seconds, &utc);
    char stamp[32];
    // Digits only: no locale changes these fields.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    // The result is directory/loudness-history/yyyymmdd-hhmmss-target.jsonl.
    return directory / "loudness-history" / (std::string(stamp) + "-" + target + ".jsonl");
}

}  // namespace zevro
