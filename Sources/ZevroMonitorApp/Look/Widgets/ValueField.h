#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/UI/TextField.h"
#include "Platform/UI/TextFieldDelegate.h"
#include "Platform/UI/View.h"

namespace zevro {

/// The numeric entry of the widget kit: a small display of a number and
/// its unit, changed by dragging vertically, scrolling or typing after a
/// double click, always within its bounds and on its step grid. Every
/// change the user makes is reported through `onChange`; values set from
/// code are not. A plain view: it takes no focus of its own.
class ValueField : public platform::ui::View, private platform::ui::TextFieldDelegate {
public:
    /// The initial value is not clamped.
    ValueField(double value, double min, double max, double step, int decimals, std::string unit);
    static std::shared_ptr<ValueField> create(double value, double min, double max, double step, int decimals,
                                              std::string unit) {
        return std::make_shared<ValueField>(value, min, max, step, decimals, std::move(unit));
    }
    ~ValueField() override;

    bool isFlipped() const override { return true; }

    double value() const { return value_; }
    /// Clamps (NaN becomes the minimum) and redraws; never calls `onChange`.
    void setValue(double value);
    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    double step() const { return step_; }
    int decimals() const { return decimals_; }
    const std::string& unit() const { return unit_; }
    /// A variable step (a logarithmic frequency step); replaces `step` when set.
    std::function<double(double)> stepForValue;
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::function<void(double)> onChange;

    /// The value as shown ("1.5", "2", "-0").
    std::string stringValue() const { return formatNumber(value_); }
    /// Reads text as a number ("," as decimal mark) and reports a change;
    /// text that is no number leaves the value.
    void setStringValue(std::string_view text);
    std::string formatNumber(double value) const;

    /// Where the number and the unit are drawn.
    platform::ui::Rect numberRect() const;
    platform::ui::Rect unitRect() const;

    bool isEditing() const { return editor_->superview() != nullptr; }
    /// Puts `text` into the editor being edited, runs `selector` as the
    /// editor would and answers the value; none when not editing.
    std::optional<double> dispatchEditorCommandForTest(std::string_view text, std::string_view selector);
    bool editorHiddenForTest() const { return editor_->isHidden(); }
    platform::ui::TextField& editorForTest() { return *editor_; }

    platform::ui::Size intrinsicContentSize() const override;
    void sizeToFit();
    void draw(const platform::ui::Rect& dirty) override;
    void mouseDown(const platform::ui::Event& event) override;
    void mouseDragged(const platform::ui::Event& event) override;
    void mouseUp(const platform::ui::Event& event) override;
    void scrollWheel(const platform::ui::Event& event) override;

private:
    bool doCommand(platform::ui::TextField& field, std::string_view selector) override;
    double clamped(double value) const;
    /// Assigns a user's result and reports it when it differs.
    void applyUserValue(double value);
    void beginEditing();
    void commitEditor();
    void cancelEditor();
    void endEditor();

    double value_, min_, max_, step_;
    int decimals_;
    std::string unit_;
    bool enabled_ = true;
    std::shared_ptr<platform::ui::TextField> editor_;
    double dragStartY_ = 0;
    double dragStartValue_ = 0;
    bool dragging_ = false;
    bool ending_ = false;
};

}  // namespace zevro
