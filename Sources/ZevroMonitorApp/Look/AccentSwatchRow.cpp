/*
 * Holds one AccentSwatchButton per accent and keeps their selection matched to Theme::accent(). It
 * syncs once at construction and again on every Theme::didChange notification.
 */
#include "ZevroMonitorApp/Look/AccentSwatchRow.h"

#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

using platform::ui::Rect;

std::shared_ptr<AccentSwatchRow> AccentSwatchRow::create(const Rect& frame) {
    // The constructor is private, so the row is built with new. The observer holds only a weak
    // pointer, so the notification centre does not keep the row alive, and a notice that arrives
    // after the row is released does nothing.
    std::shared_ptr<AccentSwatchRow> row(new AccentSwatchRow(frame));
    std::weak_ptr<AccentSwatchRow> weak = row;
    row->observer_ = platform::ui::NotificationCenter::defaultCenter().addObserver(
        std::string(Theme::didChange), [weak](const platform::ui::Notification&) {
            if (const auto alive = weak.lock()) alive->synchronise();
        });
    return row;
}

AccentSwatchRow::AccentSwatchRow(const Rect& frame) : View(frame) {
    for (const DeskAccent accent : platform::allCases<DeskAccent>()) {
        auto button = std::make_shared<AccentSwatchButton>(accent);
        addSubview(button);
        buttons_.push_back(button);
    }
    setAccessibilityElement(true);
    setAccessibilityRole("AXRadioGroup");
    setAccessibilityLabel("Accent colour");
    synchronise();
}

void AccentSwatchRow::synchronise() {
    const DeskAccent current = Theme::accent();
    for (const auto& button : buttons_) {
        button->isSelected = button->accent() == current;
        button->setNeedsDisplay(true);
        button->setAccessibilityValue(platform::ui::AccessibilityValue(button->isSelected ? 1.0 : 0.0));
    }
}

void AccentSwatchRow::layout() {
    View::layout();
    // Each button is a 30-pt square, placed 36 pt apart and centred vertically. With five buttons,
    // the row ends at 36 × 4 + 30 = 174 points.
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame(Rect(36.0 * i, (bounds().height() - 30) / 2, 30, 30));
}

}  // namespace zevro
