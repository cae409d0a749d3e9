/*
 * Builds the "Auto Save Settings" window: three pop-ups for save mode, backup interval and kept
 * count, a status text, and four buttons that each call a method of the ConfigurationSettings
 * service. A pop-up choice goes through change to a service setter, and refresh then reads the
 * service back, so the controls always mirror the service. The window is created by show on first
 * use and owned for the process by the static in slot. connect installs hooks on the service so
 * that it can show or refresh the window, run the backup open panel and the restore alert, and
 * open a folder. A theme-change observer recolours the window while it exists.
 */
#include "ZevroMonitorApp/Shell/ConfigurationSettingsWindow.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Host.h"
#include "Platform/UI/OpenPanel.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Shell/ConfigurationSettings.h"

namespace zevro {
namespace {

using platform::ui::Button;
using platform::ui::FontWeight;
using platform::ui::PopUpButton;
using platform::ui::Rect;
using platform::ui::TextField;

// Same order as the policy pop-up's items: change maps a selected index back to a mode through
// this array, so reordering it changes which mode each item sets.
constexpr std::array kModes{ConfigurationSaveMode::continuous, ConfigurationSaveMode::onQuit,
                            ConfigurationSaveMode::manual};
// Parallel to kIntervalTitles: item i sets kIntervals[i] minutes, so "Every 5 minutes" at index 2
// sets 5, and "Off" at index 0 sets 0.
constexpr std::array<std::int64_t, 5> kIntervals{0, 1, 5, 10, 30};
const std::vector<std::string> kIntervalTitles{"Off", "Every minute", "Every 5 minutes", "Every 10 minutes",
                                               "Every 30 minutes"};
// change parses the chosen title back into the count, so each title must be a plain decimal
// integer.
const std::vector<std::string> kCountTitles{"10", "20", "50", "100"};
// The count sent when the selected count title does not parse as an integer.
constexpr std::int64_t kFallbackCount = 20;

/// The content: top-left origin, filled with the palette's background.
class ContentView final : public platform::ui::View {
public:
    using View::View;
    // A flipped view puts the origin at the top left, so the y values below grow downward:
    // headings at 24, 78 and 132 run from top to bottom.
    bool isFlipped() const override { return true; }
};

// The single owner of the window; it stays empty until show creates the window, and shared hands
// out a raw pointer into it.
std::unique_ptr<ConfigurationSettingsWindow>& slot() {
    static std::unique_ptr<ConfigurationSettingsWindow> window;
    return window;
}

/// A decimal integer with an optional sign; none for anything else.
std::optional<std::int64_t> parseCount(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The empty check comes after the strip, so a lone "+" is rejected as well as an empty title.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Offers a single ".json" file, starting in `folder`; gives none when the panel is dismissed
// without a choice.
std::optional<std::filesystem::path> chooseBackup(const std::filesystem::path& folder) {
    platform::ui::OpenPanel panel;
    panel.message = "Restore Configuration Backup";
    panel.allowedExtensions = {"json"};
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.allowsMultipleSelection = false;
    panel.directoryURL = folder;
    if (!panel.runModal()) return std::nullopt;
    return panel.url();
}

// True only for the first button, "Restore on next launch"; Cancel and any other way of ending the
// alert give false.
bool confirmRestore(const std::string& informativeText) {
    platform::ui::Alert alert;
    alert.messageText = "Restore this configuration on next launch?";
    alert.informativeText = informativeText;
    alert.addButton("Restore on next launch");
    alert.addButton("Cancel");
    return alert.runModal() == platform::ui::Alert::firstButtonReturn;
}

}  // namespace

// A 550×380 window. Every control is built and added before refresh fills it in, and centring and
// the theme observer come last.
ConfigurationSettingsWindow::ConfigurationSettingsWindow(ConfigurationSettings& service)
    : Window(Rect(0, 0, 550, 380), platform::ui::WindowStyle{true, true, false, false}),
      service_(service),
      interval_(std::make_shared<PopUpButton>()),
      count_(std::make_shared<PopUpButton>()),
      policy_(std::make_shared<PopUpButton>()),
      status_(std::make_shared<TextField>()) {
    // The unqualified `title` here is the Window member; the free function of the same name is
    // reached below as zevro::title.
    title = std::string(windowTitle);
    // The window is owned by the unique_ptr in slot, so closing it must not release it.
    isReleasedWhenClosed = false;
    applyMonitorSettingsAppearance(*this);

    // The content view covers the whole 550×380 frame. Its layer background is set here and reset
    // by applyTheme.
    auto content = std::make_shared<ContentView>(Rect(0, 0, 550, 380));
    content->wantsLayer = true;
    content->layer.backgroundColor = Theme::current().bg;
    setContentView(content);

    // Each label is 24 high and each pop-up 32 high, and their y values are 4 apart, so they share
    // a centre line: 24+12 = 20+16 = 36.
    const std::array<std::pair<const char*, double>, 3> headings{
        {{"Configuration saving", 24}, {"Version backups", 78}, {"Versions to keep", 132}}};
    for (const auto& [text, y] : headings) {
        auto label = addLabel(Rect(24, y, 200, 24), 17, true);
        label->setStringValue(text);
        // Only the labels kept here are recoloured by applyTheme.
        headingLabels_.push_back(std::move(label));
    }

    std::vector<std::string> modeTitles;
    // Qualified because the member `title` hides the free function inside member code. The titles
    // follow kModes order.
    for (ConfigurationSaveMode mode : kModes) modeTitles.emplace_back(zevro::title(mode));
    addPopUp(policy_, Rect(224, 20, 300, 32), modeTitles);
    addPopUp(interval_, Rect(224, 74, 300, 32), kIntervalTitles);
    addPopUp(count_, Rect(224, 128, 300, 32), kCountTitles);

    // The status text spans the width between the 24-point margins, 502 = 550 − 2×24, and wraps by
    // word within 64 points.
    status_->setFrame(Rect(24, 188, 502, 64));
    status_->setFont(InterfaceFont::systemFont(12, FontWeight::regular));
    status_->textColor = Theme::current().muted;
    status_->lineBreakMode = platform::ui::ParagraphStyle::Break::wordWrap;
    content->addSubview(status_);

    // Each button is bound to a service method through a member pointer, and buttons_ keeps it for
    // lookup by title.
    addButton("Save now", Rect(24, 274, 155, 32), &ConfigurationSettings::saveNow);
    addButton("Backup now", Rect(189, 274, 155, 32), &ConfigurationSettings::backupNow);
    addButton("Show backups", Rect(354, 274, 155, 32), &ConfigurationSettings::showBackups);
    addButton("Restore version backup", Rect(24, 318, 220, 32), &ConfigurationSettings::restoreBackup);

    refresh();
    center();
    // The callback holds only a weak reference, so a theme change after the window is gone does
    // nothing.
    themeObserver_ = platform::ui::NotificationCenter::defaultCenter().addObserver(
        std::string(Theme::didChange), [self = weakRef<ConfigurationSettingsWindow>()](const auto&) {
            if (auto* window = self.get()) window->applyTheme();
        });
}

// The label starts in the theme's ink colour; applyTheme recolours it later only if it is put in
// headingLabels_.
std::shared_ptr<TextField> ConfigurationSettingsWindow::addLabel(const Rect& frame, double size, bool bold) {
    auto label = std::make_shared<TextField>(frame);
    label->setFont(InterfaceFont::systemFont(size, bold ? FontWeight::bold : FontWeight::regular));
    label->textColor = Theme::current().ink;
    contentView()->addSubview(label);
    return label;
}

// All three pop-ups share change as their action, and change tells them apart by object identity.
// The window owns the pop-ups, so `this` outlives the callback that captures it.
void ConfigurationSettingsWindow::addPopUp(const std::shared_ptr<PopUpButton>& popUp, const Rect& frame,
                                           const std::vector<std::string>& titles) {
    popUp->addItems(titles);
    popUp->setFrame(frame);
    popUp->action = [this](platform::ui::Control& sender) { change(static_cast<PopUpButton&>(sender)); };
    contentView()->addSubview(popUp);
}

// The lambda captures the member pointer and calls it on service_ when the button is clicked, so a
// button does nothing but forward to the service.
void ConfigurationSettingsWindow::addButton(std::string title, const Rect& frame,
                                            void (ConfigurationSettings::*action)()) {
    auto button = std::make_shared<Button>(frame, std::move(title));
    button->action = [this, action](platform::ui::Control&) { (service_.*action)(); };
    contentView()->addSubview(button);
    buttons_.push_back(std::move(button));
}

// Null until show has run once; the refresh hook relies on this to do nothing before the window
// exists.
ConfigurationSettingsWindow* ConfigurationSettingsWindow::shared() { return slot().get(); }

// The first call builds the window for the shared service. Later calls reuse it and refresh first,
// so changes made while it was hidden are shown.
void ConfigurationSettingsWindow::show() {
    if (!slot()) slot() = std::make_unique<ConfigurationSettingsWindow>(ConfigurationSettings::shared());
    slot()->refresh();
    slot()->makeKeyAndOrderFront();
}

// The hooks refer to the static window, not to `service`; this only wires `service` to them. The
// refresh hook does nothing until show has created the window.
void ConfigurationSettingsWindow::connect(ConfigurationSettings& service) {
    auto& hooks = service.services();
    hooks.showWindow = [] { show(); };
    hooks.refreshWindow = [] {
        if (auto* window = shared()) window->refresh();
    };
    hooks.chooseBackup = chooseBackup;
    hooks.confirmRestore = confirmRestore;
    hooks.openFolder = [](const std::filesystem::path& folder) {
        platform::ui::Application::shared().host().openInFileBrowser(folder);
    };
}

// Each control is set from the service's current values; nothing is cached between calls.
void ConfigurationSettingsWindow::refresh() {
    const ConfigurationSaveMode mode = service_.mode();
    // A mode that matches no entry leaves the policy pop-up's selection as it was.
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (kModes[i] == mode) policy_->selectItem(static_cast<int>(i));

    const std::int64_t minutes = service_.backupMinutes();
    int shown = 0;  // "Off" for a value the list does not offer
    for (std::size_t i = 0; i < kIntervals.size(); ++i)
        if (kIntervals[i] == minutes) shown = static_cast<int>(i);
    // For example, 15 minutes matches no entry, so "Off" is shown while the service keeps 15.
    interval_->selectItem(shown);

    // A kept count without an item of its own shows no selection rather than a wrong one.
    if (!count_->selectItem(std::string_view(std::to_string(service_.backupCount())))) count_->selectItem(-1);

    // Any status from the service takes the place of the help text; an empty status shows
    // helpText.
    status_->setStringValue(service_.status().empty() ? std::string(helpText) : service_.status());
}

// The index checks reject -1 (no selection) and out-of-range items. The refresh at the end shows
// whatever the service actually stored.
void ConfigurationSettingsWindow::change(PopUpButton& sender) {
    const int index = sender.indexOfSelectedItem();
    if (&sender == policy_.get() && index >= 0 && index < static_cast<int>(kModes.size())) {
        service_.setMode(kModes[static_cast<std::size_t>(index)]);
    } else if (&sender == interval_.get() && index >= 0 && index < static_cast<int>(kIntervals.size())) {
        service_.setBackupMinutes(kIntervals[static_cast<std::size_t>(index)]);
    } else if (&sender == count_.get()) {
        // Read from the title rather than the index; a title that does not parse sends 20.
        service_.setBackupCount(parseCount(sender.titleOfSelectedItem()).value_or(kFallbackCount));
    }
    refresh();
}

// Only the content background, the heading labels and the status text are recoloured here, and
// nothing is done without a content view.
void ConfigurationSettingsWindow::applyTheme() {
    applyMonitorSettingsAppearance(*this);
    const ThemePalette palette = Theme::current();
    const auto content = contentView();
    if (!content) return;
    content->layer.backgroundColor = palette.bg;
    for (const auto& label : headingLabels_) {
        label->textColor = palette.ink;
        label->setNeedsDisplay(true);
    }
    status_->textColor = palette.muted;
    status_->setNeedsDisplay(true);
    content->setNeedsDisplay(true);
}

// A linear search that returns the first button whose title matches, or null.
Button* ConfigurationSettingsWindow::button(std::string_view title) const {
    for (const auto& b : buttons_)
        if (b->title() == title) return b.get();
    return nullptr;
}

}  // namespace zevro
