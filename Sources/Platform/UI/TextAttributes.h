#pragma once

#include <optional>

#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/ParagraphStyle.h"
#include "Platform/UI/Shadow.h"

namespace zevro::platform::ui {

/// Attributes of a run of text. `kern` is a gap in points after every glyph
/// of the run, the last one included. No colour draws black.
struct TextAttributes {
    Font font = Font::system(13);
    std::optional<Color> color;
    double kern = 0;
    ParagraphStyle paragraph;
    std::optional<Shadow> shadow;
    bool operator==(const TextAttributes&) const = default;
};

}  // namespace zevro::platform::ui
