#pragma once

#include <cstdint>

#include "ZevroCore/Hosting/SourceAudioUnitTarget.h"

namespace zevro {

/// What one processing call of the source racks did.
struct SourceAudioUnitMixOutcome {
    /// Bit i: the source at plan position i contributed nothing.
    std::uint64_t silencedSources = 0;
    std::int64_t processedSources = 0;
    /// A latency change was pending or control code held the racks.
    bool publicationUnavailable = false;
    /// The call's dimensions were refused; nothing was processed.
    bool rejectedDimensions = false;

    bool operator==(const SourceAudioUnitMixOutcome&) const = default;
};

/// Receives a processed source for a renderer on the capture thread; answers
/// true when it accepted it. Plain function and context: it runs in real time.
struct SourceAudioUnitRendererConsumer {
    using Function = bool (*)(void* context, const SourceAudioUnitRendererOutput& output, const float* interleaved,
                              std::int64_t channels, std::int64_t frames, float* destination,
                              std::int64_t outputChannels);
    Function function = nullptr;
    void* context = nullptr;
};

}  // namespace zevro
