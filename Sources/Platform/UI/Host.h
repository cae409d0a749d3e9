#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Point.h"
#include "Platform/UI/Rect.h"

namespace zevro::platform::ui {

class Menu;
class MenuItem;
class Popover;
class View;
class Window;

struct ScreenInfo {
    Rect frame;
    Rect visibleFrame;
    double backingScale = 1;
    bool operator==(const ScreenInfo&) const = default;
};

enum class ModalKind { alert, openPanel, savePanel };

/// A modal question put to the user: an alert with its buttons in order, an
/// open panel or a save panel.
struct ModalRequest {
    ModalKind kind = ModalKind::alert;
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    /// Alerts: shown between the text and the buttons (e.g. a name field).
    std::shared_ptr<View> accessoryView = nullptr;
    /// Alerts: "informational", "warning" or "critical".
    std::string style = "warning";
    /// Open panels: what may be chosen.
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    std::vector<std::string> allowedExtensions = {};
    /// Panels: the folder shown first (the host's choice when empty).
    std::filesystem::path directory = {};
    /// Save panels: the proposed name and whether new folders may be made.
    std::string nameFieldStringValue = {};
    bool canCreateDirectories = true;
    /// The window the question is modal for; the key window when null.
    Window* parent = nullptr;
};

/// Alert answers count buttons from 1000 in the order they were added.
struct ModalResponse {
    static constexpr int firstButton = 1000;
    int button = firstButton;
    std::optional<std::filesystem::path> path;
    bool operator==(const ModalResponse&) const = default;
};

/// Where windows are shown and modal questions answered. Headless by default;
/// an interactive host plugs in the same way. Modal calls are synchronous.
class Host {
public:
    virtual ~Host() = default;
    virtual void windowOrderedFront(Window&) {}
    virtual void windowOrderedOut(Window&) {}
    /// The window is being destroyed: forget everything that shows it.
    virtual void windowDestroyed(Window&) {}
    virtual void invalidate(Window&, const Rect&) {}
    /// A shown window's top left corner was moved by `setFrame`.
    virtual void windowMoved(Window&) {}
    /// A shown window's frame changed size by `setFrame`.
    virtual void windowResized(Window&) {}
    /// Shows `menu` at `location` (in `view`'s coordinates, or the screen's
    /// when null) and returns the item picked, or null when dismissed.
    virtual MenuItem* popUpMenu(Menu& menu, const MenuItem* positioning, Point location, View* view) = 0;
    virtual ModalResponse runModal(const ModalRequest& request) = 0;
    /// A popover was shown or moved (its window is ordered front after the
    /// first call), and taken down by the application.
    virtual void showPopover(Popover&) {}
    virtual void closePopover(Popover&) {}
    virtual void beep() = 0;
    virtual ScreenInfo screenInfo() const = 0;
    /// The text on the clipboard shared with other applications.
    virtual std::string clipboardString() const = 0;
    virtual void setClipboardString(std::string text) = 0;
    /// Opens a folder in the desktop's file browser.
    virtual void openInFileBrowser(const std::filesystem::path&) {}
};

}  // namespace zevro::platform::ui
