#pragma once

#include <functional>
#include <memory>

#include "Platform/UI/Color.h"

namespace zevro::platform::ui {

class ColorPanelWindow;

/// The one colour picker of the application. Whoever opens it sets itself
/// as owner with its callback; the next owner replaces it, and an owner
/// going away detaches so no stale callback runs.
class ColorPanel {
public:
    static ColorPanel& shared();
    ColorPanel();
    ~ColorPanel();
    ColorPanel(const ColorPanel&) = delete;
    ColorPanel& operator=(const ColorPanel&) = delete;

    /// Runs when the user changes the colour.
    std::function<void(const Color&)> onChange;
    /// Continuous: every change while dragging; otherwise only the final one.
    bool isContinuous = true;
    /// Without alpha the user's colours are made opaque.
    bool showsAlpha = false;

    Color color() const { return color_; }
    /// Sets the shown colour without calling back.
    void setColor(const Color& color);

    void setOwner(const void* owner, std::function<void(const Color&)> callback);
    const void* owner() const { return owner_; }
    /// Forgets the callback if `owner` still owns the panel.
    void detach(const void* owner);

    /// Shows the panel's window (made on first use) above the others.
    void orderFront();
    void orderOut();
    bool isVisible() const { return visible_; }
    /// The panel's window once it has been shown, else null.
    ColorPanelWindow* window() const { return window_.get(); }

    /// A change made by the user in the panel; `final` ends a drag.
    void userChanged(const Color& color, bool final);

private:
    Color color_ = Color::white();
    const void* owner_ = nullptr;
    bool visible_ = false;
    std::unique_ptr<ColorPanelWindow> window_;
};

}  // namespace zevro::platform::ui
