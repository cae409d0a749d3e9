/*
 * Folds any speaker layout to stereo by label: `gains` picks a pair of send levels per speaker and
 * `coefficients` applies it across a layout in channel order.
 */
#include "ZevroMonitorApp/Planners/CueDownmix.h"

#include <algorithm>
#include <initializer_list>

#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::CueDownmix {
namespace {

constexpr float kFold = 0.707f;

bool isOneOf(std::string_view label, std::initializer_list<std::string_view> labels) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

}  // namespace

Gains gains(std::string_view label) {
    if (label == "L") return {1, 0};
    if (label == "R") return {0, 1};
    if (isOneOf(label, {"C", "Cs"})) return {kFold, kFold};
    // LFE labels are tested before the first-letter fallback; otherwise "LFE" would start with 'L'
    // and be sent left.
    if (isOneOf(label, {"LFE", "LFE1", "LFE2"})) return {0, 0};
    if (isOneOf(label, {"Ls", "Lss", "Lrs", "Lw", "Ltf", "Ltm", "Ltr"})) return {kFold, 0};
    if (isOneOf(label, {"Rs", "Rss", "Rrs", "Rw", "Rtf", "Rtm", "Rtr"})) return {0, kFold};
    // Labels not listed fall back to their first letter: an "Lc" goes left only, and a label
    // starting with neither letter goes to both sides.
    if (label.starts_with('L')) return {kFold, 0};
    if (label.starts_with('R')) return {0, kFold};
    return {kFold, kFold};
}

std::vector<Coefficient> coefficients(const SpeakerLayout& layout) {
    if (layout.name == "2.0") return {{"L", 1, 0}, {"R", 0, 1}};
    std::vector<Coefficient> result;
    for (const Speaker& speaker : layout.speakers) {
        const Gains g = gains(speaker.label);
        result.push_back({speaker.label, g.gainL, g.gainR});
    }
    return result;
}

std::vector<Coefficient> coefficients(std::string_view layoutName) {
    return coefficients(SpeakerLayout::layout(layoutName).value_or(SpeakerLayout::layout2_0()));
}

}  // namespace zevro::CueDownmix
