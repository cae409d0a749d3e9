#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/UI/Color.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"

namespace zevro {

/// Whether a theme's controls are drawn as flat fills or as machined metal.
enum class ThemeMaterial { flat, machined };

/// Colours of display screens (read-outs behind glass).
struct ScreenTokens {
    platform::ui::Color glass, ink, muted, readout, warn;
    bool operator==(const ScreenTokens&) const = default;
};

/// Colours of the metal material.
struct MetalTokens {
    platform::ui::Color raised, recess, workspace, workspaceLine, bezel;
    bool operator==(const MetalTokens&) const = default;
};

/// What a palette is built from: its identity, material, tokens and the nine
/// base colours. Every other colour is derived from these.
struct ThemeRecipe {
    std::string id;
    std::string displayName;
    ThemeMaterial material = ThemeMaterial::flat;
    std::optional<ScreenTokens> screen;
    std::optional<MetalTokens> metal;
    std::optional<std::string> renderKit;
    std::optional<std::string> desk;
    platform::ui::Color bg, surface, soft, coral, coralInk, coralDark, ink, muted, line;
};

/// The colours every custom-drawn window and control takes. A plain value:
/// a theme or accent change replaces it as a whole.
struct ThemePalette {
    ThemeMaterial material = ThemeMaterial::flat;
    std::optional<ScreenTokens> screen;
    std::optional<MetalTokens> metal;
    std::optional<std::string> renderKit;
    std::optional<std::string> desk;
    std::string id;
    std::string displayName;
    bool isDark = false;
    platform::ui::Color bg, surface, soft, coral, coralInk, coralDark, ink, muted, line;
    platform::ui::Color cyan, cyanText, warn, green, meterTrack, tileSelectedBg, roomBg, roomGrid, cueInactiveText;
    platform::ui::Color speakerDefaultBg, speakerDefaultBorder, speakerDefaultText;
    platform::ui::Color speakerSelectedBg, speakerSelectedText;
    platform::ui::Color spkFrontBg, spkFrontText, spkFrontGlow;
    platform::ui::Color spkSideBg, spkSideText, spkSideGlow;
    platform::ui::Color spkRearBg, spkRearText, spkRearGlow;
    platform::ui::Color spkTopBg, spkTopText, spkTopGlow;
    platform::ui::Color spkLfeBg, spkLfeText, spkLfeGlow;
    platform::ui::Color spkSoloBg, spkSoloText, spkSoloGlow;
    platform::ui::Color spkMuteBg, spkMuteText, spkMuteGlow;
    platform::ui::Color speakerTopBg, speakerTopBorder, speakerTopText;
    platform::ui::Color speakerLfeBg, speakerLfeBorder, speakerLfeText;

    bool operator==(const ThemePalette&) const = default;

    /// The palette builder: stores the recipe and derives every other field,
    /// so derived colours always follow the base colours.
    static ThemePalette make(const ThemeRecipe& recipe);
    /// What this palette was built from.
    ThemeRecipe recipe() const;

    /// The four built-in themes in menu order, built once.
    static const std::vector<ThemePalette>& all();
    /// The built-in palette for an id, in any case; retired ids resolve to
    /// their successors.
    static std::optional<ThemePalette> named(std::string_view id);
    /// Rebuilt from the source's recipe under a new id and name, bound to a
    /// desk kit and to no render kit.
    static ThemePalette cloneForDeskKit(const ThemePalette& source, std::string newID, std::string newDisplayName,
                                        std::string deskID);
    /// Same, bound to a render kit and to no desk kit.
    static ThemePalette cloneForStudioKit(const ThemePalette& source, std::string newID, std::string newDisplayName,
                                          std::string kitID);

    /// Recoloured for an accent; the default accent returns it unchanged.
    ThemePalette applying(DeskAccent accent) const;
};

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::ThemeMaterial> {
    static constexpr std::array<EnumCase<ThemeMaterial>, 2> cases{{
        {ThemeMaterial::flat, "flat"},
        {ThemeMaterial::machined, "machined"},
    }};
};
