#pragma once

#include <optional>
#include <string>

#include "Platform/UI/Bitmap.h"

namespace zevro::testing_support {

/// What the X server of $DISPLAY shows on the whole screen now, or null.
std::optional<platform::ui::Bitmap> captureScreen();

/// Captures the screen and keeps the picture for a person to look at, as
/// `name`.png in $ZEVRO_TEST_SHOTS when set, else in the temporary folder's
/// "zevro-desktop-shots".
std::optional<platform::ui::Bitmap> keepScreenCapture(const std::string& name);

}  // namespace zevro::testing_support
