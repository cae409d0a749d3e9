#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/AudioEngine/AudioFormat.h"
#include "Platform/AudioEngine/AudioTime.h"
#include "Platform/Foundation/PlatformError.h"

namespace zevro::platform {

class AudioEngine;
class PCMBuffer;

/// The block of a tap: called on the device's I/O thread with each block of
/// captured samples (real-time: it must not allocate or wait).
struct TapBlock {
    using Function = void (*)(void* context, PCMBuffer& buffer, const AudioTime& when);
    Function function = nullptr;
    void* context = nullptr;
    /// Kept alive while the tap is installed.
    std::shared_ptr<void> keepAlive;
};

/// A node of an audio engine. Nodes have one output bus, bus 0.
class AudioNode {
public:
    virtual ~AudioNode() = default;
    AudioNode(const AudioNode&) = delete;
    AudioNode& operator=(const AudioNode&) = delete;

    const std::string& description() const noexcept { return description_; }
    virtual AudioFormat outputFormat(std::uint32_t bus) const = 0;

    /// Installs a tap on the bus. Raises PlatformException where the node
    /// cannot have one; otherwise answers whether it was installed, with an
    /// error object in `error` when one is given and the failure has one.
    virtual bool installTap(std::uint32_t bus, std::uint32_t bufferSize, const std::optional<AudioFormat>& format,
                            TapBlock block, std::optional<PlatformError>* error);
    /// Removes a tap; may raise PlatformException.
    virtual void removeTap(std::uint32_t bus);

protected:
    explicit AudioNode(std::string description) : description_(std::move(description)) {}

private:
    std::string description_;
};

}  // namespace zevro::platform
