/*
 * Runs a chain of effect plug-ins in place on chosen channels of an interleaved buffer. configure
 * prepares processors outside gate_, then install swaps them in under gate_ and publishes the
 * units and preparation error under publishedLock_, so errorMessage and latency never wait on the
 * audio thread. The audio thread only tries gate_, and on contention, a preparation error, a
 * render error or a width mismatch it silences the chain's channels instead. Plug-in state moves
 * between racks through RetainedPluginStates: retainStates captures live state, and configure
 * resumes it per insert.
 */
#include "ZevroCore/Hosting/AudioUnitRack.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"
#include "ZevroCore/DSP/InterleavedChannels.h"

namespace zevro {
namespace {

// A configuration with more inserts throws tooManyInserts in configure.
constexpr std::size_t kMaximumInserts = 4;

// Accepts 1 to 64 entries, each in [0, outputChannels) and none repeated; with 2 output channels
// {0, 1} passes, while {1, 1} and {2} fail. Each entry is compared only with those before it.
bool validChannelList(const std::vector<std::int64_t>& channels, std::int64_t outputChannels) {
    if (channels.empty() || channels.size() > 64) return false;
    // Channel numbers are bounded only by the buffer: wide devices have them past 63.
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        if (*it < 0 || *it >= outputChannels) return false;
        if (std::find(channels.begin(), it, *it) != it) return false;
    }
    return true;
}

/// A unit's full state as a binary property list; none when it has none.
std::optional<platform::Bytes> serializedState(const platform::AudioUnit& unit) {
    // A unit with an empty state dictionary yields none, so callers skip it rather than store an
    // empty blob.
    const platform::PropertyDictionary state = unit.fullState();
    if (state.empty()) return std::nullopt;
    return platform::PropertyList::writeBinary(state);
}

// With duplicate ids only the first slot is ever found; null when no slot has the id.
const AudioUnitInsert* firstInsert(const AudioUnitRackConfiguration& configuration, const std::string& id) {
    for (const AudioUnitInsert& insert : configuration.inserts) {
        if (insert.id == id) return &insert;
    }
    return nullptr;
}

}  // namespace

AudioUnitRack::AudioUnitRack(std::shared_ptr<PluginLatencyChanges> latencyChanges)
    : latencyChanges_(std::move(latencyChanges)) {}

AudioUnitRack::~AudioUnitRack() = default;

void AudioUnitRack::configure(const AudioUnitRackConfiguration& configuration, double sampleRate,
                              std::int64_t outputChannels, RetainedPluginStates* retained) {
    {
        std::lock_guard guard(gate_);
        // Skips the rebuild only when nothing changed and the rack is healthy; a failed rack is
        // prepared again even with the same configuration.
        if (configuration == configuration_ && rate_ == sampleRate && width_ == outputChannels &&
            !preparationError_ && renderError_.load() == 0) {
            return;
        }
    }
    RetainedPluginStates replaced;
    // Captures the live state of the plug-ins about to be replaced, so an insert prepared again
    // continues where it left off.
    retainStates(replaced);
    // States resumed by plug-ins that prepared in this call go back to
    // `retained` when a later insert fails, so the next attempt still finds
    // them. A state whose own insert failed is not given back: it may be
    // the reason.
    std::vector<RetainedPluginStates::Captured> resumed;
    Processors prepared;
    try {
        if (configuration.inserts.size() > kMaximumInserts) throw AudioUnitRackError::tooManyInserts();
        if (!configuration.inserts.empty()) {
            if (!validChannelList(configuration.channels, outputChannels)) throw AudioUnitRackError::invalidChannels();
            if (!std::isfinite(sampleRate) || !(sampleRate > 0)) throw AudioUnitRackError::invalidFormat();
            const auto channelCount = static_cast<std::int64_t>(configuration.channels.size());
            for (const AudioUnitInsert& insert : configuration.inserts) {
                // A bypassed insert gets no processor, so it costs nothing at render time and
                // unit() and states() never find it.
                if (insert.bypassed) continue;
                // The live state of the plug-in being replaced takes precedence over a state kept
                // in `retained` by an earlier rack.
                std::optional<platform::Bytes> state = replaced.take(configuration.stateIdentity, insert);
                if (!state && retained != nullptr) state = retained->take(configuration.stateIdentity, insert);
                AudioUnitInsert resumedInsert = insert;
                // A resumed state overrides the configured one for preparation only; install still
                // receives the configuration unchanged.
                if (state) resumedInsert.state = state;
                prepared.push_back(
                    std::make_unique<PreparedAudioUnit>(resumedInsert, channelCount, sampleRate, latencyChanges_));
                if (state) resumed.push_back({insert, std::move(*state)});
            }
        }
    } catch (const AudioUnitRackError& error) {
        // Releases everything prepared in this call, then installs an empty chain that carries the
        // error message.
        prepared.clear();
        if (retained != nullptr && !resumed.empty()) retained->retain(configuration.stateIdentity, std::move(resumed));
        // The failed configuration is still installed, so the audio thread silences its channels
        // and the early return never skips a retry.
        Processors previous = install(configuration, {}, sampleRate, outputChannels, error.errorDescription());
        previous.clear();
        throw;
    }
    Processors previous = install(configuration, std::move(prepared), sampleRate, outputChannels, std::nullopt);
    previous.clear();  // plug-ins are released here, outside the gate
}

AudioUnitRack::Processors AudioUnitRack::install(const AudioUnitRackConfiguration& configuration,
                                                 Processors processors, double sampleRate,
                                                 std::int64_t outputChannels,
                                                 std::optional<std::string> preparationError) {
    // Collected before taking any lock so the published list matches the chain being installed.
    std::vector<std::shared_ptr<platform::AudioUnit>> units;
    for (const auto& processor : processors) units.push_back(processor->unit());
    {
        std::lock_guard guard(gate_);
        configuration_ = configuration;
        processors_.swap(processors);
        rate_ = sampleRate;
        width_ = outputChannels;
        preparationError_ = preparationError;
        renderError_.store(0);
    }
    // Taken after gate_ is released, never together with it; a poller may briefly see the previous
    // values.
    std::lock_guard published(publishedLock_);
    publishedPreparationError_ = std::move(preparationError);
    publishedUnits_.swap(units);
    // After the swap this holds the replaced chain, which the caller destroys outside the gate.
    return processors;
}

std::uint64_t AudioUnitRack::processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels,
                                            std::optional<std::span<const std::int64_t>> contentionChannels) noexcept {
    // Null buffers and unacceptable block shapes pass through untouched with no channels reported.
    if (interleaved == nullptr || !interleaved::acceptableBlock(frames, channels)) return 0;
    platform::DenormalGuard denormals;
    // Never blocks: while control code holds the gate the output is silenced rather than played
    // unprocessed.
    if (!gate_.tryLock()) {
        if (contentionChannels) return interleaved::silenceChannels(interleaved, frames, channels, *contentionChannels);
        // Without contention channels every sample of every channel is zeroed.
        std::memset(interleaved, 0, static_cast<std::size_t>(frames * channels) * sizeof(float));
        return interleaved::lowBits(channels);
    }
    const std::uint64_t silenced = processOutcomeLocked(interleaved, frames, channels);
    gate_.unlock();
    return silenced;
}

std::uint64_t AudioUnitRack::processOutcomeLocked(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
    // An empty configuration processes and silences nothing.
    if (configuration_.inserts.empty()) return 0;
    if (!preparationError_ && renderError_.load(std::memory_order_relaxed) == 0 && channels == width_) {
        // Renders in chunks of at most kChunkFrames; with a chunk size of 512, 1200 frames run as
        // 512, 512 and 176, each chunk passing through every processor in order before the next.
        for (std::int64_t start = 0; start < frames; start += kChunkFrames) {
            const auto n = static_cast<std::uint32_t>(std::min(kChunkFrames, frames - start));
            for (const auto& processor : processors_) {
                const platform::AudioUnitStatus status =
                    processor->renderChunk(interleaved, channels, start, n, configuration_.channels);
                if (status != 0) {
                    // The first nonzero status stops all rendering and stays set until install
                    // clears it, so later blocks go straight to silencing.
                    renderError_.store(status);
                    start = frames;  // no further units, no further chunks
                    break;
                }
            }
        }
    }
    // Checked again after rendering so the block in which a unit failed is silenced as well.
    if (preparationError_ || renderError_.load(std::memory_order_relaxed) != 0 || channels != width_) {
        return interleaved::silenceChannels(interleaved, frames, channels, configuration_.channels);
    }
    return 0;
}

std::optional<std::string> AudioUnitRack::errorMessage() const {
    {
        std::lock_guard published(publishedLock_);
        if (publishedPreparationError_) return publishedPreparationError_;
    }
    // renderError_ is atomic, so it is read without gate_ and never waits for the audio thread.
    if (const std::int32_t status = renderError_.load(); status != 0) {
        return AudioUnitRackError::render(status).errorDescription();
    }
    return std::nullopt;
}

double AudioUnitRack::latency() const {
    std::lock_guard published(publishedLock_);
    double total = 0;
    // Published units exist only for non-bypassed inserts; an empty or failed chain reports 0.
    for (const auto& unit : publishedUnits_) total += unit->latency();
    return total;
}

void AudioUnitRack::resetProcessingHistory() {
    std::lock_guard guard(gate_);
    // A failed chain is left alone; it renders nothing until configured again.
    if (preparationError_ || renderError_.load() != 0) return;
    for (const auto& processor : processors_) processor->reset();
}

std::shared_ptr<platform::AudioUnit> AudioUnitRack::unit(const std::string& id,
                                                         const std::optional<std::string>& stateIdentity,
                                                         const std::optional<AudioUnitInsert>& expectedInsert) {
    std::lock_guard guard(gate_);
    // A caller holding another owner's identity gets nothing, so an editor loses access once the
    // rack is configured for a different owner.
    if (stateIdentity && *stateIdentity != configuration_.stateIdentity) return nullptr;
    if (expectedInsert) {
        const AudioUnitInsert* configured = firstInsert(configuration_, id);
        // The configured slot must equal the caller's snapshot exactly, state included, so a stale
        // snapshot gets null.
        if (configured == nullptr || !(*configured == *expectedInsert)) return nullptr;
    }
    for (const auto& processor : processors_) {
        if (processor->spec().id == id) return processor->unit();
    }
    return nullptr;
}

bool AudioUnitRack::rememberState(const std::string& id, const std::shared_ptr<platform::AudioUnit>& unit,
                                  const std::optional<platform::Bytes>& state,
                                  const std::optional<std::string>& stateIdentity,
                                  const std::optional<AudioUnitInsert>& expectedInsert) {
    std::lock_guard guard(gate_);
    if (stateIdentity && *stateIdentity != configuration_.stateIdentity) return false;
    // The unit must be the very object now prepared for this id, so a state from a replaced
    // plug-in is rejected.
    const bool live = std::any_of(processors_.begin(), processors_.end(), [&](const auto& processor) {
        return processor->spec().id == id && processor->unit() == unit;
    });
    if (!live || unit == nullptr) return false;
    auto configured = std::find_if(configuration_.inserts.begin(), configuration_.inserts.end(),
                                   [&](const AudioUnitInsert& insert) { return insert.id == id; });
    if (configured == configuration_.inserts.end()) return false;
    if (expectedInsert && !(*configured == *expectedInsert)) return false;
    // Changes only configuration_, so a later configure with a configuration lacking this state no
    // longer matches and rebuilds the chain.
    configured->state = state;
    return true;
}

std::map<std::string, platform::Bytes> AudioUnitRack::states() {
    // Copies id and unit pairs under the gate, then serializes outside it, so state calls never
    // hold off the audio thread.
    std::vector<std::pair<std::string, std::shared_ptr<platform::AudioUnit>>> units;
    {
        std::lock_guard guard(gate_);
        for (const auto& processor : processors_) units.emplace_back(processor->spec().id, processor->unit());
    }
    std::map<std::string, platform::Bytes> result;
    for (const auto& [id, unit] : units) {
        // With duplicate ids the last prepared processor's state wins.
        if (auto state = serializedState(*unit)) result.insert_or_assign(id, std::move(*state));
    }
    return result;
}

std::pair<std::string, std::vector<AudioUnitRack::LiveInsert>> AudioUnitRack::liveInserts() const {
    std::lock_guard guard(gate_);
    std::vector<LiveInsert> live;
    for (const auto& processor : processors_) {
        const std::string& id = processor->spec().id;
        const AudioUnitInsert* configured = firstInsert(configuration_, id);
        // True only for the first processor with this id, so each configured insert is paired with
        // at most one live unit.
        const bool answers = std::find_if(processors_.begin(), processors_.end(), [&](const auto& candidate) {
                                 return candidate->spec().id == id;
                             })->get() == processor.get();
        if (configured != nullptr && answers) live.emplace_back(*configured, processor->unit());
    }
    return {configuration_.stateIdentity, std::move(live)};
}

void AudioUnitRack::retainStates(RetainedPluginStates& into) {
    // A faulted chain's live state may be the fault itself; rebuilding from
    // it would fault again.
    if (renderError_.load() != 0) return;
    auto [identity, live] = liveInserts();
    std::vector<RetainedPluginStates::Captured> captured;
    for (auto& [insert, unit] : live) {
        if (auto state = serializedState(*unit)) captured.push_back({std::move(insert), std::move(*state)});
    }
    if (!captured.empty()) into.retain(identity, std::move(captured));
}

void AudioUnitRack::instantiate(const AudioUnitInsert& insert, PreparedAudioUnit::Completion completion) {
    PreparedAudioUnit::instantiateAsync(insert, std::move(completion));
}

}  // namespace zevro
