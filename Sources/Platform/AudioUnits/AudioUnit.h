#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/AudioUnits/AudioUnitCounters.h"
#include "Platform/AudioUnits/AudioUnitProperties.h"
#include "Platform/AudioUnits/AudioUnitTypes.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Foundation/PlatformError.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro::platform {

/// One live effect unit: buses with formats, render resources, the render
/// entry, full state, latency with change notifications, reset. Concrete
/// units override the protected hooks; hosts use only the public surface.
class AudioUnit {
public:
    struct Buses {
        int inputs = 1;
        int outputs = 1;
    };

    AudioUnit(Buses buses, std::shared_ptr<AudioUnitCounters> counters);
    virtual ~AudioUnit();
    AudioUnit(const AudioUnit&) = delete;
    AudioUnit& operator=(const AudioUnit&) = delete;

    int inputBusCount() const { return static_cast<int>(inputs_.size()); }
    int outputBusCount() const { return static_cast<int>(outputs_.size()); }
    bool isInputBusEnabled(int bus) const;
    bool isOutputBusEnabled(int bus) const;
    void setInputBusEnabled(int bus, bool enabled);
    void setOutputBusEnabled(int bus, bool enabled);
    /// A refused format leaves the bus unchanged.
    std::optional<PlatformError> setInputBusFormat(int bus, const StreamFormat& format);
    std::optional<PlatformError> setOutputBusFormat(int bus, const StreamFormat& format);
    std::optional<StreamFormat> inputBusFormat(int bus) const;
    std::optional<StreamFormat> outputBusFormat(int bus) const;

    void setMaximumFramesToRender(std::uint32_t frames) { maximumFrames_ = frames; }
    std::uint32_t maximumFramesToRender() const { return maximumFrames_; }

    std::optional<PlatformError> allocateRenderResources();
    void deallocateRenderResources();
    bool renderResourcesAllocated() const { return allocated_.load(std::memory_order_acquire); }

    /// Properties and parameters by identifier, scope and element, as raw
    /// bytes (`size` in: capacity, out: bytes written). The unit answers
    /// latency, maximum frames and the render callback itself; the rest is
    /// the concrete unit's. Control threads only.
    AudioUnitStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element, const void* data,
                                std::uint32_t size);
    AudioUnitStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, std::uint32_t element, void* data,
                                std::uint32_t& size) const;
    AudioUnitStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element, float value);
    AudioUnitStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, std::uint32_t element,
                                 float& value) const;

    /// The render entry (real-time safe): pulls input bus 0 through `pull`
    /// (or, when `pull` has no function, through the installed render
    /// callback) and writes `frames` frames into `output`.
    AudioUnitStatus render(RenderActionFlags& flags, const RenderTimeStamp& timeStamp, std::uint32_t frames,
                           int outputBus, SampleBufferList& output, const PullInput& pull);

    PropertyDictionary fullState() const;
    std::optional<PlatformError> setFullState(const PropertyDictionary& state);

    /// Processing latency in seconds.
    double latency() const { return latency_.load(std::memory_order_acquire); }
    /// Observers get a prior call before and an unprimed call after each
    /// change. Returns an id for removal, or -1 when every slot is taken.
    int addLatencyObserver(LatencyObserver observer);
    /// After it returns, the observer is never called again.
    void removeLatencyObserver(int id);

    void reset();

    /// Sample time and frame count of the last render call (diagnostics).
    double lastRenderSampleTime() const { return lastSampleTime_.load(std::memory_order_relaxed); }
    std::uint32_t lastRenderFrames() const { return lastFrames_.load(std::memory_order_relaxed); }

    /// False when the unit runs isolated in its own process.
    bool isLoadedInProcess() const { return loadedInProcess_; }

protected:
    /// Format check of one bus; the default accepts 1 to 64 channels at a
    /// positive finite rate.
    virtual AudioUnitStatus checkFormat(bool input, int bus, const StreamFormat& format) const;
    /// Whether the bus formats fit together for rendering; the default wants
    /// as many output channels as input channels.
    virtual AudioUnitStatus checkRenderFormats() const;
    virtual std::optional<PlatformError> prepareToRender() { return std::nullopt; }
    /// Produces output from the pulled input and may add action flags;
    /// real-time safe.
    virtual AudioUnitStatus process(RenderActionFlags& flags, std::uint32_t frames, const SampleBufferList& input,
                                    SampleBufferList& output) = 0;
    /// The unit's own properties and parameters; the defaults know none.
    virtual AudioUnitStatus setUnitProperty(AudioUnitPropertyID, AudioUnitScope, std::uint32_t, const void*,
                                            std::uint32_t) {
        return kAudioUnitStatusInvalidProperty;
    }
    virtual AudioUnitStatus getUnitProperty(AudioUnitPropertyID, AudioUnitScope, std::uint32_t, void*,
                                            std::uint32_t&) const {
        return kAudioUnitStatusInvalidProperty;
    }
    virtual AudioUnitStatus setUnitParameter(AudioUnitParameterID, AudioUnitScope, std::uint32_t, float) {
        return kAudioUnitStatusInvalidParameter;
    }
    virtual AudioUnitStatus getUnitParameter(AudioUnitParameterID, AudioUnitScope, std::uint32_t, float&) const {
        return kAudioUnitStatusInvalidParameter;
    }
    virtual void saveState(PropertyDictionary& state) const { (void)state; }
    virtual std::optional<PlatformError> restoreState(const PropertyDictionary& state) {
        (void)state;
        return std::nullopt;
    }
    virtual void resetProcessing() {}

    /// Changes the latency and tells the observers (any thread).
    void changeLatency(double seconds, bool notifyPrior, bool notifyAfter);
    /// Overrides what a bus reports, bypassing the format check.
    void forceOutputBusFormat(int bus, const StreamFormat& format);

private:
    friend class AudioComponent;
    struct Bus {
        bool enabled = true;
        StreamFormat format{44100.0, 2};
    };
    static constexpr int kObserverSlots = 8;

    void notifyLatency(bool prior);

    std::vector<Bus> inputs_;
    std::vector<Bus> outputs_;
    std::uint32_t maximumFrames_ = 1156;
    PullInput renderCallback_;
    std::atomic<bool> allocated_{false};
    std::atomic<double> latency_{0.0};
    std::atomic<double> lastSampleTime_{0.0};
    std::atomic<std::uint32_t> lastFrames_{0};
    bool loadedInProcess_ = true;
    std::shared_ptr<AudioUnitCounters> counters_;
    mutable UnfairLock observerLock_;
    LatencyObserver observers_[kObserverSlots];
};

/// Sets a property from a value of its type.
template <typename T>
AudioUnitStatus setPropertyValue(AudioUnit& unit, AudioUnitPropertyID id, AudioUnitScope scope, const T& value,
                                 std::uint32_t element = 0) {
    return unit.setProperty(id, scope, element, &value, sizeof(T));
}

/// Reads a property of exactly `sizeof(T)` bytes; on failure `value` is T{}.
template <typename T>
AudioUnitStatus getPropertyValue(const AudioUnit& unit, AudioUnitPropertyID id, AudioUnitScope scope, T& value,
                                 std::uint32_t element = 0) {
    T read{};
    std::uint32_t size = sizeof(T);
    AudioUnitStatus status = unit.getProperty(id, scope, element, &read, size);
    if (status == 0 && size != sizeof(T)) status = kAudioUnitStatusInvalidPropertyValue;
    value = status == 0 ? read : T{};
    return status;
}

}  // namespace zevro::platform
