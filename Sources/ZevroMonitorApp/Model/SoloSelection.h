#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Model/SpeakerGroup.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro {

/// Which speakers and speaker groups are soloed and muted in one domain, and
/// which half a click edits. Names are speaker labels and may name speakers
/// the current layout lacks; they count again when such a layout returns.
struct SoloSelection {
    enum class Mode { solo, mute };

    Mode mode = Mode::solo;
    std::set<std::string> soloSpeakers;
    std::set<std::string> muteSpeakers;
    std::set<SpeakerGroup> soloGroups;
    std::set<SpeakerGroup> muteGroups;

    SoloSelection() = default;
    /// `speakers` and `groups` fill the half of `mode`; the other half is empty.
    SoloSelection(Mode mode, std::set<std::string> speakers, std::set<SpeakerGroup> groups);

    void clear(Mode half);
    void clear();

    /// Additive toggles one name in the current half; a plain click selects
    /// just that name, or clears the half when it was the only selection.
    void toggleSpeaker(const std::string& name, bool additive);
    void toggleGroup(SpeakerGroup group, bool additive);

    bool isActive(const Speaker& speaker, Mode half) const;

    /// One flag per speaker of `layout`, true when it is to be silent. A
    /// speaker outside `mappedIndices` (when given) is never silent and its
    /// solo does not count.
    std::vector<bool> muteFlags(const SpeakerLayout& layout, const std::optional<std::set<int>>& mappedIndices) const;

    /// Remote control: on adds the name; off deselects exactly that speaker,
    /// splitting any group of the half it was selected through.
    void oscSet(const std::string& name, bool on, Mode half, const SpeakerLayout& layout);

    /// e.g. "FRONT+LFE Solo", "C+Ls Solo · TOP Mute", "—" when nothing is selected.
    std::string label(const SpeakerLayout& layout) const;

    bool operator==(const SoloSelection&) const = default;

private:
    std::set<std::string>& speakersOf(Mode half);
    std::set<SpeakerGroup>& groupsOf(Mode half);
    const std::set<std::string>& speakersOf(Mode half) const;
    const std::set<SpeakerGroup>& groupsOf(Mode half) const;
    std::string halfLabel(Mode half, const SpeakerLayout& layout) const;
};

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::SoloSelection::Mode> {
    static constexpr std::array<EnumCase<SoloSelection::Mode>, 2> cases{{
        {SoloSelection::Mode::solo, "solo"},
        {SoloSelection::Mode::mute, "mute"},
    }};
};
