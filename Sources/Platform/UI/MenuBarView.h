#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/View.h"

namespace zevro::platform::ui {

class Menu;
class MenuItem;

/// The application's menu bar: the titles of the main menu's top-level
/// items in a row; a press on a title opens its submenu below it. The
/// first (application) menu shows the application's name when it has no
/// title of its own. Hosts put it above the content of a window that shows the
/// main menu; it reads `Application::mainMenu` unless given a menu.
class MenuBarView : public View {
public:
    explicit MenuBarView(std::shared_ptr<Menu> menu = nullptr);
    bool isFlipped() const override { return true; }

    static constexpr double height = 24;
    static constexpr double titlePadding = 10;

    /// The menu shown: the one given, else the application's main menu.
    std::shared_ptr<Menu> menu() const;
    /// Overrides `Application::applicationName` when not empty.
    std::string applicationName;

    /// Titles of the top-level items that have a submenu, with their rows.
    struct Title {
        std::string text;
        std::size_t itemIndex;
        Rect rect;
        /// The untitled application menu's name is bold.
        bool bold = false;
    };
    std::vector<Title> titles() const;
    /// The index into `titles()` under `point` (own coordinates), or -1.
    int titleIndexAt(Point point) const;
    int highlightedIndex() const { return highlighted_; }

    /// Opens the menu of title `index` below it and waits for the pick
    /// (synchronous); answers the item picked and performed, or null.
    MenuItem* openMenu(std::size_t index);
    /// Called when the highlight changes, for a host drawing the bar
    /// outside any window.
    std::function<void()> onNeedsDisplay;

    void mouseDown(const Event& event) override;
    void draw(const Rect& dirty) override;

private:
    void setHighlighted(int index);
    std::shared_ptr<Menu> menu_;
    int highlighted_ = -1;
};

}  // namespace zevro::platform::ui
