#pragma once

#include <string_view>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Model/Speaker.h"

namespace zevro {

/// Speakers selected together for Solo/Mute.
enum class SpeakerGroup { front, side, rear, top, lfe };

/// "Front", "Side", "Rear", "Top", "LFE".
std::string_view displayName(SpeakerGroup group);

/// The one membership rule for groups, by layer and |azimuth|: front up to
/// 30°, side 45° to 110° inclusive, rear beyond 110° (all on the bed), top
/// and lfe by layer. Bed speakers between 30° and 45° belong to no group.
bool belongsTo(const Speaker& speaker, SpeakerGroup group);

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::SpeakerGroup> {
    static constexpr std::array<EnumCase<SpeakerGroup>, 5> cases{{
        {SpeakerGroup::front, "front"},
        {SpeakerGroup::side, "side"},
        {SpeakerGroup::rear, "rear"},
        {SpeakerGroup::top, "top"},
        {SpeakerGroup::lfe, "lfe"},
    }};
};
