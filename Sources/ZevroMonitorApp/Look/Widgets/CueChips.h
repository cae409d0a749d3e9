#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The row of small square chips "A" to "D" on a source tile: each shows
/// whether the source feeds that cue mix and toggles it on a click.
class CueChips : public platform::ui::View {
public:
    static constexpr double kSide = 14, kGap = 3, kPitch = 17, kRadius = 3;

    /// The state may hold fewer or more entries than there are chips;
    /// missing ones count as off.
    explicit CueChips(std::vector<bool> initialState = {false, false, false, false});
    static std::shared_ptr<CueChips> create(std::vector<bool> initialState = {false, false, false, false}) {
        return std::make_shared<CueChips>(std::move(initialState));
    }

    bool isFlipped() const override { return true; }
    /// Adapt the chip colours to the tile below so the letters stay readable.
    bool automaticallyAdjustsContrast = false;
    const std::vector<bool>& chipsState() const { return state_; }
    void setChipsState(std::vector<bool> state);
    std::function<void(int index, bool newState)> onToggle;
    const std::vector<std::string>& labels() const { return labels_; }

    /// Fill and ink of a chip, adapted to the backdrop when asked.
    std::pair<platform::ui::Color, platform::ui::Color> chipColors(bool isOn) const;
    static platform::ui::Rect chipRect(int index) { return {kPitch * index, 0, kSide, kSide}; }

    platform::ui::Size intrinsicContentSize() const override;
    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;

private:
    std::vector<bool> state_;
    std::vector<std::string> labels_{"A", "B", "C", "D"};
};

}  // namespace zevro
