/*
 * Implements the device-facing I/O node and the property interface of its unit. AudioIOUnit reads
 * and writes two properties by forwarding device binding to the engine and storing a client format
 * on the node. AudioIONode reports formats, owns the input tap and its staging buffer, and copies
 * each captured I/O cycle into that buffer. It calls the tap in chunks on the I/O thread. lock_
 * guards the client format and tap state, which the control thread and deliverTap share.
 */
#include "Platform/AudioEngine/AudioIONode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Platform/AudioEngine/AudioEngine.h"
#include "Platform/AudioEngine/PCMBuffer.h"
#include "Platform/Foundation/PlatformException.h"

namespace zevro::platform {
namespace {

constexpr hal::Status kFormatNotSupported = -10868;

// NaN fails value == value and maps to 0. Other values are clamped to [-1, 1] and scaled by 32767,
// so 1.5 becomes 32767 and -1 becomes -32767, never -32768.
std::int16_t toInt16(float value) noexcept {
    if (!(value == value)) return 0;
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lrintf(clamped * 32767.0f));
}

}  // namespace

hal::Status AudioIOUnit::setProperty(std::uint32_t property, std::uint32_t scope, std::uint32_t element,
                                     const void* data, std::uint32_t size) {
    // Only the global scope and element 0 are accepted, with exactly a 4-byte device ID. Whether
    // the device can be bound is decided by the engine, whose status is returned unchanged.
    if (property == kPropertyCurrentDevice) {
        if (scope != kScopeGlobal || element != 0) return kInvalidProperty;
        if (size != sizeof(std::uint32_t) || data == nullptr) return kInvalidPropertyValue;
        std::uint32_t device = 0;
        std::memcpy(&device, data, sizeof device);
        return node_.engine_.bind(node_.direction_, device);
    }
    if (property == kPropertyStreamFormat) {
        // A client stream format is settable only on the input node, and only on the output scope
        // of element 0.
        if (node_.direction_ != AudioIONode::Direction::input || scope != kScopeOutput || element != 0) {
            return kInvalidProperty;
        }
        if (size != sizeof(hal::StreamFormat) || data == nullptr) return kInvalidPropertyValue;
        hal::StreamFormat description;
        std::memcpy(&description, data, sizeof description);
        // No channel layout tag is passed, so the stored client format always has tag 0.
        const auto format = AudioFormat::fromStreamDescription(description);
        if (!format) return kFormatNotSupported;
        // Checked after parsing, so a malformed description reports a format error even while the
        // engine is running.
        if (node_.engine_.isRunning()) return kCannotDoInCurrentContext;
        std::lock_guard guard(node_.lock_);
        // From now on outputFormat(0) returns this client format instead of the hardware format,
        // and the tap format follows it.
        node_.clientFormat_ = *format;
        return hal::status::kNoError;
    }
    return kInvalidProperty;
}

hal::Status AudioIOUnit::getProperty(std::uint32_t property, std::uint32_t scope, std::uint32_t element, void* data,
                                     std::uint32_t& size) {
    if (property == kPropertyCurrentDevice) {
        if (scope != kScopeGlobal || element != 0) return kInvalidProperty;
        if (size < sizeof(std::uint32_t) || data == nullptr) return kInvalidPropertyValue;
        const auto device = node_.engine_.boundDevice(node_.direction_);
        // Fails when the engine has no readable bound device for this direction.
        if (!device) return kInvalidPropertyValue;
        const std::uint32_t value = *device;
        std::memcpy(data, &value, sizeof value);
        // size is rewritten to the byte count actually copied, so a larger caller buffer comes
        // back with the exact size.
        size = sizeof value;
        return hal::status::kNoError;
    }
    if (property == kPropertyStreamFormat) {
        // Scope and element are not checked here; the reply is always bus 0's output format,
        // whichever direction this node has.
        if (size < sizeof(hal::StreamFormat) || data == nullptr) return kInvalidPropertyValue;
        const auto description = node_.outputFormat(0).streamDescription();
        std::memcpy(data, &description, sizeof description);
        size = sizeof description;
        return hal::status::kNoError;
    }
    return kInvalidProperty;
}

AudioIONode::AudioIONode(AudioEngine& engine, Direction direction)
    : AudioNode(direction == Direction::input ? "AudioInputNode" : "AudioOutputNode"),
      engine_(engine),
      direction_(direction),
      unit_(*this) {}

AudioIOUnit* AudioIONode::audioUnit() {
    const auto faults = engine_.faults();
    // A test fault can make either node report that it has no unit.
    const bool without = direction_ == Direction::output ? faults.outputNodeWithoutUnit : faults.inputNodeWithoutUnit;
    return without ? nullptr : &unit_;
}

AudioFormat AudioIONode::outputFormat(std::uint32_t bus) const {
    // Only bus 0 exists, so any other bus reports the empty format.
    if (bus != 0) return {};
    if (direction_ == Direction::input) {
        std::lock_guard guard(lock_);
        if (clientFormat_) return *clientFormat_;
    }
    return engine_.hardwareFormat(direction_);
}

bool AudioIONode::installTap(std::uint32_t bus, std::uint32_t bufferSize, const std::optional<AudioFormat>& format,
                             TapBlock block, std::optional<PlatformError>* error) {
    if (error) error->reset();
    // Only the input node handles its own tap; the output node defers to the base node.
    if (direction_ != Direction::input) return AudioNode::installTap(bus, bufferSize, format, std::move(block), error);
    const auto faults = engine_.faults();
    // The checks run in a fixed order: an injected raise, an invalid bus, a duplicate tap, then an
    // injected failure by result. So a duplicate on bus 1 raises the bus error first.
    if (faults.tapInstallRaises) throw *faults.tapInstallRaises;
    if (bus != 0) throw PlatformException("AudioEngineException", "no bus " + std::to_string(bus) + " to tap");
    if (hasTap()) throw PlatformException("AudioEngineException", "a tap is already installed on bus 0");
    if (faults.tapInstallFails) {
        if (error) *error = faults.tapInstallFails->error;
        return false;
    }
    const AudioFormat tapFormat = format ? *format : outputFormat(0);
    // The buffer holds at least kTapCapacity frames even when a smaller bufferSize is asked for. A
    // format PCMBuffer cannot hold is reported as kFormatNotSupported.
    auto buffer = PCMBuffer::create(tapFormat, std::max(bufferSize, kTapCapacity));
    if (!buffer) {
        if (error) *error = PlatformError::fromStatus(kFormatNotSupported);
        return false;
    }
    std::lock_guard guard(lock_);
    tap_ = std::move(block);
    tapBuffer_ = std::move(buffer);
    tapInstalled_ = true;
    return true;
}

void AudioIONode::removeTap(std::uint32_t) {
    if (direction_ != Direction::input) return;
    const auto faults = engine_.faults();
    if (faults.tapRemovalRaises) throw *faults.tapRemovalRaises;
    // The block and buffer are moved out under the lock but destroyed after it is released.
    // deliverTap, which takes the same lock, therefore never waits on their destruction.
    TapBlock released;
    std::shared_ptr<PCMBuffer> buffer;
    {
        std::lock_guard guard(lock_);
        tapInstalled_ = false;
        released = std::move(tap_);
        tap_ = TapBlock{};
        buffer = std::move(tapBuffer_);
    }
}

bool AudioIONode::hasTap() const {
    std::lock_guard guard(lock_);
    return tapInstalled_;
}

void AudioIONode::deliverTap(const hal::IOCycle& cycle) noexcept {
    std::lock_guard guard(lock_);
    if (!tapInstalled_ || !tapBuffer_ || tap_.function == nullptr) return;
    PCMBuffer& buffer = *tapBuffer_;
    const AudioFormat& format = buffer.format();
    const std::uint32_t channels = format.channelCount();
    std::uint32_t done = 0;
    // A cycle larger than the buffer is delivered in several calls. A 1024-frame cycle with
    // capacity 512 calls the tap twice, at sampleTime and sampleTime + 512.
    while (done < cycle.frames) {
        const std::uint32_t frames = std::min(buffer.frameCapacity(), cycle.frames - done);
        buffer.setFrameLength(frames);
        std::uint32_t first = 0;
        // Input streams are read as interleaved float, and their channels are numbered on from one
        // stream to the next. Two stereo streams feeding a 3-channel tap fill channels 0, 1 and 2,
        // and the fourth input channel is dropped.
        for (std::uint32_t b = 0; b < cycle.input->count; ++b) {
            const hal::IOBuffer& stream = cycle.input->buffers[b];
            for (std::uint32_t k = 0; k < stream.channels && first + k < channels; ++k) {
                const std::uint32_t channel = first + k;
                for (std::uint32_t f = 0; f < frames; ++f) {
                    const float value = stream.data[static_cast<std::size_t>(done + f) * stream.channels + k];
                    // Interleaved tap buffers use one plane indexed by frame*channels + channel.
                    // Deinterleaved buffers use one plane per channel, indexed by frame.
                    const std::size_t index = format.isInterleaved() ? static_cast<std::size_t>(f) * channels + channel : f;
                    const std::uint32_t plane = format.isInterleaved() ? 0 : channel;
                    if (format.commonFormat() == AudioFormat::CommonFormat::float32) {
                        buffer.floatChannelData()[plane][index] = value;
                    } else {
                        buffer.int16ChannelData()[plane][index] = toInt16(value);
                    }
                }
            }
            first += stream.channels;
        }
        // Each chunk is stamped with the cycle's sample time plus the frames already delivered,
        // and marked valid.
        const AudioTime when{cycle.sampleTime + done, true, cycle.sampleRate};
        tap_.function(tap_.context, buffer, when);
        done += frames;
    }
}

}  // namespace zevro::platform
