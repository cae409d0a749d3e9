#pragma once

#include <filesystem>
#include <string>

namespace zevro {

class AccessibleControl;

/// Sheets of the real widgets in fixed states (idle, hover, pressed, on,
/// off, disabled, silent, over …) rendered to PNG in the current theme,
/// each cell captioned with what it shows. Every render returns one
/// report line, or a line naming its failure; none throws. Main thread only.
class StateFixtures final {
public:
    /// The widget states sheet.
    static std::string render(const std::filesystem::path& file);
    /// The loudness values sheet.
    static std::string renderValues(const std::filesystem::path& file);

private:
    /// Shows a control pressed, as a press by the mouse would.
    static void press(AccessibleControl& control);
};

}  // namespace zevro
