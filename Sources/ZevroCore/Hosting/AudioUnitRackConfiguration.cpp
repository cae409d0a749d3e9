/*
 * Maps each preparation stage to the phrase its error messages use, and back, through one table
 * searched linearly in both directions. Matching is exact, so a phrase differing in case or
 * spacing yields none.
 */
#include "ZevroCore/Hosting/AudioUnitRackConfiguration.h"

#include <array>
#include <utility>

namespace zevro {
namespace {

constexpr std::array<std::pair<AudioUnitStage, std::string_view>, 7> kStageTexts{{
    {AudioUnitStage::find, "locating the component"},
    {AudioUnitStage::instantiate, "loading the plug-in"},
    {AudioUnitStage::restoreState, "restoring saved settings"},
    {AudioUnitStage::busFormat, "setting the channel format"},
    {AudioUnitStage::allocate, "allocating render resources"},
    {AudioUnitStage::verifyFormat, "confirming the negotiated format"},
    {AudioUnitStage::editor, "opening the editor"},
}};

}  // namespace

std::string_view toString(AudioUnitStage stage) {
    for (const auto& [value, text] : kStageTexts) {
        if (value == stage) return text;
    }
    // A value outside the table gives an empty view.
    return {};
}

std::optional<AudioUnitStage> audioUnitStageFromString(std::string_view text) {
    for (const auto& [value, candidate] : kStageTexts) {
        if (candidate == text) return value;
    }
    return std::nullopt;
}

}  // namespace zevro
