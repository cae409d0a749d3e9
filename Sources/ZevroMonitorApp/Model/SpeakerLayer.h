#pragma once

#include "Platform/Foundation/EnumTable.h"

namespace zevro {

/// Where a loudspeaker sits: the ear-level ring, above the listener, or an
/// LFE channel.
enum class SpeakerLayer { bed, top, lfe };

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::SpeakerLayer> {
    static constexpr std::array<EnumCase<SpeakerLayer>, 3> cases{{
        {SpeakerLayer::bed, "bed"},
        {SpeakerLayer::top, "top"},
        {SpeakerLayer::lfe, "lfe"},
    }};
};
