#pragma once

#include <string>

#include "Platform/UI/Host.h"

namespace zevro::platform::ui {

class ModalScript;

/// The default host: windows render only into their bitmaps, and modal
/// calls are answered at once from the application's `ModalScript`. Without
/// a scripted answer a menu is dismissed, an alert takes its second button
/// (the cancel position) or its only one, and an open panel is cancelled.
class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(ScreenInfo screen = defaultScreen());
    static ScreenInfo defaultScreen();

    MenuItem* popUpMenu(Menu& menu, const MenuItem* positioning, Point location, View* view) override;
    ModalResponse runModal(const ModalRequest& request) override;
    void beep() override { ++beeps_; }
    ScreenInfo screenInfo() const override { return screen_; }
    std::string clipboardString() const override { return clipboard_; }
    void setClipboardString(std::string text) override { clipboard_ = std::move(text); }
    /// Recorded in the modal script as shown: kind "openFolder", the path as title.
    void openInFileBrowser(const std::filesystem::path& folder) override;

    void setScreen(const ScreenInfo& screen) { screen_ = screen; }
    int beepCount() const { return beeps_; }

private:
    ScreenInfo screen_;
    int beeps_ = 0;
    std::string clipboard_;
};

}  // namespace zevro::platform::ui
