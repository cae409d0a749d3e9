#include "Platform/UI/UIResources.h"

#include <system_error>

namespace zevro::platform::ui {

namespace {

std::filesystem::path executableDirectory() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

std::filesystem::path defaultFontDirectory() {
    const auto exeDir = executableDirectory();
    std::error_code error;
    for (const auto& candidate : {exeDir / "Resources" / "Fonts", exeDir / ".." / "share" / "zevro-monitor" / "Fonts"})
        if (!exeDir.empty() && std::filesystem::is_directory(candidate, error)) return candidate;
#ifdef ZEVRO_BUILD_FONT_DIR
    return ZEVRO_BUILD_FONT_DIR;
#else
    return exeDir / "Resources" / "Fonts";
#endif
}

}  // namespace zevro::platform::ui
