#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Platform/UI/NotificationCenter.h"
#include "Platform/UI/Window.h"

namespace zevro::platform::ui {
class Button;
class PopUpButton;
class TextField;
class View;
}  // namespace zevro::platform::ui

namespace zevro {

class ConfigurationSettings;

/// "Auto Save Settings": the save mode, the automatic-backup interval and
/// the number of backups kept, the service's status (or what saving
/// covers), and buttons to save now, back up, show the backups and restore
/// one. The controls hold nothing of their own: every change goes to the
/// service and `refresh` reads it back. One instance at most, kept for the
/// process; closing only hides it. Main thread only.
class ConfigurationSettingsWindow final : public platform::ui::Window {
public:
    static constexpr std::string_view windowTitle = "Auto Save Settings";
    static constexpr std::string_view helpText =
        "Saving covers routing and app preferences. Version backups also capture main controls and volume. "
        "Named scene/mapping saves are explicit saves. Audio always starts with CUT on.";

    explicit ConfigurationSettingsWindow(ConfigurationSettings& service);

    /// The window once `show` created it, else null.
    static ConfigurationSettingsWindow* shared();
    /// Creates the window for the shared service on first use, refreshes
    /// it, makes it key and brings it to the front.
    static void show();
    /// Lets the shared service show and refresh the window, ask for a
    /// backup to restore, confirm the restore and open the backups folder.
    static void connect(ConfigurationSettings& service);

    /// Brings every control up to date from the service.
    void refresh();
    /// Action of the three pop-up buttons.
    void change(platform::ui::PopUpButton& sender);
    /// Re-applies the current theme's colours.
    void applyTheme();

    platform::ui::PopUpButton& interval() const { return *interval_; }
    platform::ui::PopUpButton& count() const { return *count_; }
    platform::ui::PopUpButton& policy() const { return *policy_; }
    platform::ui::TextField& status() const { return *status_; }
    const std::vector<std::shared_ptr<platform::ui::TextField>>& headingLabels() const { return headingLabels_; }
    /// The button with this title, or null.
    platform::ui::Button* button(std::string_view title) const;

private:
    std::shared_ptr<platform::ui::TextField> addLabel(const platform::ui::Rect& frame, double size, bool bold);
    void addPopUp(const std::shared_ptr<platform::ui::PopUpButton>& popUp, const platform::ui::Rect& frame,
                  const std::vector<std::string>& titles);
    void addButton(std::string title, const platform::ui::Rect& frame, void (ConfigurationSettings::*action)());

    ConfigurationSettings& service_;
    std::shared_ptr<platform::ui::PopUpButton> interval_;
    std::shared_ptr<platform::ui::PopUpButton> count_;
    std::shared_ptr<platform::ui::PopUpButton> policy_;
    std::shared_ptr<platform::ui::TextField> status_;
    std::vector<std::shared_ptr<platform::ui::TextField>> headingLabels_;
    std::vector<std::shared_ptr<platform::ui::Button>> buttons_;
    platform::ui::NotificationCenter::Observation themeObserver_;
};

}  // namespace zevro
