#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ZevroCore/DSP/OutputLatencyTarget.h"
#include "ZevroCore/Hosting/OutputAudioUnitTarget.h"
#include "ZevroCore/Hosting/SourceAudioUnitTarget.h"

namespace zevro {

/// Which output channels start to carry a different programme when one
/// published programme replaces another. Masks are bit n for output channel n.
namespace ProgrammePublicationScope {

struct MixSlot {
    std::int64_t outCh = -1;
    std::vector<float> coeff;
    bool operator==(const MixSlot&) const = default;
};

struct Snapshot {
    std::optional<std::vector<SourceAudioUnitTarget>> sources;
    std::vector<OutputLatencyTarget> outputs;
    std::vector<OutputAudioUnitTarget> effects;
    std::vector<std::int64_t> route;
    std::vector<MixSlot> slots;
};

/// Entries 0…63 set their bit; others are ignored.
std::uint64_t maskOf(const std::vector<std::int64_t>& channels);

/// Latency values, insert names and saved states never count; a changed
/// branch marks its whole output (":FX" and ":dry" siblings included).
std::uint64_t changedMask(const Snapshot& previous, const Snapshot& next);

}  // namespace ProgrammePublicationScope

}  // namespace zevro
