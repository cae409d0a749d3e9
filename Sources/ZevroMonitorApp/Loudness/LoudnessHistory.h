#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroCore/DSP/LoudnessSnapshot.h"
#include "ZevroMonitorApp/Loudness/LoudnessSample.h"

namespace zevro::platform {
class SerialQueue;
}

namespace zevro {

/// Seconds on the wall clock at the first reading of the process: the zero of
/// every history time.
double loudnessSessionEpoch();

/// Three hours of loudness samples of one metering target, its track markers,
/// and the samples still to be appended to its JSON Lines file. Used on the
/// main thread; file writes run on the shared flush queue.
class LoudnessHistory {
public:
    using Clock = std::function<double()>;

    static constexpr std::size_t capacity = 54'000;
    static constexpr std::size_t pendingWritesCap = 1'000;
    static constexpr std::size_t markersCap = 2'000;
    static constexpr double flushInterval = 10.0;

    /// Without a clock: wall-clock seconds since loudnessSessionEpoch().
    /// Without a file: samples live in memory only.
    LoudnessHistory(std::string target, std::optional<std::filesystem::path> storeURL, Clock clock = {});
    LoudnessHistory(const LoudnessHistory&) = delete;
    LoudnessHistory& operator=(const LoudnessHistory&) = delete;

    const std::string& target() const { return target_; }
    const std::optional<std::filesystem::path>& storeURL() const { return storeURL_; }
    /// Replaceable (scripted times in self-checks).
    Clock clock;

    /// Ignores a snapshot without a measured block.
    void append(const LoudnessSnapshot& snapshot);
    LoudnessTrackMarker markTrack(const std::string& name);
    /// This target's markers by time; equal times keep their order.
    std::vector<LoudnessTrackMarker> markersOrdered() const;

    /// The samples of the last `span` seconds before the newest sample, oldest first.
    std::vector<LoudnessSample> orderedSamples(double span) const;
    std::vector<LoudnessSample> orderedSamplesForDrawing(double windowSeconds) const { return orderedSamples(windowSeconds); }
    /// The first sample at or after `lower`, then every later one at or before `upper`.
    std::vector<LoudnessSample> samples(double lower, double upper) const;
    std::vector<LoudnessSample> samplesBeforeFirstMarker() const;
    /// The segment the ordered marker at `index` opens; empty for an index out
    /// of range. A sample at a marker's time belongs to the segment before it.
    std::vector<LoudnessSample> samplesSinceMarker(std::ptrdiff_t index) const;
    /// Runs of samples whose finite true peak is strictly over `threshold`; walks the ring in place.
    std::vector<LoudnessTPEvent> tpEvents(float threshold) const;
    /// The same over a copy of the samples, to check the in-place walk.
    std::vector<LoudnessTPEvent> tpEventsCopying(float threshold) const;

    std::size_t sampleCount() const { return count_; }
    bool isEmpty() const { return count_ == 0; }
    /// The samples not yet handed to the writer, oldest first.
    std::vector<LoudnessSample> pendingSamples() const;

    /// Forgets samples, pending samples and markers; the file stays.
    void reset();
    /// Waits for queued writes, then writes the pending samples on this thread.
    void flush();

    /// The queue "fento.loudness.flush" every history writes on.
    static platform::SerialQueue& flushQueue();
    /// "<dir>/loudness-history/<yyyyMMdd-HHmmss UTC>-<target>.jsonl".
    static std::filesystem::path defaultStoreURL(const std::filesystem::path& directory, const std::string& target,
                                                 platform::SystemTime startedAt);
    /// Appends the finite samples as lines; failures go to the system log and lose the batch.
    static void writePending(const std::vector<LoudnessSample>& batch,
                             const std::optional<std::filesystem::path>& file);

private:
    std::vector<LoudnessSample> orderedSamples() const;
    const LoudnessSample& at(std::size_t ordinal) const;
    void maybeFlush();
    std::vector<LoudnessSample> takePendingSnapshot();

    std::string target_;
    std::vector<LoudnessSample> ring_;
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    mutable std::mutex pendingLock_;
    std::vector<LoudnessSample> pendingWrites_;
    double lastFlush_ = 0;
    std::vector<LoudnessTrackMarker> markers_;
    std::optional<std::filesystem::path> storeURL_;
};

}  // namespace zevro
