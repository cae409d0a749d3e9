#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/PreparedAudioUnit.h"
#include "ZevroCore/Hosting/RetainedPluginStates.h"

namespace zevro {

/// One chain of up to four effect plug-ins on a fixed set of channels of an
/// interleaved buffer. Control code prepares it off the audio thread; the
/// audio thread runs it in place and, whenever it cannot have the rack or the
/// chain has failed, silences the chain's channels instead of passing
/// unprocessed audio.
class AudioUnitRack final {
public:
    /// Frames per plug-in render call.
    static constexpr std::int64_t kChunkFrames = PreparedAudioUnit::kChunkFrames;

    explicit AudioUnitRack(std::shared_ptr<PluginLatencyChanges> latencyChanges = nullptr);
    ~AudioUnitRack();
    AudioUnitRack(const AudioUnitRack&) = delete;
    AudioUnitRack& operator=(const AudioUnitRack&) = delete;

    /// Prepares the chain (control side, never the audio thread). Throws
    /// AudioUnitRackError; every failure is also kept for `errorMessage`.
    /// Plug-ins prepared again resume the live state of the ones they
    /// replace, or a state kept in `retained` for the same owner and insert.
    void configure(const AudioUnitRackConfiguration& configuration, double sampleRate, std::int64_t outputChannels,
                   RetainedPluginStates* retained = nullptr);

    /// Audio thread: runs the chain in place; returns the bits of the
    /// channels it silenced. Without contention channels a busy rack silences
    /// the whole buffer.
    std::uint64_t processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels,
                                 std::optional<std::span<const std::int64_t>> contentionChannels) noexcept;

    /// The preparation error, else the render error, else none. Never waits
    /// for the audio thread.
    std::optional<std::string> errorMessage() const;
    /// Sum of the prepared plug-ins' latencies in seconds. Never waits for
    /// the audio thread.
    double latency() const;
    /// Resets every prepared plug-in and its sample time, unless the rack failed.
    void resetProcessingHistory();

    std::shared_ptr<platform::AudioUnit> unit(const std::string& id,
                                              const std::optional<std::string>& stateIdentity = std::nullopt,
                                              const std::optional<AudioUnitInsert>& expectedInsert = std::nullopt);
    /// Records an editor's saved state in the configuration; true when recorded.
    bool rememberState(const std::string& id, const std::shared_ptr<platform::AudioUnit>& unit,
                       const std::optional<platform::Bytes>& state,
                       const std::optional<std::string>& stateIdentity = std::nullopt,
                       const std::optional<AudioUnitInsert>& expectedInsert = std::nullopt);
    /// Insert id → full state (binary property list) of every prepared plug-in.
    std::map<std::string, platform::Bytes> states();
    /// Keeps the live state of every prepared plug-in under the rack's state
    /// identity, with the checks `rememberState` makes, unless the rack
    /// faulted; call before the rack or its plug-ins are released.
    void retainStates(RetainedPluginStates& into);

    /// Asynchronous instantiation of one insert's component for an editor.
    static void instantiate(const AudioUnitInsert& insert, PreparedAudioUnit::Completion completion);

    /// For rack sets, which apply their own silence policy: try the gate,
    /// and while holding it run the locked processing step.
    bool tryLockGate() noexcept { return gate_.tryLock(); }
    void unlockGate() noexcept { gate_.unlock(); }
    std::uint64_t processOutcomeLocked(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

private:
    using Processors = std::vector<std::unique_ptr<PreparedAudioUnit>>;
    using LiveInsert = std::pair<AudioUnitInsert, std::shared_ptr<platform::AudioUnit>>;

    /// Each prepared plug-in with the configured insert it answers for.
    std::pair<std::string, std::vector<LiveInsert>> liveInserts() const;

    /// Installs a prepared (or failed) chain; returns the chain it replaced.
    Processors install(const AudioUnitRackConfiguration& configuration, Processors processors, double sampleRate,
                       std::int64_t outputChannels, std::optional<std::string> preparationError);

    mutable platform::UnfairLock gate_;
    AudioUnitRackConfiguration configuration_;
    Processors processors_;
    double rate_ = 0;
    std::int64_t width_ = 0;
    std::optional<std::string> preparationError_;
    std::atomic<std::int32_t> renderError_{0};
    std::shared_ptr<PluginLatencyChanges> latencyChanges_;

    // What pollers read, published beside the gate.
    mutable std::mutex publishedLock_;
    std::optional<std::string> publishedPreparationError_;
    std::vector<std::shared_ptr<platform::AudioUnit>> publishedUnits_;
};

}  // namespace zevro
