#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"

namespace zevro {

/// State of a key cap picture.
enum class CapState { idle, lit, pressed };

/// A knob built from layers: a fixed body, a knurl film that follows the
/// angle within one period of its pattern, and a pointer film.
struct KnobLayers {
    std::shared_ptr<platform::ui::Image> body;
    std::shared_ptr<platform::ui::Image> knurl;
    int knurlFrames = 0;
    int knurlCols = 0;
    double knurlPeriodDeg = 7.5;
    double knurlRefDeg = 90;
    std::shared_ptr<platform::ui::Image> pointer;
    int pointerCols = 16;
    double pointerCellPt = 0;
};

/// Centre of one ring LED in desk-face points (origin top left, y down).
struct LEDCenter {
    double x = 0, y = 0;
    bool operator==(const LEDCenter&) const = default;
};

/// The bitmap artwork of the desk face for one kit and accent: the desk
/// background, full-desk pictures of every key cap per state, the knob, the
/// lit LED with the ring's LED centres and the named print colours. Loaded
/// once per kit and accent, its images decoded when it loads; caps and knob
/// frames are cut on demand and cached on the kit. Main thread only.
class DeskKit {
public:
    /// The cached or newly loaded kit; a failed accent overlay falls back to
    /// the plain kit, a failed plain kit gives none (each logged once).
    static std::shared_ptr<DeskKit> named(std::string_view id, DeskAccent accent);
    /// The kit of the current theme's `desk` and accent; none when the theme
    /// names no desk kit.
    static std::shared_ptr<DeskKit> current();

    /// Replaces the kit root (`--desk-kit-root`, the self-check); setting it,
    /// to a folder or to none, forgets every loaded and failed kit.
    static void setSearchRootOverride(std::optional<std::filesystem::path> root);
    static const std::optional<std::filesystem::path>& searchRootOverride();
    /// The override; else "RenderKits" in the resource folder; else, in
    /// developer modes, "Resources/RenderKits" under the working directory
    /// or one of its five nearest ancestors.
    static std::optional<std::filesystem::path> root();
    static std::optional<std::filesystem::path> kitDirectory(std::string_view id);
    static std::optional<std::filesystem::path> accentDirectory(std::string_view id, DeskAccent accent);
    /// Every image file a manifest names, in loading order; duplicates stay.
    static std::vector<std::string> manifestFiles(const nlohmann::json& manifest);
    /// A kit colour: trimmed, one "#" dropped, read as a 32-bit hexadecimal
    /// number of which the low 24 bits are red, green and blue.
    static std::optional<platform::ui::Color> colorValue(std::string_view text);

    /// Decoded bytes the cached kits may hold together; the least recently
    /// asked-for kits beyond it are dropped.
    static constexpr std::size_t decodedByteBudget = std::size_t{192} << 20;
    static std::size_t cachedDecodedBytes();
    /// Keys of the kits cached now (id|accent).
    static std::vector<std::string> cachedKeys();

    const std::string& id() const { return id_; }
    DeskAccent accent() const { return accent_; }
    double pxPerPt() const { return pxPerPt_; }
    const std::shared_ptr<platform::ui::Image>& backplate() const { return backplate_; }
    const std::map<CapState, std::shared_ptr<platform::ui::Image>>& caps() const { return caps_; }
    const std::shared_ptr<platform::ui::Image>& knob() const { return knob_; }
    const std::optional<KnobLayers>& knobLayers() const { return knobLayers_; }
    int knobFrames() const { return knobFrames_; }
    int knobCols() const { return knobCols_; }
    double knobCellPt() const { return knobCellPt_; }
    platform::ui::Point knobCenter() const { return knobCenter_; }
    const std::shared_ptr<platform::ui::Image>& ledOn() const { return ledOn_; }
    double ledSizePt() const { return ledSizePt_; }
    const std::vector<LEDCenter>& leds() const { return leds_; }
    const std::map<std::string, platform::ui::Color, std::less<>>& colors() const { return colors_; }
    std::optional<platform::ui::Color> color(std::string_view name) const;

    /// id + "|" + the accent's raw value.
    std::string cacheKey() const;
    /// Decoded bytes of every image the kit holds.
    std::size_t decodedBytes() const;

    /// The cap picture of a state under a rectangle in desk points; none
    /// when the rectangle leaves the picture or is a pixel or less.
    std::shared_ptr<platform::ui::Image> cap(CapState state, const platform::ui::Rect& rect);
    /// Frame of the knob for a position 0…1.
    int knobFrame(double position) const;
    std::shared_ptr<platform::ui::Image> knobImage(int frame);
    /// Knurl frame for a position 0…1 (layered knobs only; 0 otherwise).
    int knurlIndex(double position) const;
    std::shared_ptr<platform::ui::Image> knurlImage(int index);
    std::shared_ptr<platform::ui::Image> ledOnImage() const { return ledOn_; }

    struct Loader;

private:
    DeskKit() = default;

    std::string id_;
    DeskAccent accent_ = DeskAccent::default_;
    double pxPerPt_ = 1;
    std::shared_ptr<platform::ui::Image> backplate_;
    std::map<CapState, std::shared_ptr<platform::ui::Image>> caps_;
    std::shared_ptr<platform::ui::Image> knob_;
    std::optional<KnobLayers> knobLayers_;
    int knobFrames_ = 0;
    int knobCols_ = 1;
    double knobCellPt_ = 0;
    platform::ui::Point knobCenter_;
    std::shared_ptr<platform::ui::Image> ledOn_;
    double ledSizePt_ = 0;
    std::vector<LEDCenter> leds_;
    std::map<std::string, platform::ui::Color, std::less<>> colors_;
    std::map<std::string, std::shared_ptr<platform::ui::Image>> capCache_;
    std::map<int, std::shared_ptr<platform::ui::Image>> knobCache_;
    std::map<int, std::shared_ptr<platform::ui::Image>> knurlCache_;
};

}  // namespace zevro

template <>
struct zevro::platform::EnumTable<zevro::CapState> {
    static constexpr std::array<EnumCase<CapState>, 3> cases{{
        {CapState::idle, "idle"},
        {CapState::lit, "lit"},
        {CapState::pressed, "pressed"},
    }};
};
