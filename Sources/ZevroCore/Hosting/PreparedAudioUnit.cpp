/*
 * Creates one plug-in instance for an insert and runs it over selected channels of an interleaved
 * buffer. instantiate uses a synchronous path for version-3 or platform-made components that do
 * not require async instantiation. For any other component it waits, off the main thread and up to
 * a time limit, for an asynchronous and possibly out-of-process one. The constructor fixes the
 * buses and formats, restores saved state, allocates render resources, verifies the reported
 * formats and attaches latency observation. renderChunk copies device channels into planes,
 * renders with provideInput feeding them, checks the output and writes it back to the same
 * channels.
 */
#include "ZevroCore/Hosting/PreparedAudioUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Platform/AudioUnits/AudioComponentRegistry.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/FourCharCode.h"
#include "ZevroCore/DSP/SampleChecks.h"
#include "ZevroCore/Hosting/AudioUnitRackError.h"

namespace zevro {
namespace {

// instantiate accepts only these two component types.
constexpr std::uint32_t kEffectType = platform::fourCC("aufx");
constexpr std::uint32_t kMusicEffectType = platform::fourCC("aumf");
constexpr std::uint32_t kPlatformManufacturer = platform::fourCC("appl");
// The limit passed to waitFor for an asynchronous instantiation. Running past it throws timeout.
constexpr double kInstantiationTimeLimit = 20.0;
// Returned by renderChunk when the unit reports success but its output buffers fail the checks.
constexpr platform::AudioUnitStatus kBadOutputStatus = -10851;
/// Frames of a tile when planes and the interleaved buffer are crossed.
constexpr std::uint32_t kTileFrames = 32;

/// How an engine error appears where a platform error object is needed.
platform::PlatformError bridged(const AudioUnitRackError& error) {
    // The error kind becomes the numeric code, so a rack error can travel through a platform
    // completion as a PlatformError.
    return platform::PlatformError{"ZevroCore.AudioUnitRackError", static_cast<std::int64_t>(error.kind()),
                                   error.errorDescription()};
}

platform::ComponentDescription lookupDescription(const AudioUnitInsert& insert) { return insert.description(); }

/// Out-of-process loading is asked for every unit that is neither a
/// version-3 unit nor one of the platform's own.
bool wantsIsolation(const platform::AudioComponent* component, const AudioUnitInsert& insert) {
    // Without a component, only the insert's manufacturer decides.
    if (component == nullptr) return insert.manufacturer != kPlatformManufacturer;
    const platform::ComponentDescription& d = component->description();
    return (d.componentFlags & platform::kComponentFlagVersion3) == 0 && d.componentManufacturer != kPlatformManufacturer;
}

/// Starts an asynchronous instantiation whose completion applies the
/// isolation rule first.
void requestAsync(const AudioUnitInsert& insert, PreparedAudioUnit::Completion completion) {
    // isolate is computed before the null check. With no component, the completion gets neither a
    // unit nor an error, which instantiate turns into missing.
    auto component = platform::AudioComponentRegistry::shared().find(lookupDescription(insert));
    const bool isolate = wantsIsolation(component.get(), insert);
    if (!component) {
        completion(nullptr, std::nullopt);
        return;
    }
    platform::AudioComponent::instantiateAsync(
        std::move(component), platform::AudioUnitInstantiationOptions{isolate},
        [isolate, name = insert.name, completion = std::move(completion)](
            std::shared_ptr<platform::AudioUnit> unit, std::optional<platform::PlatformError> error) {
            // When isolation was asked for but the unit came up in process anyway, it is refused
            // with an isolation error and the unit is dropped.
            if (isolate && unit && unit->isLoadedInProcess()) {
                completion(nullptr, bridged(AudioUnitRackError::isolation(name)));
                return;
            }
            completion(std::move(unit), std::move(error));
        });
}

// Shared by the waiting thread and the completion. A completion that arrives after a timeout still
// writes into a live box through its own shared_ptr capture.
struct ResultBox {
    std::mutex lock;
    std::shared_ptr<platform::AudioUnit> unit;
    std::optional<platform::PlatformError> error;
};

}  // namespace

std::shared_ptr<platform::AudioUnit> PreparedAudioUnit::instantiate(const AudioUnitInsert& insert) {
    // Checks run in order: type, then presence, then path. A component that requires async
    // instantiation always takes the asynchronous path, even when it is version 3 or
    // platform-made.
    if (insert.type != kEffectType && insert.type != kMusicEffectType) throw AudioUnitRackError::unsupportedType();
    auto component = platform::AudioComponentRegistry::shared().find(lookupDescription(insert));
    if (!component) throw AudioUnitRackError::missing(insert.name);
    const platform::ComponentDescription& found = component->description();
    const bool version3 = (found.componentFlags & platform::kComponentFlagVersion3) != 0;
    const bool requiresAsync = (found.componentFlags & platform::kComponentFlagRequiresAsyncInstantiation) != 0;

    if ((found.componentManufacturer == kPlatformManufacturer || version3) && !requiresAsync) {
        platform::AudioUnitInstantiation made = component->instantiate();
        if (made.error) throw AudioUnitRackError::stage(insert.name, AudioUnitStage::instantiate, *made.error);
        return made.unit;
    }

    // The asynchronous path blocks on a semaphore, so it refuses the main thread and throws
    // timeout instead of waiting there.
    if (platform::MainQueue::isMainThread()) {
        throw AudioUnitRackError::timeout("Use the background engine queue for " + insert.name);
    }
    auto box = std::make_shared<ResultBox>();
    auto signal = std::make_shared<platform::Semaphore>(0);
    requestAsync(insert, [box, signal](std::shared_ptr<platform::AudioUnit> unit,
                                       std::optional<platform::PlatformError> error) {
        {
            std::lock_guard guard(box->lock);
            box->unit = std::move(unit);
            box->error = std::move(error);
        }
        signal->signal();
    });
    // On timeout the completion may still run later; box and signal stay alive through its
    // captures.
    if (!signal->waitFor(kInstantiationTimeLimit)) throw AudioUnitRackError::timeout(insert.name);
    std::lock_guard guard(box->lock);
    // A unit wins over an error. With neither, the component is reported missing.
    if (box->unit) return box->unit;
    if (box->error) throw AudioUnitRackError::stage(insert.name, AudioUnitStage::instantiate, *box->error);
    throw AudioUnitRackError::missing(insert.name);
}

void PreparedAudioUnit::instantiateAsync(const AudioUnitInsert& insert, Completion completion) {
    requestAsync(insert, std::move(completion));
}

// unit_ is created in the initializer list, so instantiation errors propagate before any buffer is
// allocated. Every later failing step throws AudioUnitRackError.
PreparedAudioUnit::PreparedAudioUnit(const AudioUnitInsert& insert, std::int64_t channels, double rate,
                                     const std::shared_ptr<PluginLatencyChanges>& latencyChanges)
    : spec_(insert), unit_(instantiate(insert)) {
    platform::AudioUnit& unit = *unit_;
    // Requires exactly one output bus and at least one input bus. Extra input buses are disabled
    // below.
    if (unit.inputBusCount() < 1 || unit.outputBusCount() != 1) throw AudioUnitRackError::invalidFormat();
    // channels must fit SampleBufferList::kCapacity, because renderChunk fills that many buffers.
    // The rate must be finite and positive, and NaN fails !(rate > 0).
    if (channels < 1 || channels > static_cast<std::int64_t>(platform::SampleBufferList::kCapacity) ||
        !std::isfinite(rate) || !(rate > 0)) {
        throw AudioUnitRackError::invalidFormat();
    }
    channels_ = static_cast<std::uint32_t>(channels);
    // Input and output are each one block of channels_ times kChunkFrames floats, split into
    // per-channel planes. planes_ and outputPlanes_ point into these vectors, so the vectors must
    // not be resized afterwards.
    input_.assign(static_cast<std::size_t>(channels_) * kChunkFrames, 0.0f);
    output_.assign(static_cast<std::size_t>(channels_) * kChunkFrames, 0.0f);
    for (std::uint32_t i = 0; i < channels_; ++i) {
        planes_.push_back(input_.data() + static_cast<std::size_t>(i) * kChunkFrames);
        outputPlanes_.push_back(output_.data() + static_cast<std::size_t>(i) * kChunkFrames);
    }

    for (int bus = 1; bus < unit.inputBusCount(); ++bus) unit.setInputBusEnabled(bus, false);
    // Callers of renderChunk must keep frames at or below kChunkFrames, the plane length.
    // renderChunk itself does not check this.
    unit.setMaximumFramesToRender(kChunkFrames);

    // Saved state must read as a property-list dictionary. It is applied before the bus formats
    // are set and resources are allocated.
    if (insert.state) {
        const platform::PropertyListReadResult read = platform::PropertyList::read(*insert.state);
        if (!read.ok()) throw AudioUnitRackError::stage(insert.name, AudioUnitStage::restoreState, read.error());
        const platform::PropertyDictionary* state = read.value().dictionary();
        if (state == nullptr) throw AudioUnitRackError::invalidFormat();
        if (auto error = unit.setFullState(*state)) {
            throw AudioUnitRackError::stage(insert.name, AudioUnitStage::restoreState, *error);
        }
    }

    // Input and output bus 0 get the same rate and channel count.
    const platform::StreamFormat format{rate, channels_};
    if (auto error = unit.setInputBusFormat(0, format)) {
        throw AudioUnitRackError::stage(insert.name, AudioUnitStage::busFormat, *error);
    }
    if (auto error = unit.setOutputBusFormat(0, format)) {
        throw AudioUnitRackError::stage(insert.name, AudioUnitStage::busFormat, *error);
    }
    unit.setInputBusEnabled(0, true);
    unit.setOutputBusEnabled(0, true);
    if (auto error = unit.allocateRenderResources()) {
        throw AudioUnitRackError::stage(insert.name, AudioUnitStage::allocate, *error);
    }
    // The formats the unit reports after allocation must still match. On a mismatch, resources are
    // released before throwing, because a destructor does not run for a constructor that throws.
    const auto in = unit.inputBusFormat(0);
    const auto out = unit.outputBusFormat(0);
    if (!in || !out || in->channelCount != channels_ || out->channelCount != channels_ || out->sampleRate != rate) {
        unit.deallocateRenderResources();
        throw AudioUnitRackError::stage(insert.name, AudioUnitStage::verifyFormat,
                                        bridged(AudioUnitRackError::invalidFormat()));
    }
    // Observation is attached after every format check, and only when a tracker is given.
    if (latencyChanges) latencyObservation_ = std::make_unique<PluginLatencyObservation>(unit_, latencyChanges);
}

PreparedAudioUnit::~PreparedAudioUnit() {
    // Observation ends first, settling its open announcements in the shared tracker. Render
    // resources are released next, and the unit itself goes when unit_ is destroyed.
    latencyObservation_.reset();
    unit_->deallocateRenderResources();
}

// Pull callback the unit calls during render; it hands out the input planes that renderChunk
// filled. It refuses another bus, more frames than were staged, or a buffer count other than
// channels_. Byte sizes are frames times 4, one float per frame.
platform::AudioUnitStatus PreparedAudioUnit::provideInput(void* context, platform::RenderActionFlags*,
                                                          const platform::RenderTimeStamp&, std::uint32_t frames,
                                                          int bus, platform::SampleBufferList& input) {
    auto& self = *static_cast<PreparedAudioUnit*>(context);
    if (bus != 0 || self.availableFrames_ < frames || input.bufferCount != self.channels_) {
        return platform::kAudioUnitStatusFormatNotSupported;
    }
    for (std::uint32_t i = 0; i < self.channels_; ++i) {
        input.buffers[i] = platform::SampleBuffer{1, frames * 4, self.planes_[i]};
    }
    return 0;
}

platform::AudioUnitStatus PreparedAudioUnit::renderChunk(float* interleaved, std::int64_t channels, std::int64_t start,
                                                         std::uint32_t frames,
                                                         const std::vector<std::int64_t>& deviceChannels) noexcept {
    // availableFrames_ bounds what provideInput hands out during this render.
    availableFrames_ = frames;
    outputList_.bufferCount = channels_;
    // Planes and the interleaved buffer are crossed a tile of frames at a
    // time, so the rows a tile touches stay in the first-level cache while
    // every channel takes its column from them.
    for (std::uint32_t first = 0; first < frames; first += kTileFrames) {
        const std::uint32_t end = std::min(frames, first + kTileFrames);
        for (std::uint32_t i = 0; i < channels_; ++i) {
            float* plane = planes_[i];
            // deviceChannels[i] picks the device column, and start skips whole frames. With 4
            // channels, start 10 and device channel 2, the reads fall on samples 42, 46, 50 and so
            // on. deviceChannels must hold at least channels_ entries.
            const float* source = interleaved + deviceChannels[i] + channels * start;
            for (std::uint32_t j = first; j < end; ++j) plane[j] = source[channels * j];
        }
    }
    for (std::uint32_t i = 0; i < channels_; ++i) {
        // outputList_ is rebuilt on every call. After render, its count, pointers, sizes and
        // samples are all checked before anything is written back.
        std::memset(outputPlanes_[i], 0, frames * sizeof(float));
        outputList_.buffers[i] = platform::SampleBuffer{1, frames * 4, outputPlanes_[i]};
    }
    platform::RenderActionFlags flags = 0;
    const platform::RenderTimeStamp timeStamp{sampleTime_, platform::RenderTimeStamp::kSampleTimeValid};
    const platform::AudioUnitStatus status =
        unit_->render(flags, timeStamp, frames, 0, outputList_, platform::PullInput{&provideInput, this});
    // Sample time advances even for a failed render, so the next chunk's timestamp continues from
    // this one.
    sampleTime_ += frames;
    if (status != 0) return status;

    // Any failed check returns kBadOutputStatus and leaves the device channels as they came in,
    // unprocessed.
    if (outputList_.bufferCount != channels_) return kBadOutputStatus;
    for (std::uint32_t i = 0; i < channels_; ++i) {
        const platform::SampleBuffer& buffer = outputList_.buffers[i];
        if (buffer.data == nullptr || buffer.byteSize < frames * 4) return kBadOutputStatus;
        if (!allFinite(static_cast<const float*>(buffer.data), frames)) return kBadOutputStatus;
    }
    for (std::uint32_t first = 0; first < frames; first += kTileFrames) {
        const std::uint32_t end = std::min(frames, first + kTileFrames);
        for (std::uint32_t i = 0; i < channels_; ++i) {
            const auto* samples = static_cast<const float*>(outputList_.buffers[i].data);
            float* target = interleaved + deviceChannels[i] + channels * start;
            for (std::uint32_t j = first; j < end; ++j) target[channels * j] = samples[j];
        }
    }
    return 0;
}

void PreparedAudioUnit::reset() {
    // Clears the unit's processing history and restarts the render timestamps at zero.
    unit_->reset();
    sampleTime_ = 0;
}

}  // namespace zevro
