/*
 * Tests the AccessibleControl base through PillButton and through StepControl, a slider-role
 * control that counts its step calls. WidgetHarness hosts the controls in a window and sends them
 * mouse and key events. Its content view records the keys and presses the controls do not keep.
 * The tests cover mouse and keyboard focus and the focus ring, which keys and modifiers activate,
 * step or pass on, Tab traversal, hover and press, disabled and hidden controls, reported roles,
 * and the rendered washes and ring pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "Platform/UI/KeyCode.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/AccessibleControl.h"
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::ModifierFlags;
using platform::ui::Rect;
namespace KeyCode = platform::ui::KeyCode;

namespace {

/// A slider-role control over the real base: counts its step actions.
class StepControl final : public AccessibleControl {
public:
    StepControl() : AccessibleControl(Rect(0, 0, 60, 20)) {}
    std::string axRole() const override { return "AXSlider"; }
    // The comma operator counts first and then returns true, reporting the action as performed.
    bool axIncrement() override { return ++up, true; }
    bool axDecrement() override { return ++down, true; }
    bool axIncrementFine() override { return ++fineUp, true; }
    bool axDecrementFine() override { return ++fineDown, true; }
    bool axActivate() override { return ++activations, true; }
    int up = 0, down = 0, fineUp = 0, fineDown = 0, activations = 0;
};

// Builds an outline-gray pill sized to its title, whose click increments the caller's counter
// through the pointer.
std::shared_ptr<PillButton> counting(const std::string& title, int* count) {
    auto b = PillButton::create(title, PillButton::Style::outlineGray);
    b->sizeToFit();
    b->onClick = [count] { ++*count; };
    return b;
}

// The initializers fill ModifierFlags in the order shift, control, option, command, as the
// constant names pair them.
constexpr ModifierFlags kNone{};
constexpr ModifierFlags kShift{true, false, false, false};
constexpr ModifierFlags kControl{false, true, false, false};
constexpr ModifierFlags kOption{false, false, true, false};
constexpr ModifierFlags kCommand{false, false, false, true};

// The click fires on mouse down, before the up. The resulting focus is marked as coming from the
// mouse, so no ring shows until Space activates the button and turns the ring on.
TEST(AccessibleControl, ClickFocusesWithoutRingAndSpaceThenShowsItAndActivates) {
    WidgetHarness h;
    int clicks = 0;
    auto b = h.add(counting("Done", &clicks));
    h.down(*b, {5, 5});
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(b->hasKeyboardFocus());
    EXPECT_TRUE(b->focusCameFromMouse());
    EXPECT_FALSE(b->showsKeyboardFocus());
    h.up(*b, {5, 5});
    h.key(KeyCode::space);
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(b->showsKeyboardFocus());
}

TEST(AccessibleControl, InteractionKeysFollowTheirModifierRules) {
    // For a slider, activations counts step calls; passedOn means the key reached the content
    // view's key log.
    struct Case {
        std::uint16_t key;
        ModifierFlags flags;
        bool repeat;
        bool slider;
        int activations;  // or steps on a slider
        bool passedOn;
        const char* what;
    };
    // In short: plain Return and keypad Enter activate, and an auto-repeat is handled without
    // acting. Shift, Option, Command or Control combinations pass on. Arrows step only on a
    // slider, Option makes them fine steps, and Shift passes them on. Home and End pass on.
    const Case cases[] = {
        {KeyCode::returnKey, kNone, false, false, 1, false, "Return activates"},
        {KeyCode::returnKey, kNone, true, false, 0, false, "an auto-repeat is ignored but handled"},
        {KeyCode::keypadEnter, kNone, false, false, 1, false, "keypad Enter activates"},
        {KeyCode::space, kShift, false, false, 0, true, "Shift+Space"},
        {KeyCode::returnKey, kOption, false, false, 0, true, "Option+Return"},
        {KeyCode::returnKey, kCommand, false, false, 0, true, "Command+Return"},
        {KeyCode::tab, kOption, false, false, 0, true, "Option+Tab"},
        {KeyCode::tab, kControl, false, false, 0, true, "Control+Tab"},
        {KeyCode::left, kNone, false, false, 0, true, "arrow on a button"},
        {KeyCode::left, kNone, false, true, 1, false, "arrow on a slider"},
        {KeyCode::up, kOption, false, true, 1, false, "Option+arrow on a slider"},
        {KeyCode::right, kShift, false, true, 0, true, "Shift+arrow on a slider"},
        {KeyCode::home, kNone, false, true, 0, true, "Home: marked handled, then handed on"},
        {KeyCode::end, kNone, false, false, 0, true, "End on a button"},
    };
    for (const auto& c : cases) {
        WidgetHarness h;
        int clicks = 0;
        std::shared_ptr<AccessibleControl> control;
        std::shared_ptr<StepControl> slider;
        if (c.slider) {
            slider = std::make_shared<StepControl>();
            control = h.add(slider);
        } else {
            control = h.add(counting("Go", &clicks));
        }
        // The click gives the control focus, and the counter is reset so only the key event is
        // measured.
        h.down(*control, {3, 3});
        h.up(*control, {3, 3});
        clicks = 0;
        h.key(c.key, c.flags, c.repeat);
        const int acted = slider ? slider->up + slider->down + slider->fineUp + slider->fineDown : clicks;
        EXPECT_EQ(acted, c.activations) << c.what;
        EXPECT_EQ(!h.content->keys.empty(), c.passedOn) << c.what;
        // The ring appears exactly when handlesInteractionKey accepts the same key and flags as a
        // plain key-down, so only a key the control handles turns mouse focus into shown keyboard
        // focus.
        EXPECT_EQ(control->showsKeyboardFocus(), control->handlesInteractionKey(platform::ui::Event::key(
                                                     platform::ui::EventType::keyDown, c.key, "", c.flags)))
            << c.what;
    }
}

// Left and down both call axDecrement, right calls axIncrement, and Option with up or down calls
// the fine variants, giving counts of 2, 1, 1 and 1.
TEST(AccessibleControl, SliderArrowsCallTheirStepMembers) {
    WidgetHarness h;
    auto s = h.add(std::make_shared<StepControl>());
    h.window->makeFirstResponder(s.get());
    for (auto k : {KeyCode::left, KeyCode::down}) h.key(k);
    h.key(KeyCode::right);
    h.key(KeyCode::up, kOption);
    h.key(KeyCode::down, kOption);
    EXPECT_EQ(s->down, 2);
    EXPECT_EQ(s->up, 1);
    EXPECT_EQ(s->fineUp, 1);
    EXPECT_EQ(s->fineDown, 1);
}

// Tab moves forward in frame order with the ring shown, and two Shift+Tabs return from C to A.
// Moving focus never counts as a click.
TEST(AccessibleControl, TabAndShiftTabMoveFocusWithARing) {
    WidgetHarness h;
    int n = 0;
    auto a = h.add(counting("A", &n), {10, 10});
    auto b = h.add(counting("B", &n), {80, 10});
    auto c = h.add(counting("C", &n), {150, 10});
    h.window->makeFirstResponder(a.get());
    h.key(KeyCode::tab);
    EXPECT_TRUE(b->hasKeyboardFocus());
    EXPECT_TRUE(b->showsKeyboardFocus());
    h.key(KeyCode::tab);
    EXPECT_TRUE(c->hasKeyboardFocus());
    h.key(KeyCode::tab, kShift);
    h.key(KeyCode::tab, kShift);
    EXPECT_TRUE(a->hasKeyboardFocus());
    EXPECT_EQ(n, 0);
}

// Moving the pointer to a content point outside the button clears both hover and press. The button
// stays unhovered after it is removed from its superview.
TEST(AccessibleControl, HoverAndPressFollowTheMouseAndAnExitClearsBoth) {
    WidgetHarness h;
    int n = 0;
    auto b = h.add(counting("Hover me", &n));
    h.moveTo(*b, {4, 4});
    EXPECT_TRUE(b->isHovered());
    b->setPressed(true);
    h.moveTo(*h.content, {230, 110});
    EXPECT_FALSE(b->isHovered());
    EXPECT_FALSE(b->isPressed());
    b->removeFromSuperview();
    EXPECT_FALSE(b->isHovered());
}

// For both states, the click does not call onClick and reaches the content view, the accessibility
// press fails, and the control refuses first responder. Only a hidden control stops being an
// accessibility element.
TEST(AccessibleControl, DisabledOrHiddenControlsAreInert) {
    for (bool hidden : {false, true}) {
        WidgetHarness h;
        int n = 0;
        auto b = h.add(counting("Off", &n));
        h.window->makeFirstResponder(b.get());
        if (hidden)
            b->setHidden(true);
        else
            b->setEnabled(false);
        h.click(*b, {5, 5});
        EXPECT_EQ(n, 0);
        EXPECT_EQ(h.content->presses, 1) << "the click falls through to the view behind";
        EXPECT_FALSE(b->accessibilityPerformPress());
        EXPECT_FALSE(b->acceptsFirstResponder());
        EXPECT_FALSE(b->isAccessibilityEnabled());
        EXPECT_EQ(b->isAccessibilityElement(), !hidden);
        if (!hidden) {
            // Still first responder from before: the key is swallowed.
            h.key(KeyCode::returnKey);
            EXPECT_TRUE(h.content->keys.empty());
            EXPECT_EQ(n, 0);
        }
    }
}

// Odd reports "AXTable", which is outside the accepted roles, so accessibilityRole() returns an
// empty string; the slider role passes through. Odd's axValue() is empty.
TEST(AccessibleControl, RolesOutsideTheKnownSixAreNotReported) {
    class Odd final : public AccessibleControl {
    public:
        std::string axRole() const override { return "AXTable"; }
    };
    EXPECT_EQ(Odd().accessibilityRole(), "");
    EXPECT_EQ(StepControl().accessibilityRole(), "AXSlider");
    EXPECT_FALSE(Odd().axValue().has_value());
}

// The pixel is sampled at (20, 14) inside an 80 × 28 empty-title pill, at scales 1 and 2. Hover
// and press are set directly, so no mouse events take part. Press is checked with hover still on,
// so the press wash replaces the hover wash rather than stacking on it.
TEST(AccessibleControl, WashesAreThePartsAlphasOverTheBackground) {
    // Flat theme: press wash 0.55 of the active fill, hover wash 0.35 of the inactive one.
    ThemeScope theme("fentolight");
    const ThemePalette p = Theme::current();
    for (double scale : {1.0, 2.0}) {
        WidgetHarness h({120, 60}, scale);
        auto b = h.add(PillButton::create("", PillButton::Style::outlineGray));
        b->setFrameSize({80, 28});
        const platform::ui::Point inside{20, 14};
        const auto plain = WidgetHarness::pixelAt(h.render(), *b, inside);
        EXPECT_TRUE(near(plain, pixelOf(Color::white()))) << describe(plain);
        b->setHovered(true);
        const auto hovered = WidgetHarness::pixelAt(h.render(), *b, inside);
        EXPECT_TRUE(near(hovered, pixelOf(over(p.surface.withAlpha(0.35), Color::white())))) << describe(hovered);
        b->setPressed(true);
        const auto pressed = WidgetHarness::pixelAt(h.render(), *b, inside);
        EXPECT_TRUE(near(pressed, pixelOf(over(p.coral.withAlpha(0.55), Color::white())))) << describe(pressed);
    }
}

// For every theme, keyboard focus from makeFirstResponder changes some pixels only on the 80-wide
// button and none on the 4-wide one. After a click turns it into mouse focus and the pointer
// leaves, the rendering matches the unfocused one exactly, with a tolerance of 8.
TEST(AccessibleControl, FocusRingOnlyForKeyboardFocusAndOnlyAroundWideEnoughOutlines) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double width : {80.0, 4.0}) {
            WidgetHarness h;
            auto b = h.add(PillButton::create("", PillButton::Style::outlineGray));
            b->setFrameSize({width, 28});
            const auto unfocused = h.render();
            h.window->makeFirstResponder(b.get());
            const auto focused = h.render();
            EXPECT_EQ(pixelsDiffering(unfocused, focused, 8) > 0, width > 5) << id << " width " << width;
            h.click(*b, {1, 5});  // a click turns it into a mouse focus: no ring
            // Moving away clears the hover the click left behind, so any remaining difference
            // could only come from a ring.
            h.moveTo(*h.content, {230, 110});
            EXPECT_EQ(pixelsDiffering(unfocused, h.render(), 8), 0) << id << " width " << width;
        }
    }
}

}  // namespace
