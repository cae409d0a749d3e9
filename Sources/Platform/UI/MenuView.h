#pragma once

#include "Platform/UI/View.h"

namespace zevro::platform::ui {

class Menu;

/// Draws one open menu panel with the rows the `MenuTracker` lays out:
/// check marks, images, per-item fonts, disabled rows, submenu arrows and
/// the highlighted row. The host sizes it to `MenuTracker::panelSize`.
class MenuView : public View {
public:
    explicit MenuView(const Menu& menu);
    bool isFlipped() const override { return true; }

    int highlightedIndex() const { return highlighted_; }
    void setHighlightedIndex(int index);

    void draw(const Rect& dirty) override;

private:
    const Menu& menu_;
    int highlighted_ = -1;
};

}  // namespace zevro::platform::ui
