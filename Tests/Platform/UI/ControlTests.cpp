/*
 * Tests Control, Button, Stepper and Slider by sending synthetic mouse and key events through a
 * real Window, and checks that the default looks paint their palette colours. Harness places one
 * control in a content view and counts the actions it sends. at() converts a point in the flipped
 * content into window coordinates, which grow upward. Timed tests install a ScopedVirtualClock and
 * drain MainQueue by hand. render() draws a control offscreen and copies the pixels out so they
 * can be sampled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;
using zevro::platform::MainQueue;
using zevro::platform::ScopedVirtualClock;

namespace {

/// A window of `size` whose flipped content holds `control` at `frame`.
struct Harness {
    // The action closure captures this, so its counts land in this Harness object.
    explicit Harness(std::shared_ptr<Control> c, const Rect& frame, Size size = {200, 100})
        : window(Rect(0, 0, size.width, size.height)), control(std::move(c)) {
        auto content = std::make_shared<Control>(Rect(0, 0, size.width, size.height));
        window.setContentView(content);
        control->setFrame(frame);
        content->addSubview(control);
        // Each action the control sends bumps actions, which the tests compare with expected
        // counts.
        control->action = [this](Control&) { ++actions; };
    }
    /// Window point of a point in the flipped content.
    Point at(double x, double y) const { return {x, window.contentRect().size.height - y}; }
    // A full click presses and releases at the same window point.
    void click(Point p) {
        window.sendEvent(Event::mouse(EventType::leftMouseDown, p));
        window.sendEvent(Event::mouse(EventType::leftMouseUp, p));
    }
    // Key events go to the first responder, so the control is made first responder before the key
    // is sent.
    void press(std::uint16_t key) {
        window.makeFirstResponder(control.get());
        window.sendEvent(Event::key(EventType::keyDown, key, ""));
    }
    Window window;
    std::shared_ptr<Control> control;
    int actions = 0;
};

TEST(Control, StringAndNumberValuesFollowEachOther) {
    struct Case {
        std::string text;
        double number;
        int integer;
    };
    // Text is parsed as a double, and intValue rounds 2.5 up to 3. Text that does not parse, the
    // empty string and the out-of-range 1e400 all read as 0.
    const Case cases[] = {{"2.5", 2.5, 3}, {"-12", -12, -12}, {"abc", 0, 0}, {"", 0, 0}, {"1e400", 0, 0}};
    for (const auto& c : cases) {
        Control control;
        control.setStringValue(c.text);
        EXPECT_EQ(control.stringValue(), c.text);
        EXPECT_DOUBLE_EQ(control.doubleValue(), c.number) << c.text;
        EXPECT_EQ(control.intValue(), c.integer) << c.text;
    }
    Control control;
    control.setDoubleValue(0.1);
    // 0.1 prints as "0.1" with no trailing digits, and negative zero prints as "0".
    EXPECT_EQ(control.stringValue(), "0.1");
    control.setDoubleValue(-0.0);
    EXPECT_EQ(control.stringValue(), "0");
}

TEST(Control, DisabledControlSendsNoAction) {
    Control control;
    int fired = 0;
    control.action = [&](Control&) { ++fired; };
    control.sendAction();
    // After disabling, sendAction does nothing, so only the first call is counted.
    control.setEnabled(false);
    control.sendAction();
    EXPECT_EQ(fired, 1);
}

TEST(Button, ClickChangesStateByType) {
    using T = Button::Type;
    using S = Button::State;
    struct Case {
        T type;
        bool mixed;
        S before;
        S after;
    };
    // Push-in buttons keep their state, and toggles and plain switch boxes flip between on and
    // off. A switch box that allows mixed goes on → mixed → off. Clicking a radio that is already
    // on leaves it on. Every click still sends exactly one action.
    const Case cases[] = {
        {T::momentaryPushIn, false, S::off, S::off}, {T::toggle, false, S::off, S::on},
        {T::toggle, false, S::on, S::off},           {T::switchBox, true, S::on, S::mixed},
        {T::switchBox, true, S::mixed, S::off},      {T::switchBox, false, S::on, S::off},
        {T::radio, false, S::on, S::on},
    };
    for (const auto& c : cases) {
        auto button = std::make_shared<Button>(Rect(), "B", c.type);
        button->allowsMixedState = c.mixed;
        button->setState(c.before);
        Harness h(button, Rect(10, 10, 80, 24));
        // Content point (50, 20) lies inside the frame (10, 10, 80, 24).
        h.click(h.at(50, 20));
        EXPECT_EQ(button->state(), c.after) << static_cast<int>(c.type) << " " << static_cast<int>(c.before);
        EXPECT_EQ(h.actions, 1);
    }
}

TEST(Button, ReleaseOutsideCancelsAndDisabledIgnoresClicks) {
    auto button = std::make_shared<Button>(Rect(), "Go", Button::Type::toggle);
    Harness h(button, Rect(10, 10, 80, 24));
    h.window.sendEvent(Event::mouse(EventType::leftMouseDown, h.at(20, 20)));
    EXPECT_TRUE(button->isHighlighted());
    // Dragging outside the frame removes the highlight. Releasing there sends no action and leaves
    // the state off.
    h.window.sendEvent(Event::mouse(EventType::leftMouseDragged, h.at(150, 20)));
    EXPECT_FALSE(button->isHighlighted());
    h.window.sendEvent(Event::mouse(EventType::leftMouseUp, h.at(150, 20)));
    EXPECT_EQ(h.actions, 0);
    EXPECT_EQ(button->state(), Button::State::off);

    button->setEnabled(false);
    h.click(h.at(20, 20));
    EXPECT_EQ(h.actions, 0);
    // A disabled button refuses accessibility presses as well as clicks.
    EXPECT_FALSE(button->accessibilityPerformPress());
}

TEST(Button, MixedStateNeedsPermissionAndMapsToMinusOne) {
    Button box(Rect(), "Mix", Button::Type::switchBox);
    // Without allowsMixedState, asking for mixed gives on.
    box.setState(Button::State::mixed);
    EXPECT_EQ(box.state(), Button::State::on);
    box.allowsMixedState = true;
    // Once mixed is allowed, the numeric value -1 means mixed and intValue reports -1. The string
    // "0" means off.
    box.setDoubleValue(-1);
    EXPECT_EQ(box.state(), Button::State::mixed);
    EXPECT_EQ(box.intValue(), -1);
    box.setStringValue("0");
    EXPECT_EQ(box.state(), Button::State::off);
}

TEST(Button, RadioTurnsItsSiblingsOffAndSpacePresses) {
    auto a = Button::radio("Direct");
    auto b = Button::radio("Split");
    Harness h(a, Rect(10, 10, 80, 18));
    b->setFrame(Rect(10, 40, 80, 18));
    h.window.contentView()->addSubview(b);
    a->setState(Button::State::on);
    // (15, 49) falls in b's frame (y 40…58). b turns on, and a, its sibling radio in the same
    // superview, turns off.
    h.click(h.at(15, 49));
    EXPECT_EQ(b->state(), Button::State::on);
    EXPECT_EQ(a->state(), Button::State::off);
    // Space presses a, since press() makes it first responder, and that turns b off again.
    h.press(KeyCode::space);
    EXPECT_EQ(a->state(), Button::State::on);
    EXPECT_EQ(b->state(), Button::State::off);
    EXPECT_EQ(h.actions, 1);  // only `a` carries the harness action
}

TEST(Button, SizeToFitGrowsWithTheTitle) {
    Button shortOne(Rect(), "OK");
    Button longOne(Rect(), "Proceed (Muted)");
    shortOne.sizeToFit();
    longOne.sizeToFit();
    // The long title must widen the button by more than 40 points, and even the short one is at
    // least 24 points high.
    EXPECT_GT(longOne.frame().size.width, shortOne.frame().size.width + 40);
    EXPECT_GE(shortOne.frame().size.height, 24);
    auto box = Button::checkbox("Bind");
    // checkbox() returns a button already sized wider than the check mark alone.
    EXPECT_GT(box->frame().size.width, StandardControlLook::markSize);
}

TEST(Stepper, StepsClampOrWrapAtTheEnds) {
    struct Case {
        double min, max, increment;
        bool wraps;
        double start;
        int direction;
        double expected;
    };
    // Each row is min, max, increment, wraps, start, direction, expected. Without wrapping the
    // value stops at the ends: 12 stays 12, -24 stays -24, and 9 + 3 clamps to 10. With wrapping,
    // stepping up past 10 gives 0 and stepping down from 0 gives 10.
    const Case cases[] = {
        {-24, 12, 0.5, false, 0, 1, 0.5},  {-24, 12, 0.5, false, 12, 1, 12}, {-24, 12, 0.5, false, -24, -1, -24},
        {0, 10, 1, true, 10, 1, 0},        {0, 10, 1, true, 0, -1, 10},      {0, 10, 3, false, 9, 1, 10},
    };
    for (const auto& c : cases) {
        Stepper stepper;
        stepper.minValue = c.min;
        stepper.maxValue = c.max;
        stepper.increment = c.increment;
        stepper.valueWraps = c.wraps;
        stepper.setDoubleValue(c.start);
        int fired = 0;
        stepper.action = [&](Control&) { ++fired; };
        stepper.step(c.direction);
        EXPECT_DOUBLE_EQ(stepper.doubleValue(), c.expected) << c.start << " " << c.direction;
        // An action fires only when the value changes, so a step held at a clamped end sends none.
        EXPECT_EQ(fired, c.expected != c.start ? 1 : 0);
    }
}

TEST(Stepper, HalvesOfTheControlAndArrowKeysStep) {
    auto stepper = std::make_shared<Stepper>();
    // With autorepeat off, each click makes one step.
    stepper->autorepeat = false;
    stepper->setDoubleValue(5);
    Harness h(stepper, Rect(10, 10, 15, 22));
    // The frame spans content y 10…32. y 13 is in the upper half and steps up, and y 29 is in the
    // lower half and steps down. Three clicks plus the Up key make four actions.
    h.click(h.at(17, 13));
    EXPECT_EQ(stepper->doubleValue(), 6);
    h.click(h.at(17, 29));
    h.click(h.at(17, 29));
    EXPECT_EQ(stepper->doubleValue(), 4);
    h.press(KeyCode::up);
    EXPECT_EQ(stepper->doubleValue(), 5);
    EXPECT_EQ(h.actions, 4);
}

TEST(Stepper, HoldingAnArrowRepeatsUntilReleaseOrLeaving) {
    // The virtual clock moves time in exact amounts. The queue is emptied here so that work left
    // over from other tests cannot fire, and it is emptied again at the end.
    ScopedVirtualClock clock;
    MainQueue::shared().removeAll();
    auto stepper = std::make_shared<Stepper>();
    Harness h(stepper, Rect(10, 10, 15, 22));
    h.window.sendEvent(Event::mouse(EventType::leftMouseDown, h.at(17, 13)));
    // Pressing steps once at once, to 1.
    EXPECT_EQ(stepper->doubleValue(), 1);
    auto advance = [&](double seconds) {
        clock.clock().advance(seconds);
        MainQueue::shared().drain();
    };
    // The first repeat comes after repeatDelay, and each repeatInterval after that adds one more:
    // 2, then 3, 4 and 5.
    advance(Stepper::repeatDelay);
    EXPECT_EQ(stepper->doubleValue(), 2);
    for (int i = 0; i < 3; ++i) advance(Stepper::repeatInterval);
    EXPECT_EQ(stepper->doubleValue(), 5);
    // While the pointer is outside the control, time passes without stepping. Dragging back inside
    // resumes the repeats.
    h.window.sendEvent(Event::mouse(EventType::leftMouseDragged, h.at(120, 13)));
    advance(Stepper::repeatInterval * 2);
    EXPECT_EQ(stepper->doubleValue(), 5);
    h.window.sendEvent(Event::mouse(EventType::leftMouseDragged, h.at(17, 13)));
    advance(Stepper::repeatInterval);
    EXPECT_EQ(stepper->doubleValue(), 6);
    // Releasing stops the repeat for good: a further second adds nothing.
    h.window.sendEvent(Event::mouse(EventType::leftMouseUp, h.at(17, 13)));
    advance(1);
    EXPECT_EQ(stepper->doubleValue(), 6);
    MainQueue::shared().removeAll();
}

TEST(Slider, ClickAndDragSetTheValueFromTheTrack) {
    auto slider = std::make_shared<Slider>();
    slider->minValue = 0;
    slider->maxValue = 100;
    Harness h(slider, Rect(0, 0, 116, 21));
    // Track runs from 8 to 108 (knob 16).
    h.window.sendEvent(Event::mouse(EventType::leftMouseDown, h.at(58, 10)));
    // x 58 is halfway along the 8…108 track: (58 − 8) / 100 × 100 = 50.
    EXPECT_NEAR(slider->doubleValue(), 50, 1e-9);
    // Grabbed at the knob centre: drags move it by the drag distance.
    h.window.sendEvent(Event::mouse(EventType::leftMouseDragged, h.at(83, 10)));
    // The drag from 58 to 83 is 25 of the 100-point track, so 50 becomes 75.
    EXPECT_NEAR(slider->doubleValue(), 75, 1e-9);
    h.window.sendEvent(Event::mouse(EventType::leftMouseDragged, h.at(500, 10)));
    // Dragging far past the end clamps the value to maxValue.
    EXPECT_EQ(slider->doubleValue(), 100);
    h.window.sendEvent(Event::mouse(EventType::leftMouseUp, h.at(500, 10)));
    EXPECT_EQ(h.actions, 4);  // three changes while dragging, one on release
}

TEST(Slider, DiscreteSliderActsOnReleaseAndSnapsToTicks) {
    auto slider = std::make_shared<Slider>(Rect(0, 0, 21, 116));
    slider->isContinuous = false;
    // Five ticks, with a maximum of 1 as setDoubleValue(7) shows, sit 0.25 apart, and the value
    // may take only tick values.
    slider->numberOfTickMarks = 5;
    slider->allowsTickMarkValuesOnly = true;
    Harness h(slider, Rect(0, 0, 21, 116));
    ASSERT_TRUE(slider->isVertical());
    // Flipped content: the minimum is at the bottom (y 108), the maximum at the top (y 8).
    h.window.sendEvent(Event::mouse(EventType::leftMouseDown, h.at(10, 40)));
    h.window.sendEvent(Event::mouse(EventType::leftMouseDragged, h.at(10, 30)));
    EXPECT_EQ(h.actions, 0);
    // A non-continuous slider sends no action while dragging, and the value sits on the tick at
    // 0.75.
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.75);
    h.window.sendEvent(Event::mouse(EventType::leftMouseUp, h.at(10, 30)));
    EXPECT_EQ(h.actions, 1);
    // Down moves one tick, from 0.75 to 0.5.
    h.press(KeyCode::down);
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.5);
    slider->setDoubleValue(7);
    // Out-of-range values clamp to the maximum, 1.
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 1);
}

/// Renders one control alone on a window at `scale`.
Bitmap render(const std::shared_ptr<Control>& control, const Rect& frame, double scale) {
    // The window extends 4 points past the frame's far corner, leaving a margin in the magenta
    // background.
    Window window(Rect(0, 0, frame.maxX() + 4, frame.maxY() + 4));
    window.setBackingScaleFactor(scale);
    window.backgroundColor = Color::srgb(1, 0, 1);
    auto content = std::make_shared<Control>(window.contentRect());
    content->setFrame(Rect(0, 0, frame.maxX() + 4, frame.maxY() + 4));
    window.setContentView(content);
    control->setFrame(frame);
    content->addSubview(control);
    window.display();
    // The pixels are copied because the window and its backing are destroyed when render returns.
    Bitmap copy(window.backing().pixelWidth(), window.backing().pixelHeight(), scale);
    for (int y = 0; y < copy.pixelHeight(); ++y)
        for (int x = 0; x < copy.pixelWidth(); ++x) copy.setPixel(x, y, *window.backing().pixelAt(x, y));
    return copy;
}

/// The pixel under point (x, y) of the flipped content.
Color colourAt(const Bitmap& b, double x, double y) {
    // Points become pixels through the integer scale, and rows count from the top.
    const int k = static_cast<int>(b.scale());
    return *b.colorAt(static_cast<int>(x * k), static_cast<int>(y * k));
}

void expectColour(const Color& actual, const Color& expected, const std::string& what) {
    EXPECT_NEAR(actual.red(), expected.red(), 0.02) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 0.02) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 0.02) << what;
}

// Each look is rendered at scales 1 and 2. Sample points lie well inside each part, and
// expectColour allows 0.02 per channel, so edge smoothing does not matter.
TEST(ControlLooks, DefaultLooksPaintTheirPaletteAtEveryScale) {
    for (bool dark : {false, true})
        for (double scale : {1.0, 2.0}) {
            const auto look = dark ? ControlLook::dark() : ControlLook::light();
            const ControlPalette p = dark ? ControlPalette::dark() : ControlPalette::light();
            const std::string what = std::string(dark ? "dark" : "light") + " x" + std::to_string(int(scale));

            auto push = std::make_shared<Button>(Rect(), "", Button::Type::momentaryPushIn);
            push->setLook(look);
            auto bitmap = render(push, Rect(2, 2, 40, 24), scale);
            expectColour(colourAt(bitmap, 22, 14), p.bezel, what + " bezel");
            expectColour(colourAt(bitmap, 1, 1), Color::srgb(1, 0, 1), what + " outside");

            auto toggle = std::make_shared<Button>(Rect(), "", Button::Type::toggle);
            toggle->setLook(look);
            toggle->setState(Button::State::on);
            expectColour(colourAt(render(toggle, Rect(2, 2, 40, 24), scale), 22, 14), p.accent, what + " toggle");

            auto box = Button::checkbox("");
            box->setLook(look);
            auto off = render(box, Rect(2, 2, 40, 18), scale);
            box->setState(Button::State::on);
            auto on = render(box, Rect(2, 2, 40, 18), scale);
            // The box is 14 points at x 3…17, vertically centred; its corner stays the accent.
            expectColour(colourAt(off, 5, 7), p.fieldBackground, what + " box off");
            expectColour(colourAt(on, 5, 7), p.accent, what + " box on");

            auto slider = std::make_shared<Slider>();
            slider->setLook(look);
            slider->setDoubleValue(0.5);
            auto s = render(slider, Rect(2, 2, 116, 21), scale);
            // The track runs from content x 10 to 110, so value 0.5 puts the knob centre at x 60.
            // x 20 lies on the filled part of the track and x 100 on the empty part.
            expectColour(colourAt(s, 60, 12.5), p.knob, what + " knob");
            expectColour(colourAt(s, 20, 12.5), p.accent, what + " filled track");
            expectColour(colourAt(s, 100, 12.5), p.track, what + " empty track");
        }
}

TEST(ControlLooks, SwappedLookDrawsTheControlsOwnStateAndNullRestoresTheStandard) {
    struct Recording : StandardControlLook {
        Recording() : StandardControlLook(ControlPalette::dark()) {}
        void drawButton(const Button& b, const Rect& r) override {
            states.push_back(b.state());
            StandardControlLook::drawButton(b, r);
        }
        std::vector<Button::State> states;
    };
    auto look = std::make_shared<Recording>();
    auto button = std::make_shared<Button>(Rect(), "T", Button::Type::toggle);
    button->setState(Button::State::on);
    button->setLook(look);
    // Setting the same look a second time changes nothing: the one render still records exactly
    // one call.
    button->setLook(look);
    render(button, Rect(2, 2, 40, 24), 1);
    ASSERT_EQ(look->states.size(), 1u);
    // The look is passed the button itself, so it sees the button's own on state.
    EXPECT_EQ(look->states[0], Button::State::on);
    button->setLook(nullptr);
    // nullptr puts back the shared standard look rather than leaving the button with none.
    EXPECT_EQ(button->look(), ControlLook::standard());
}

}  // namespace
