#pragma once

#include <filesystem>

namespace zevro::platform::ui {

/// The font folder of the private set: "Resources/Fonts" beside the
/// executable, else the installed share folder, else the build tree's copy.
std::filesystem::path defaultFontDirectory();

}  // namespace zevro::platform::ui
