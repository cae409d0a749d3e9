#include "Platform/UI/UIResources.h"

#include <system_error>

#include "Platform/Paths/Paths.h"

namespace zevro::platform::ui {

std::filesystem::path defaultFontDirectory() {
    const auto fonts = Paths::resources() / "Fonts";
    std::error_code error;
    if (std::filesystem::is_directory(fonts, error)) return fonts;
#ifdef ZEVRO_BUILD_FONT_DIR
    // Programs that live outside the build's top folder still find the copy.
    return ZEVRO_BUILD_FONT_DIR;
#else
    return fonts;
#endif
}

}  // namespace zevro::platform::ui
