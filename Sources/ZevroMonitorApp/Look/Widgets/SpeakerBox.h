#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/EdgeInsets.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Model/SpeakerGroup.h"
#include "ZevroMonitorApp/Model/SpeakerLayer.h"

namespace zevro {

struct ThemePalette;

/// One loudspeaker of a layout: a labelled body coloured by its group,
/// its solo or mute selection and the speaker check, with a glow that
/// follows its level. A click toggles the selection, then tells the owner.
/// The room views' speaker node derives from it.
class SpeakerBox : public platform::ui::View {
public:
    struct Colors {
        platform::ui::Color body, text, glow;
    };

    SpeakerBox(std::string label, SpeakerLayer layer, bool isSelected);
    static std::shared_ptr<SpeakerBox> create(std::string label, SpeakerLayer layer = SpeakerLayer::bed,
                                              bool isSelected = false) {
        return std::make_shared<SpeakerBox>(std::move(label), layer, isSelected);
    }

    SpeakerLayer layerType;
    std::optional<SpeakerGroup> group;
    std::string label;
    std::function<void()> onClick;
    /// When set, the body frame reported to the owner (owner's coordinates).
    std::optional<platform::ui::Rect> pinnedBody;
    /// The margin between the bounds and the body; it carries the glow.
    platform::ui::EdgeInsets bodyInsets{12, 12, 12, 12};

    double level() const { return level_; }
    /// Signal level 0…1; not-a-number and infinite levels are silence.
    void setLevel(double level);
    bool calibrationActive() const { return calibrationActive_; }
    void setCalibrationActive(bool active);
    bool speakerCheckActive() const { return speakerCheckActive_; }
    void setSpeakerCheckActive(bool active);
    bool muteMode() const { return muteMode_; }
    void setMuteMode(bool mute);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

    /// Body, text and glow colours of the current state.
    Colors colors(const ThemePalette& palette) const;
    Colors colors() const;
    /// `pinnedBody`, else the frame less the insets.
    virtual platform::ui::Rect bodyFrame() const;
    /// Where clicks land (own coordinates): the body.
    virtual std::vector<platform::ui::Rect> clickableRects() const;
    /// The glow layers drawn for a level, outermost first: grow, radius
    /// increase and alpha.
    struct GlowLayer {
        double grow, radiusIncrease, alpha;
    };
    static std::vector<GlowLayer> glowLayers(double level);
    static double cornerRadius(double bodyHeight);

    bool isFlipped() const override { return true; }
    platform::ui::View* hitTest(platform::ui::Point pointInSuperview) override;
    void mouseDown(const platform::ui::Event& event) override;
    void draw(const platform::ui::Rect& dirty) override;

private:
    platform::ui::Rect body() const;

    double level_ = 0;
    bool calibrationActive_ = false;
    bool speakerCheckActive_ = false;
    bool muteMode_ = false;
    bool selected_;
};

}  // namespace zevro
