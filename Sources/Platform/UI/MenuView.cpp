/*
 * Shows one menu panel at the size the tracker lays it out. It redraws only when the highlighted
 * row changes, and the drawing itself is left to the standard control look.
 */
#include "Platform/UI/MenuView.h"

#include "Platform/UI/ControlLook.h"
#include "Platform/UI/MenuTracker.h"

namespace zevro::platform::ui {

// The menu is held by reference, not owned, so it must outlive the view. The frame is sized once,
// from the menu as it is now.
MenuView::MenuView(const Menu& menu) : View(Rect(Point{0, 0}, MenuTracker::panelSize(menu))), menu_(menu) {}

void MenuView::setHighlightedIndex(int index) {
    if (index == highlighted_) return;
    highlighted_ = index;
    setNeedsDisplay(true);
}

void MenuView::draw(const Rect&) {
    ControlLook::standard()->drawMenu(menu_, highlighted_, bounds());
}

}  // namespace zevro::platform::ui
