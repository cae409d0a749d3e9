#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/AudioUnit.h"
#include "Platform/Foundation/FourCharCode.h"

namespace zevro::platform {

/// What a probe unit writes to its output.
enum class ProbeOutput {
    passThrough,
    gain,          ///< input times the gain word
    notANumber,    ///< pass-through with one NaN in `faultyChannel`
    missingData,   ///< output buffer 0 without a data pointer
    shortData,     ///< output buffer 0 one sample short
};

/// The step at which a probe unit fails on purpose.
enum class ProbeFailure { none, instantiate, restoreState, busFormat, allocate, verifyFormat };

/// Which latency notifications accompany a commanded change.
enum class LatencyNotice { priorAndAfter, priorOnly, afterOnly };

/// How one probe component behaves.
struct ProbeUnitSpec {
    std::string name = "Probe";
    std::uint32_t type = fourCC("aufx");
    std::uint32_t subtype = fourCC("pass");
    std::uint32_t manufacturer = fourCC("Zvro");
    std::uint32_t componentFlags = kComponentFlagVersion3;
    ProbeOutput output = ProbeOutput::passThrough;
    ProbeFailure failure = ProbeFailure::none;
    /// Returned by every render when non-zero.
    AudioUnitStatus renderStatus = 0;
    /// Reported latency; the unit also delays its audio by this much (in
    /// whole frames at the negotiated rate), as a real look-ahead would.
    double latencySeconds = 0;
    int inputBuses = 1;
    int outputBuses = 1;
    std::uint32_t faultyChannel = 0;
    /// Asynchronous completion delay in seconds; nullopt never completes.
    std::optional<double> asyncCompletionDelay = 0.0;
    bool staysInProcess = false;
};

/// Our own in-process effect unit for the self-check and for tests. Its full
/// state is {"gain": real}; the gain is a 32-bit float bit pattern in one
/// mask word, 1.0 at creation.
class ProbeAudioUnit final : public AudioUnit {
public:
    ProbeAudioUnit(const ProbeUnitSpec& spec, std::shared_ptr<AudioUnitCounters> counters);

    float gain() const;
    void setGain(float gain);

    /// Changes the latency now, on the calling thread.
    void commandLatency(double seconds, LatencyNotice notice);
    /// Changes the latency at the start of the next render, on the render thread.
    void commandLatencyOnRender(double seconds, LatencyNotice notice);

protected:
    AudioUnitStatus checkFormat(bool input, int bus, const StreamFormat& format) const override;
    std::optional<PlatformError> prepareToRender() override;
    AudioUnitStatus process(RenderActionFlags& flags, std::uint32_t frames, const SampleBufferList& input,
                            SampleBufferList& output) override;
    void saveState(PropertyDictionary& state) const override;
    std::optional<PlatformError> restoreState(const PropertyDictionary& state) override;
    void resetProcessing() override;

private:
    void delayInPlace(SampleBufferList& output, std::uint32_t frames) noexcept;

    ProbeUnitSpec spec_;
    std::vector<float> delayRing_;  // delayFrames_ × channels, planar
    std::uint32_t delayFrames_ = 0;
    std::uint32_t delayChannels_ = 0;
    std::uint32_t delayPosition_ = 0;
    MaskWord gainBits_;
    std::atomic<bool> latencyChangeQueued_{false};
    std::atomic<double> queuedLatency_{0.0};
    std::atomic<int> queuedNotice_{0};
};

/// Registers one probe component for its lifetime and counts what hosts do
/// with its units.
class ProbeComponent {
public:
    explicit ProbeComponent(ProbeUnitSpec spec,
                            AudioComponentRegistry& registry = AudioComponentRegistry::shared());
    ~ProbeComponent();
    ProbeComponent(const ProbeComponent&) = delete;
    ProbeComponent& operator=(const ProbeComponent&) = delete;

    const ProbeUnitSpec& spec() const { return spec_; }
    const AudioUnitCounters& counters() const { return *counters_; }
    const std::shared_ptr<const AudioComponent>& component() const { return component_; }

private:
    ProbeUnitSpec spec_;
    AudioComponentRegistry& registry_;
    std::shared_ptr<AudioUnitCounters> counters_;
    std::shared_ptr<const AudioComponent> component_;
};

}  // namespace zevro::platform
