#pragma once

#include "Platform/AudioEngine/AudioNode.h"

namespace zevro::platform {

/// The engine's main mixer: sums its connected players into the output.
class AudioMixerNode final : public AudioNode {
public:
    /// The format of its connection to the output, else the output node's.
    AudioFormat outputFormat(std::uint32_t bus) const override;

private:
    friend class AudioEngine;
    explicit AudioMixerNode(AudioEngine& engine) : AudioNode("AudioMixerNode"), engine_(engine) {}
    AudioEngine& engine_;
};

}  // namespace zevro::platform
