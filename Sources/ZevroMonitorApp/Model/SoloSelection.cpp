/*
 * Holds solo and mute selections, each made of speaker labels plus speaker groups, and `mode`
 * picks the half that clicks edit. One toggle helper gives speakers and groups the same click
 * rules. `muteFlags` turns the selection into a silence flag per speaker. `oscSet` applies remote
 * on/off. `halfLabel` and `label` build the display text.
 */
#include "ZevroMonitorApp/Model/SoloSelection.h"

#include <algorithm>
#include <cctype>

namespace zevro {
namespace {

/// Plain and additive clicks share one rule; only which set is "own" and
/// which is "other" differs between speakers and groups.
template <typename Own, typename Other>
void toggle(Own& own, Other& other, const typename Own::value_type& item, bool additive) {
    // Additive: `erase` returns 0 when the item was absent, and then it is inserted. Clicking C
    // with {L} gives {L, C}; clicking C again gives {L}.
    if (additive) {
        if (!own.erase(item)) own.insert(item);
        return;
    }
    // A plain click on the only selected item first clears the other set. Speakers {C} with groups
    // {FRONT}: clicking C clears the groups and keeps {C}; a second click clears C too.
    if (own.size() == 1 && own.contains(item)) {
        const bool otherWasEmpty = other.empty();
        other.clear();
        if (otherWasEmpty) own.clear();
        return;
    }
    // Any other plain click makes the item the half's whole selection.
    other.clear();
    own = Own{item};
}

std::string uppercase(std::string_view text) {
    std::string result(text);
    // The cast to `unsigned char` keeps `toupper` defined for negative `char` values.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// Returned for an empty selection; `label` compares against it to skip an empty half.
constexpr std::string_view kNothing = "—";

}  // namespace

// Only the half of `mode` is filled; the other half stays empty.
SoloSelection::SoloSelection(Mode mode, std::set<std::string> speakers, std::set<SpeakerGroup> groups) : mode(mode) {
    speakersOf(mode) = std::move(speakers);
    groupsOf(mode) = std::move(groups);
}

std::set<std::string>& SoloSelection::speakersOf(Mode half) { return half == Mode::solo ? soloSpeakers : muteSpeakers; }
std::set<SpeakerGroup>& SoloSelection::groupsOf(Mode half) { return half == Mode::solo ? soloGroups : muteGroups; }
const std::set<std::string>& SoloSelection::speakersOf(Mode half) const {
    return half == Mode::solo ? soloSpeakers : muteSpeakers;
}
const std::set<SpeakerGroup>& SoloSelection::groupsOf(Mode half) const {
    return half == Mode::solo ? soloGroups : muteGroups;
}

void SoloSelection::clear(Mode half) {
    speakersOf(half).clear();
    groupsOf(half).clear();
}

void SoloSelection::clear() {
    clear(Mode::solo);
    clear(Mode::mute);
}

// Own and other swap between these two calls, so a plain speaker click drops the half's groups,
// and a plain group click drops its speakers.
void SoloSelection::toggleSpeaker(const std::string& name, bool additive) {
    toggle(speakersOf(mode), groupsOf(mode), name, additive);
}

void SoloSelection::toggleGroup(SpeakerGroup group, bool additive) {
    toggle(groupsOf(mode), speakersOf(mode), group, additive);
}

// A speaker counts when named directly or through any selected group, as `belongsTo` decides.
bool SoloSelection::isActive(const Speaker& speaker, Mode half) const {
    if (speakersOf(half).contains(speaker.label)) return true;
    const auto& groups = groupsOf(half);
    return std::any_of(groups.begin(), groups.end(), [&](SpeakerGroup group) { return belongsTo(speaker, group); });
}

// Two passes: whether any mapped speaker is soloed must be known before any flag is set. With L, C
// and R mapped, C soloed and R muted, the flags are L true, C false and R true.
std::vector<bool> SoloSelection::muteFlags(const SpeakerLayout& layout,
                                           const std::optional<std::set<int>>& mappedIndices) const {
    const std::size_t count = layout.speakers.size();
    std::vector<bool> mapped(count), soloed(count);
    bool anySoloed = false;
    for (std::size_t i = 0; i < count; ++i) {
        // With no index set, every speaker counts as mapped.
        mapped[i] = !mappedIndices || mappedIndices->contains(static_cast<int>(i));
        soloed[i] = mapped[i] && isActive(layout.speakers[i], Mode::solo);
        anySoloed = anySoloed || soloed[i];
    }
    std::vector<bool> flags(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        if (!mapped[i]) continue;
        const bool muted = isActive(layout.speakers[i], Mode::mute);
        flags[i] = anySoloed ? (!soloed[i] || muted) : muted;
    }
    return flags;
}

void SoloSelection::oscSet(const std::string& name, bool on, Mode half, const SpeakerLayout& layout) {
    // Also switches the click mode to this half.
    mode = half;
    auto& speakers = speakersOf(half);
    if (on) {
        // On only adds the name and leaves the rest of the half alone.
        speakers.insert(name);
        return;
    }
    const auto& all = layout.speakers;
    const auto found = std::find_if(all.begin(), all.end(), [&](const Speaker& s) { return s.label == name; });
    if (found == all.end()) return;
    auto& groups = groupsOf(half);
    // Iterates a copy because the loop erases from `groups`.
    const std::set<SpeakerGroup> before = groups;
    for (SpeakerGroup group : before) {
        if (!belongsTo(*found, group)) continue;
        groups.erase(group);
        // Other members stay selected by name, so only this speaker leaves. With FRONT = L, C, R
        // soloed, turning C off gives speakers {L, R} and no FRONT.
        for (const Speaker& other : all) {
            if (&other != &*found && belongsTo(other, group)) speakers.insert(other.label);
        }
    }
    speakers.erase(name);
}

// Order: selected groups in `allCases` order, uppercased; then selected speakers in layout order;
// then names the layout lacks.
std::string SoloSelection::halfLabel(Mode half, const SpeakerLayout& layout) const {
    std::vector<std::string> parts;
    const auto& groups = groupsOf(half);
    const auto& speakers = speakersOf(half);
    for (SpeakerGroup group : platform::allCases<SpeakerGroup>()) {
        if (groups.contains(group)) parts.push_back(uppercase(displayName(group)));
    }
    std::set<std::string> layoutLabels;
    for (const Speaker& speaker : layout.speakers) {
        layoutLabels.insert(speaker.label);
        // Skips a label already in `parts`, which could hold an uppercased group name of the same
        // text.
        if (speakers.contains(speaker.label) && std::find(parts.begin(), parts.end(), speaker.label) == parts.end())
            parts.push_back(speaker.label);
    }
    // std::set is already in ascending order.
    for (const std::string& name : speakers) {
        if (!layoutLabels.contains(name)) parts.push_back(name);
    }
    if (parts.empty()) return std::string(kNothing);
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += "+";
        text += part;
    }
    // For example, "C+Ls Solo".
    return text + (half == Mode::solo ? " Solo" : " Mute");
}

std::string SoloSelection::label(const SpeakerLayout& layout) const {
    std::string result;
    // Solo text before mute text, joined by " · ".
    for (Mode half : {Mode::solo, Mode::mute}) {
        const std::string text = halfLabel(half, layout);
        if (text == kNothing) continue;
        if (!result.empty()) result += " · ";
        result += text;
    }
    return result.empty() ? std::string(kNothing) : result;
}

}  // namespace zevro
