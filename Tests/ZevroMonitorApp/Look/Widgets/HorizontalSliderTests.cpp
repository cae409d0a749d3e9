/*
 * Tests a volume slider with two value scales: a piecewise taper from silence up to 0 dB, and a
 * linear scale between minDB and maxDB. The checks cover converting between dB and position,
 * keyboard stepping and clamping, nudges and accessibility actions, pointer dragging in horizontal
 * and vertical layouts, and the disabled state. They also check accessibility text, scale label
 * text, and that non-finite values render exactly like silence in every theme. sameDB compares dB
 * values in a way that treats any negative infinity as silence.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Platform/UI/KeyCode.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Widgets/HorizontalSlider.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::ModifierFlags;
using platform::ui::Rect;
namespace KeyCode = platform::ui::KeyCode;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Equal levels, silence equal to silence.
::testing::AssertionResult sameDB(double actual, double expected) {
    if (std::isinf(expected) ? std::isinf(actual) && actual < 0 : std::abs(actual - expected) < 1e-9)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << expected;
}

TEST(HorizontalSlider, TaperFromDBAtItsAnchors) {
    const struct {
        double dB, position;
    } rows[] = {{-60, 0},   {-48.7, 0.52}, {0, 1},    {6, 1},     {-inf, 0},    {inf, 0},   {nan, 0},
                {-54.35, 0.26}, {-80, 0},  {-24.35, 0.76}, {-12, 0.52 + 36.7 / 48.7 * 0.48}};
    for (const auto& row : rows) EXPECT_NEAR(HorizontalSlider::positionFromDB(row.dB), row.position, 1e-9) << row.dB;
}

// Positions of 0.01 or less, negatives and NaN are silence, and anything above 1 is 0 dB.
TEST(HorizontalSlider, TaperFromPositionAtItsAnchors) {
    const struct {
        double position, dB;
    } rows[] = {{1, 0}, {1.5, 0}, {0.52, -48.7}, {0.76, -24.35}, {0.26, -54.35}, {0.01, -inf}, {0, -inf}, {-0.1, -inf},
                {nan, -inf}};
    for (const auto& row : rows) EXPECT_TRUE(sameDB(HorizontalSlider::dbFromTaperPosition(row.position), row.dB)) << row.position;
    // Just above 1 % the value jumps from silence to about −59.78 dB.
    EXPECT_NEAR(HorizontalSlider::dbFromTaperPosition(0.0101), -59.78, 0.01);
    // Every major scale mark must survive a round trip through position and back.
    for (double mark : HorizontalSlider::majorScaleDB)
        EXPECT_NEAR(HorizontalSlider::dbFromTaperPosition(HorizontalSlider::positionFromDB(mark)), mark, 1e-9);
}

// In linear mode dB = minDB + position × (maxDB − minDB), clamped to maxDB; −10 in −40…0 sits at
// 0.75, and non-finite values sit at 0.
TEST(HorizontalSlider, LinearModeSpreadsItsRangeEvenly) {
    HorizontalSlider s;
    s.isLinear = true;
    s.minDB = -40;
    s.maxDB = 0;
    EXPECT_DOUBLE_EQ(s.dbFromPosition(0.5), -20);
    EXPECT_DOUBLE_EQ(s.dbFromPosition(2), 0);
    s.setValueSilently(-10);
    EXPECT_DOUBLE_EQ(s.normalizedPosition(), 0.75);
    s.setValueSilently(-inf);
    EXPECT_DOUBLE_EQ(s.normalizedPosition(), 0);
    s.setValueSilently(nan);
    EXPECT_DOUBLE_EQ(s.normalizedPosition(), 0);
    // With minDB equal to maxDB every position maps to minDB and the position is 0 rather than a
    // division by zero.
    s.maxDB = -40;  // an empty range
    EXPECT_DOUBLE_EQ(s.dbFromPosition(0.7), -40);
    s.setValueSilently(-40);
    EXPECT_DOUBLE_EQ(s.normalizedPosition(), 0);
}

// One key-press case: the scale mode, the starting value, the key and modifiers, the value
// expected afterwards, and whether onValueChanged should fire exactly once.
struct KeyRow {
    bool linear;
    double from;
    std::uint16_t key;
    ModifierFlags flags;
    double expected;
    bool fires;
};

// From the rows: arrows step 0.5 dB and option arrows 0.1, rounded to a tenth (−12.34 + 0.5 gives
// −11.8). Up from silence lands on −60 in taper mode, or on minDB + 0.5 in linear mode, and
// stepping below −60 becomes silence. Home goes to silence, or to minDB when linear, and End goes
// to 0. A press that changes nothing reports nothing.
TEST(HorizontalSlider, KeyboardStepsAndClamps) {
    ModifierFlags option;
    option.option = true;
    const KeyRow rows[] = {
        {false, -inf, KeyCode::up, {}, -60, true},       {false, -inf, KeyCode::down, {}, -inf, false},
        {false, -59.8, KeyCode::down, {}, -inf, true},   {false, -12.34, KeyCode::up, {}, -11.8, true},
        {false, -0.2, KeyCode::up, {}, 0, true},         {false, -10, KeyCode::up, option, -9.9, true},
        {false, -10, KeyCode::right, {}, -9.5, true},    {false, -10, KeyCode::left, option, -10.1, true},
        {false, 0, KeyCode::up, {}, 0, false},           {true, -inf, KeyCode::up, {}, -39.5, true},
        {true, -0.3, KeyCode::up, {}, 0, true},          {true, -40, KeyCode::down, {}, -40, false},
        {false, -inf, KeyCode::home, {}, -inf, false},   {false, -20, KeyCode::end, {}, 0, true},
        {false, -20, KeyCode::home, {}, -inf, true},     {false, 0, KeyCode::end, {}, 0, false},
        {true, -20, KeyCode::home, {}, -40, true},       {true, -20, KeyCode::end, {}, 0, true},
    };
    for (const auto& row : rows) {
        WidgetHarness h({240, 60});
        auto s = h.add(HorizontalSlider::create());
        s->setFrameSize({200, 24});
        s->isLinear = row.linear;
        s->minDB = -40;
        s->setValueSilently(row.from);
        std::vector<double> reported;
        s->onValueChanged = [&](double v) { reported.push_back(v); };
        // Keys go to the first responder, so the slider must hold that role to receive them.
        h.window->makeFirstResponder(s.get());
        h.key(row.key, row.flags);
        const std::string what = std::string(row.linear ? "linear " : "taper ") + std::to_string(row.from) + " key " +
                                 std::to_string(row.key);
        EXPECT_TRUE(sameDB(s->value(), row.expected)) << what;
        EXPECT_EQ(reported.size(), row.fires ? 1u : 0u) << what;
        if (row.fires && !reported.empty()) {
            EXPECT_TRUE(sameDB(reported[0], row.expected)) << what;
        }
        EXPECT_TRUE(s->showsKeyboardFocus()) << what;
        // content->keys records keys that reach the content view; an empty list means the slider
        // handled the press.
        EXPECT_TRUE(h.content->keys.empty()) << what << ": the slider keeps its keys";
    }
}

// Shift and command presses leave the value alone and pass on to the content view, so both reach
// it.
TEST(HorizontalSlider, ShiftedArrowsAndCommandKeysGoOnAndNudgeReportsChange) {
    WidgetHarness h({240, 60});
    auto s = h.add(HorizontalSlider::create());
    s->setFrameSize({200, 24});
    s->setValueSilently(-20);
    h.window->makeFirstResponder(s.get());
    ModifierFlags shift, command;
    shift.shift = true;
    command.command = true;
    h.key(KeyCode::up, shift);
    h.key(KeyCode::end, command);
    EXPECT_DOUBLE_EQ(s->value(), -20);
    EXPECT_EQ(h.content->keys.size(), 2u);
    // nudge takes whole dB steps and returns true when it acts, while the accessibility decrement
    // takes the keyboard's 0.5 step; a hidden or disabled slider refuses to nudge.
    EXPECT_TRUE(s->nudge(1));
    EXPECT_DOUBLE_EQ(s->value(), -19);
    EXPECT_TRUE(s->accessibilityPerformDecrement());
    EXPECT_DOUBLE_EQ(s->value(), -19.5);
    s->setHidden(true);
    EXPECT_FALSE(s->nudge(1));
    s->setHidden(false);
    s->setEnabled(false);
    EXPECT_FALSE(s->nudge(1));
    EXPECT_DOUBLE_EQ(s->value(), -19.5);
}

// With a 16-point thumb the travel starts 8 points in, so 216 wide leaves 200 points; a press at
// 0.76 of it gives −24.35, shown as −24.4.
TEST(HorizontalSlider, DraggingAHorizontalSliderFollowsThePointerToSilence) {
    WidgetHarness h({260, 60});
    auto s = h.add(HorizontalSlider::create());
    s->setFrameSize({216, 24});  // 200 points of travel
    std::vector<double> reported;
    s->onValueChanged = [&](double v) { reported.push_back(v); };
    h.down(*s, {8 + 200 * 0.76, 12});
    EXPECT_TRUE(s->isDragging());
    EXPECT_TRUE(s->focusCameFromMouse());
    EXPECT_EQ(h.window->firstResponder(), s.get());
    EXPECT_NEAR(s->value(), -24.4, 1e-9) << "rounded to a tenth";
    h.drag(*s, {8 + 200 * 0.52, 12});
    EXPECT_NEAR(s->value(), -48.7, 1e-9);
    // Dragging past either end clamps, to silence on the left and to 0 dB on the right.
    h.drag(*s, {-30, 12});
    EXPECT_TRUE(sameDB(s->value(), -inf));
    h.drag(*s, {400, 12});
    EXPECT_DOUBLE_EQ(s->value(), 0);
    h.up(*s, {400, 12});
    EXPECT_FALSE(s->isDragging());
    // The press and three drags report four values, and the release adds none.
    ASSERT_EQ(reported.size(), 4u);
    EXPECT_TRUE(sameDB(reported[2], -inf)) << "silence is reported as silence";
    // A press on the current value still reports it.
    h.down(*s, {216 - 8, 12});
    h.up(*s, {216 - 8, 12});
    EXPECT_EQ(reported.size(), 5u);
    EXPECT_DOUBLE_EQ(reported.back(), 0);
    EXPECT_NEAR(s->valueForTest(8 + 200 * 0.76), -24.4, 1e-9);
    s->setValueSilently(-48.7);
    // At −48.7 the thumb centre is 8 + 104 = 112, so the 16-point thumb starts 8 to its left and
    // sits 4 points down in the 24-point frame.
    EXPECT_EQ(s->thumbRectForTest(), Rect(8 + 200 * 0.52 - 8, 4, 16, 16));
    EXPECT_DOUBLE_EQ(HorizontalSlider::thumbCenterX(-48.7, 216, 16), 8 + 200 * 0.52);
}

// A vertical fader puts 0 dB at the top: y = 8 + 96 is 0.48 of the travel down, which is position
// 0.52 from the bottom, or −48.7 dB.
TEST(HorizontalSlider, DraggingAVerticalFaderMeasuresFromTheTop) {
    WidgetHarness h({120, 260});
    auto s = h.add(HorizontalSlider::create());
    s->setVertical(true);
    s->setFrameSize({100, 216});
    h.down(*s, {50, 8});
    EXPECT_DOUBLE_EQ(s->value(), 0) << "the top of the travel is 0 dB";
    h.drag(*s, {50, 8 + 200 * 0.48});
    EXPECT_NEAR(s->value(), -48.7, 1e-9);
    h.drag(*s, {50, 250});
    EXPECT_TRUE(sameDB(s->value(), -inf));
    h.up(*s, {50, 250});
}

// A disabled slider fades to 0.4 alpha, refuses focus and ignores a press entirely; enabling it
// again restores full alpha.
TEST(HorizontalSlider, ADisabledSliderIgnoresThePointerEntirely) {
    WidgetHarness h({260, 60});
    auto s = h.add(HorizontalSlider::create());
    s->setFrameSize({216, 24});
    int calls = 0;
    s->onValueChanged = [&](double) { ++calls; };
    s->setEnabled(false);
    EXPECT_DOUBLE_EQ(s->alphaValue(), 0.4);
    EXPECT_FALSE(s->acceptsFirstResponder());
    h.down(*s, {100, 12});
    EXPECT_EQ(calls, 0);
    EXPECT_NE(h.window->firstResponder(), s.get());
    EXPECT_FALSE(s->isDragging());
    s->setEnabled(true);
    EXPECT_DOUBLE_EQ(s->alphaValue(), 1.0);
    // Scroll events stop at the slider.
    h.scroll(*s, 3, false);
    EXPECT_EQ(calls, 0);
}

// A fresh slider reads −48.7 dB. The accessibility text shows one decimal, with silence written as
// its own symbol, and the label depends on the mode unless a tool tip replaces it.
TEST(HorizontalSlider, AccessibilityAndScaleLabels) {
    HorizontalSlider s;
    EXPECT_EQ(s.accessibilityRole(), "AXSlider");
    EXPECT_EQ(s.accessibilityLabel(), "Main volume");
    EXPECT_EQ(s.axValue(), "-48.7 dB");
    s.setValueSilently(-inf);
    EXPECT_EQ(s.axValue(), "-\xE2\x88\x9E dB");
    s.setValueSilently(-6);
    EXPECT_EQ(s.axValue(), "-6.0 dB");
    s.isLinear = true;
    EXPECT_EQ(s.accessibilityLabel(), "Cue level");
    s.setToolTip("Talkback send");
    EXPECT_EQ(s.accessibilityLabel(), "Talkback send");
    const std::string minus = "\xE2\x88\x92";
    // Scale labels are rounded to whole dB and padded to two digits, with negative values taking a
    // separate minus prefix, so −12.4 shows as 12 after that prefix.
    EXPECT_EQ(HorizontalSlider::scaleLabel(0), "00");
    EXPECT_EQ(HorizontalSlider::scaleLabel(-6), minus + "06");
    EXPECT_EQ(HorizontalSlider::scaleLabel(-12.4), minus + "12");
    EXPECT_EQ(HorizontalSlider::scaleLabel(-50), minus + "50");
    int calls = 0;
    s.onValueChanged = [&](double) { ++calls; };
    s.setValue(-6);
    s.setValue(-6);
    EXPECT_EQ(calls, 2) << "every assignment reports, even an unchanged one";
}

// In each theme and orientation, NaN and +∞ must draw exactly like −∞; −12 must move the level and
// thumb by over 40 pixels, and dimming must change over 10 more.
TEST(HorizontalSlider, NotANumberAndInfinityDrawAsSilence) {
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (bool vertical : {false, true}) {
            WidgetHarness h({140, 240});
            auto s = h.add(HorizontalSlider::create(), {10, 10});
            s->setVertical(vertical);
            s->setFrameSize(vertical ? platform::ui::Size{100, 216} : platform::ui::Size{120, 24});
            s->setValueSilently(-inf);
            const auto silent = h.render();
            for (double odd : {nan, inf}) {
                s->setValueSilently(odd);
                EXPECT_EQ(largestDifference(silent, h.render()), 0) << id << " " << odd;
            }
            s->setValueSilently(-12);
            const auto loud = h.render();
            EXPECT_GT(pixelsDiffering(silent, loud, 16), 40) << id << ": the level and the thumb move";
            s->setDimmed(true);
            EXPECT_GT(pixelsDiffering(loud, h.render(), 16), 10) << id << ": dimmed in the warning colour";
        }
    }
}

// At 0 dB the vertical cap is centred at y = 8, so y = 1.5 and y = 14.5 sample its top and bottom:
// the top must be strongly blue and greener than the bottom.
TEST(HorizontalSlider, FlatVerticalCapUsesItsGradientAndFocusRing) {
    ThemeScope theme("fentolight");
    WidgetHarness h({140, 240});
    auto s = h.add(HorizontalSlider::create(), {10, 10});
    s->setVertical(true);
    s->setFrameSize({100, 216});
    s->setValueSilently(0);  // cap centre at y = 8
    const auto plain = h.render();
    // The upper part of the cap shows the light end of the gradient.
    const auto top = WidgetHarness::pixelAt(plain, *s, {50 - 18, 1.5});
    const auto bottom = WidgetHarness::pixelAt(plain, *s, {50 - 18, 14.5});
    EXPECT_GT(top.b, top.r + 60) << describe(top);
    EXPECT_GT(top.g, bottom.g + 40) << describe(top) << " over " << describe(bottom);
    h.window->makeFirstResponder(s.get());
    // A down arrow moves the value by 0.5 dB and leaves the slider focused from the keyboard, so
    // the focus ring draws.
    h.key(KeyCode::down);
    EXPECT_DOUBLE_EQ(s->value(), -0.5);
    s->setValueSilently(-48.7);  // cap centre at y = 8 + 200 × 0.48
    // At −48.7 the cap centre is at y = 104; the sample is 2.5 points above the cap's top edge at
    // 104 − 8, where the cyan ring is expected.
    const auto ring = WidgetHarness::pixelAt(h.render(), *s, {50, 104 - 8 - 2.5});
    EXPECT_TRUE(near(ring, pixelOf(Theme::current().cyan), 40)) << describe(ring);
}

}  // namespace
