#pragma once

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>

#include <filesystem>

#include "Platform/UI/Font.h"
#include "Platform/UI/FontRegistry.h"

namespace zevro::platform::ui {

/// The fontconfig set and the Pango context the text classes lay out with.
struct FontRegistry::Native {
    /// Throws `FontRegistryError` when the folder holds no usable font.
    explicit Native(const std::filesystem::path& fontDirectory);
    ~Native();
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    static const Native& of(const FontRegistry& registry) { return *registry.native_; }
    /// The font's family list, weight and size (caller frees).
    static PangoFontDescription* newDescription(const Font& font);

    FcConfig* config = nullptr;
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
};

}  // namespace zevro::platform::ui
