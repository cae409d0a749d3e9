#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Size.h"

namespace zevro::platform::ui {
class View;
}

namespace zevro {

/// A folder of bitmap parts that gives a machined theme a bitmap skin (key
/// sockets and caps, plates, screen bezels, slider channels, the workspace
/// well, fader caps, panels) and optionally a backplate of the whole window
/// face with the control rectangles already painted into it. Kits load
/// lazily, are immutable once loaded and are shared through a process-wide
/// cache by id; a kit that fails logs one line and stays failed, and its
/// callers draw their vector look. Main thread only.
class RenderKit {
public:
    enum class SliceKind { nine, threeVertical, fixed };

    struct Insets {
        double top = 0, left = 0, bottom = 0, right = 0;
        bool operator==(const Insets&) const = default;
    };

    struct Part {
        SliceKind kind = SliceKind::fixed;
        platform::ui::Size size;  // points
        Insets insets;
        /// Margin by which the image extends beyond the control rectangle.
        double outset = 0;
        std::shared_ptr<platform::ui::Image> beauty;
        std::shared_ptr<platform::ui::Image> luma;
        std::shared_ptr<platform::ui::Image> gloss;
        /// Bezel width of the part "screen".
        std::optional<double> glassInset;
    };

    /// A control painted into the backplate, in design-canvas points with
    /// the origin at the top left.
    struct BakedRect {
        std::string kind;
        std::string owner;
        platform::ui::Rect rect;
    };

    /// The loaded kit for an id, or none (logged once per id).
    static std::shared_ptr<const RenderKit> named(std::string_view id);
    /// The kit named by the current palette's `renderKit`; none when that is
    /// absent, empty or does not load.
    static std::shared_ptr<const RenderKit> current();
    /// True when the current theme's kit has a backplate that already shows
    /// the control of `kind` at `rect` (in `view`'s coordinates), so the
    /// caller skips drawing it.
    static bool bakedCheck(std::string_view kind, const platform::ui::View& view, const platform::ui::Rect& rect);

    /// The folder holding every kit: "RenderKits" in the resource folder
    /// beside the executable (or the installed one); the working directory's
    /// "Resources/RenderKits" only while a developer mode allows it
    /// (`LookResources`). None when neither exists.
    static std::optional<std::filesystem::path> root();
    /// Replaces the root (tests and developer modes; none restores the
    /// search). Forgets every loaded and failed kit and every tinted part.
    static void setRootOverride(std::optional<std::filesystem::path> root);

    /// Composed tinted parts kept at most; a full cache drops half of them.
    static constexpr std::size_t tintedCacheLimit = 256;
    static std::size_t tintedCacheCount();
    /// Decoded bytes the loaded kits may hold together; the least recently
    /// asked-for kits beyond it are dropped (and reload on their next use).
    static constexpr std::size_t decodedByteBudget = std::size_t{160} << 20;
    /// Decoded bytes held by the cached kits now.
    static std::size_t cachedDecodedBytes();

    const std::string& id() const { return id_; }
    double pxPerPt() const { return pxPerPt_; }
    const std::map<std::string, Part, std::less<>>& parts() const { return parts_; }
    /// The part of that name, or null.
    const Part* part(std::string_view name) const;
    /// The backplate image; null without one or when its file did not load.
    const std::shared_ptr<platform::ui::Image>& backplate() const { return backplate_; }
    /// The backplate's design canvas, whenever the manifest has a backplate.
    const std::optional<platform::ui::Size>& designSize() const { return designSize_; }
    const std::vector<BakedRect>& baked() const { return baked_; }
    /// Decoded pixel bytes of every image of the kit.
    std::size_t decodedBytes() const;

    /// Draws the part's main image over `rect` grown by its outset; nothing
    /// when the kit has no such part.
    void draw(std::string_view part, const platform::ui::Rect& rect, bool respectFlipped = true) const;
    /// As `draw`, with the part's colour replaced by `tint` through its luma
    /// and gloss passes; a part without a luma pass draws plainly.
    void drawTinted(std::string_view part, const platform::ui::Rect& rect, const platform::ui::Color& tint,
                    bool respectFlipped = true) const;
    /// True when a baked entry of exactly `kind` lies within one point on
    /// every edge of `rectInContent` (top-left origin); false without a
    /// backplate image.
    bool isBaked(std::string_view kind, const platform::ui::Rect& rectInContent) const;

    /// Key of a tinted composite: id|part|r,g,b,a with each sRGB component
    /// × 255 rounded half away from zero.
    static std::string tintKey(std::string_view kitID, std::string_view part, const platform::ui::Color& tint);

    struct Loader;

private:
    RenderKit() = default;

    std::string id_;
    double pxPerPt_ = 1;
    std::map<std::string, Part, std::less<>> parts_;
    std::shared_ptr<platform::ui::Image> backplate_;
    std::optional<platform::ui::Size> designSize_;
    std::vector<BakedRect> baked_;
};

}  // namespace zevro
