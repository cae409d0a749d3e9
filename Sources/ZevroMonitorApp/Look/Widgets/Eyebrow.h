#pragma once

#include <memory>
#include <string>

#include "Platform/UI/ParagraphStyle.h"
#include "Platform/UI/TextField.h"

namespace zevro {

/// The small upper-case, letter-spaced heading that names a card or a
/// group of controls. Colours and fonts are chosen when the text is set.
class Eyebrow : public platform::ui::TextField {
public:
    explicit Eyebrow(std::string title = {}, double fontSize = 11);
    static std::shared_ptr<Eyebrow> create(std::string title, double fontSize = 11) {
        return std::make_shared<Eyebrow>(std::move(title), fontSize);
    }

    /// The label sits on a display screen rather than on a panel: never the
    /// desk legend face, the screen's muted colour.
    bool onScreen = false;
    /// Shows the title upper-cased; does nothing when the title, size and
    /// alignment are those of the last call and the label shows text.
    void setText(std::string title, double fontSize, platform::ui::ParagraphStyle::Align alignment);
    /// Rebuilds the shown text with this letter spacing, centred.
    void setLetterSpacingPx(double spacing);

    const std::string& lastTitle() const { return lastTitle_; }

private:
    std::string lastTitle_;
    double lastSize_ = 11;
    platform::ui::ParagraphStyle::Align lastAlignment_ = platform::ui::ParagraphStyle::Align::left;
};

}  // namespace zevro
