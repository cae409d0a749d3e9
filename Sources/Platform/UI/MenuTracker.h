#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Platform/UI/Event.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/TypeSelect.h"

namespace zevro::platform::ui {

class Menu;
class MenuItem;

/// A menu open on screen: its panel and any open submenu panels, the
/// highlighted rows, and the pick. Events are fed in by the host; their
/// locations are in a top-left-origin space (y down) where the panels lie.
class MenuTracker {
public:
    /// Opens `menu` with its top-left corner at `origin`.
    MenuTracker(Menu& menu, Point origin);

    struct Panel {
        Menu* menu;
        Rect frame;
        int highlighted = -1;
    };
    const std::vector<Panel>& panels() const { return panels_; }

    /// Feeds one event; false once tracking has ended.
    bool handle(const Event& event);
    bool isDone() const { return done_; }
    /// The item chosen, or null when dismissed (or not done).
    MenuItem* picked() const { return picked_; }

    /// Row geometry, in panel coordinates (top left origin).
    static Size panelSize(const Menu& menu);
    static Rect itemRect(const Menu& menu, std::size_t index);
    static double rowHeight(const MenuItem& item);
    static constexpr double horizontalPadding = 22;
    /// Type-select forgets what was typed after this pause (seconds).
    static constexpr double typeSelectTimeout = TypeSelect::timeout;

private:
    void mouseAt(Point location);
    void highlight(std::size_t panel, int index);
    void openSubmenu(std::size_t panel);
    void closePanelsAfter(std::size_t panel);
    void moveHighlight(int direction);
    void typeSelect(const Event& event);
    void choose(std::size_t panel, int index);
    bool selectable(const Panel& panel, int index) const;
    std::vector<Panel> panels_;
    bool done_ = false;
    MenuItem* picked_ = nullptr;
    TypeSelect typeSelect_;
};

}  // namespace zevro::platform::ui
