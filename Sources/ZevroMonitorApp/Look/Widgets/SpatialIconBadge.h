#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Rect.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Model/MonitorItem.h"

namespace zevro {

/// An 18-point icon telling which spatial renderer an output uses.
class SpatialIconBadge : public platform::ui::View {
public:
    enum class Style { appleSpatial, dolby, off, room };

    explicit SpatialIconBadge(Style style);
    static std::shared_ptr<SpatialIconBadge> create(Style style) { return std::make_shared<SpatialIconBadge>(style); }

    bool isFlipped() const override { return true; }
    Style style() const { return style_; }
    /// Updates the tool tip and accessibility data and redraws.
    void setStyle(Style style);

    /// The style an output tile shows: an output playing beside the primary
    /// one with its renderer not applied shows `off`.
    static Style style(const MonitorItem& item);
    /// Tool tip and accessibility label of a style.
    static std::string description(Style style);
    /// Draws a style's icon scaled into `rect` (its drawing is an 18 × 18 box).
    static void drawIcon(Style style, const platform::ui::Rect& rect);

    platform::ui::Size intrinsicContentSize() const override { return {18, 18}; }
    void sizeToFit() { setFrameSize(intrinsicContentSize()); }
    void draw(const platform::ui::Rect& dirty) override;

private:
    void updateStyle();
    Style style_;
};

}  // namespace zevro
