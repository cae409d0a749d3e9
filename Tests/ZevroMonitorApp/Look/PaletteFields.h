/*
 * Lists every colour member of ThemePalette as a pair of its name and a pointer to that member.
 * Tests can then walk all colours of two palettes and compare them field by field, naming the
 * field on a mismatch. The helper macro is undefined right after the table so it does not leak
 * into files that include this header. The static_assert fixes the table's length, so adding or
 * dropping an entry without updating the count stops the build.
 */
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "ZevroMonitorApp/Look/ThemePalette.h"

namespace zevro::testing_support {

using ColorField = platform::ui::Color ThemePalette::*;

// #name turns the same token used for the member pointer into the label, so a label can never name
// a different field than the one it points at.
#define ZEVRO_FIELD(name) std::pair<std::string_view, ColorField>{#name, &ThemePalette::name}

/// Every colour field of a palette, in declaration order.
inline constexpr std::array kPaletteColorFields = {
    ZEVRO_FIELD(bg), ZEVRO_FIELD(surface), ZEVRO_FIELD(soft), ZEVRO_FIELD(coral), ZEVRO_FIELD(coralInk),
    ZEVRO_FIELD(coralDark), ZEVRO_FIELD(ink), ZEVRO_FIELD(muted), ZEVRO_FIELD(line), ZEVRO_FIELD(cyan),
    ZEVRO_FIELD(cyanText), ZEVRO_FIELD(warn), ZEVRO_FIELD(green), ZEVRO_FIELD(meterTrack),
    ZEVRO_FIELD(tileSelectedBg), ZEVRO_FIELD(roomBg), ZEVRO_FIELD(roomGrid), ZEVRO_FIELD(cueInactiveText),
    ZEVRO_FIELD(speakerDefaultBg), ZEVRO_FIELD(speakerDefaultBorder), ZEVRO_FIELD(speakerDefaultText),
    ZEVRO_FIELD(speakerSelectedBg), ZEVRO_FIELD(speakerSelectedText), ZEVRO_FIELD(spkFrontBg),
    ZEVRO_FIELD(spkFrontText), ZEVRO_FIELD(spkFrontGlow), ZEVRO_FIELD(spkSideBg), ZEVRO_FIELD(spkSideText),
    ZEVRO_FIELD(spkSideGlow), ZEVRO_FIELD(spkRearBg), ZEVRO_FIELD(spkRearText), ZEVRO_FIELD(spkRearGlow),
    ZEVRO_FIELD(spkTopBg), ZEVRO_FIELD(spkTopText), ZEVRO_FIELD(spkTopGlow), ZEVRO_FIELD(spkLfeBg),
    ZEVRO_FIELD(spkLfeText), ZEVRO_FIELD(spkLfeGlow), ZEVRO_FIELD(spkSoloBg), ZEVRO_FIELD(spkSoloText),
    ZEVRO_FIELD(spkSoloGlow), ZEVRO_FIELD(spkMuteBg), ZEVRO_FIELD(spkMuteText), ZEVRO_FIELD(spkMuteGlow),
    ZEVRO_FIELD(speakerTopBg), ZEVRO_FIELD(speakerTopBorder), ZEVRO_FIELD(speakerTopText),
    ZEVRO_FIELD(speakerLfeBg), ZEVRO_FIELD(speakerLfeBorder), ZEVRO_FIELD(speakerLfeText),
};

#undef ZEVRO_FIELD

// This checks only the table's length; a member added to ThemePalette still has to be added to the
// table by hand.
static_assert(kPaletteColorFields.size() == 50, "a palette holds 50 colours");

}  // namespace zevro::testing_support
