#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Platform/AudioEngine/AudioNode.h"
#include "Platform/HAL/HALTypes.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro::platform {

class AudioIONode;

/// The I/O unit behind an input or output node: its properties, read and
/// written as status calls.
class AudioIOUnit {
public:
    /// u32, global scope, element 0: the device the node is bound to.
    static constexpr std::uint32_t kPropertyCurrentDevice = 2000;
    /// 40-byte stream description, output scope of the input unit: the
    /// format the node delivers.
    static constexpr std::uint32_t kPropertyStreamFormat = 8;
    static constexpr std::uint32_t kScopeGlobal = 0;
    static constexpr std::uint32_t kScopeInput = 1;
    static constexpr std::uint32_t kScopeOutput = 2;
    static constexpr hal::Status kInvalidProperty = -10879;
    static constexpr hal::Status kInvalidPropertyValue = -10851;
    static constexpr hal::Status kCannotDoInCurrentContext = -10863;

    hal::Status setProperty(std::uint32_t property, std::uint32_t scope, std::uint32_t element, const void* data,
                            std::uint32_t size);
    hal::Status getProperty(std::uint32_t property, std::uint32_t scope, std::uint32_t element, void* data,
                            std::uint32_t& size);

private:
    friend class AudioIONode;
    explicit AudioIOUnit(AudioIONode& node) : node_(node) {}
    AudioIONode& node_;
};

/// The engine's input or output node.
class AudioIONode final : public AudioNode {
public:
    enum class Direction { input, output };

    Direction direction() const noexcept { return direction_; }
    /// The node's I/O unit; null when it has none.
    AudioIOUnit* audioUnit();
    /// Output node: the bound device's output channels at its nominal rate.
    /// Input node: the stream format set on its unit, else the bound
    /// device's input channels at its nominal rate.
    AudioFormat outputFormat(std::uint32_t bus) const override;

    /// Input node only.
    bool installTap(std::uint32_t bus, std::uint32_t bufferSize, const std::optional<AudioFormat>& format,
                    TapBlock block, std::optional<PlatformError>* error) override;
    void removeTap(std::uint32_t bus) override;
    bool hasTap() const;

private:
    friend class AudioEngine;
    friend class AudioIOUnit;
    /// Frames one tap block holds at most; longer cycles come as several blocks.
    static constexpr std::uint32_t kTapCapacity = 8192;

    AudioIONode(AudioEngine& engine, Direction direction);

    /// I/O thread: hands the cycle's input to the tap.
    void deliverTap(const hal::IOCycle& cycle) noexcept;

    AudioEngine& engine_;
    const Direction direction_;
    AudioIOUnit unit_;
    mutable UnfairLock lock_;
    std::optional<AudioFormat> clientFormat_;  // guarded by lock_
    bool tapInstalled_ = false;                // guarded by lock_
    TapBlock tap_;                             // guarded by lock_
    std::shared_ptr<PCMBuffer> tapBuffer_;     // guarded by lock_
};

}  // namespace zevro::platform
