#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/UI/ControlLook.h"
#include "Platform/UI/Font.h"
#include "Platform/UI/ParagraphStyle.h"
#include "Platform/UI/TextAttributes.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

/// A view with a value, an action and a look. The value is kept both as
/// text and as a number: setting one sets the other.
class Control : public View {
public:
    Control();
    explicit Control(const Rect& frame);

    bool isFlipped() const override { return true; }

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    bool isAccessibilityEnabled() const override { return enabled_; }

    /// Runs when the user changes the value (or presses a button).
    std::function<void(Control&)> action;
    int tag = 0;

    const Font& font() const { return font_; }
    void setFont(const Font& font);
    ParagraphStyle::Align alignment() const { return alignment_; }
    void setAlignment(ParagraphStyle::Align alignment);

    virtual std::string stringValue() const { return text_; }
    virtual void setStringValue(std::string value);
    virtual double doubleValue() const { return number_; }
    virtual void setDoubleValue(double value);
    int intValue() const;

    const std::shared_ptr<ControlLook>& look() const { return look_; }
    /// Null restores the standard look.
    void setLook(std::shared_ptr<ControlLook> look);

    /// The size that fits the content; `sizeToFit` adopts it.
    virtual Size fittingSize() const { return frame().size; }
    void sizeToFit();

    /// Drawn pressed while the mouse holds it.
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    /// Runs the action when enabled.
    void sendAction();

    /// The text attributes of the control's own text in `color`.
    TextAttributes textAttributes(const Color& color) const;

    /// Shortest text that reads back as `value`.
    static std::string formatNumber(double value);

    bool accessibilityPerformIncrement() override { return isEnabled() && stepValue(1); }
    bool accessibilityPerformDecrement() override { return isEnabled() && stepValue(-1); }

protected:
    /// Steps a stepped value by one unit up or down; false when the
    /// control has no stepped value.
    virtual bool stepValue(int) { return false; }
    /// Stores a value without touching the other representation, for
    /// controls whose number and text are not the same thing.
    void storeValue(std::string text, double number);

private:
    bool enabled_ = true;
    bool highlighted_ = false;
    Font font_ = Font::system(13);
    ParagraphStyle::Align alignment_ = ParagraphStyle::Align::natural;
    std::string text_;
    double number_ = 0;
    std::shared_ptr<ControlLook> look_;
};

}  // namespace zevro::platform::ui
