#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Hosting/AudioUnitInsert.h"

namespace zevro {

/// One route of a processed source into the programme: a gain per local channel.
struct SourceAudioUnitSend {
    std::int64_t outputChannel = 0;
    std::vector<float> weights;

    bool operator==(const SourceAudioUnitSend&) const = default;
};

/// A renderer that consumes a processed source and writes two programme channels.
struct SourceAudioUnitRendererOutput {
    enum class Kind { spatial, room };

    Kind kind = Kind::spatial;
    /// Left and right programme channels.
    std::vector<std::int64_t> channels;
    /// Held when the renderer refuses the source; empty means `channels`.
    std::vector<std::int64_t> failureOutputChannels;

    bool operator==(const SourceAudioUnitRendererOutput&) const = default;
};

/// The plug-in chain of one capture source and where its output goes.
struct SourceAudioUnitTarget {
    std::string id;
    /// Owner of the plug-in state; becomes the rack's state identity.
    std::string ownerIdentity;
    /// Capture channel of each local channel of the source.
    std::vector<std::int64_t> inputChannels;
    std::vector<AudioUnitInsert> inserts;
    std::vector<SourceAudioUnitSend> sends;
    std::optional<SourceAudioUnitRendererOutput> rendererOutput;
    /// Programme channels held when this source fails.
    std::vector<std::int64_t> failureOutputChannels;

    bool operator==(const SourceAudioUnitTarget&) const = default;
};

}  // namespace zevro
