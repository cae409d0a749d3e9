/*
 * Text alignment and line-break mode, natural and clip by default, compared by value.
 */
#pragma once

namespace zevro::platform::ui {

struct ParagraphStyle {
    enum class Align { left, center, right, natural };
    enum class Break { clip, truncateTail, truncateMiddle, truncateHead, wordWrap };
    Align align = Align::natural;
    Break lineBreak = Break::clip;
    bool operator==(const ParagraphStyle&) const = default;
};

}  // namespace zevro::platform::ui
