/*
 * Tests the value field, a numeric readout with a unit. The user changes it by vertical drags, the
 * scroll wheel or trackpad, or typing after a double click. User changes are clamped to the
 * bounds, snapped to the step and reported through onChange, while setValue from code clamps
 * without reporting. The Field fixture builds a harness with one field and records each reported
 * value. The remaining tests check number formatting, text placement, and the flat and machined
 * drawing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ZevroMonitorApp/Look/LookRendering.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/Widgets/ValueField.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Color;
using platform::ui::ModifierFlags;

namespace {

// Option held: the tests below show it moves drags and scrolls by a tenth as much.
constexpr ModifierFlags kOption{false, false, true, false};

struct Field {
    WidgetHarness h;
    std::shared_ptr<ValueField> field;
    std::vector<double> changes;
    // The arguments are passed to ValueField::create in the same order.
    Field(double value, double min, double max, double step, int decimals, const char* unit = "dB")
        : field(h.add(ValueField::create(value, min, max, step, decimals, unit))) {
        field->onChange = [this](double v) { changes.push_back(v); };
    }
    // Presses at y 14, drags to 14 - points and releases there: positive points move up and raise
    // the value, and negative points move down.
    void dragUp(double points, ModifierFlags flags = {}) {
        h.down(*field, {30, 14});
        h.drag(*field, {30, 14 - points}, flags);
        h.up(*field, {30, 14 - points});
    }
};

TEST(ValueField, DraggingUpStepsPerPointWithinBounds) {
    Field f(0, -24, 12, 0.1, 1);
    // 30 points at 0.1 per point gives 3.0, shown as "3" once trailing zeros are dropped.
    f.dragUp(30);
    EXPECT_EQ(f.field->stringValue(), "3");
    EXPECT_NEAR(f.changes.back(), 3, 1e-9);
    f.field->setValue(0);
    // With Option held, 30 points move the value only 0.3.
    f.dragUp(30, kOption);
    EXPECT_EQ(f.field->stringValue(), "0.3");
    // Without Option again, 20 points down from 0.3 gives 0.3 - 2.0 = -1.7.
    f.dragUp(-20);
    EXPECT_EQ(f.field->stringValue(), "-1.7");
    f.dragUp(5000);
    EXPECT_EQ(f.field->value(), 12) << "far beyond the top stops at the maximum";
}

TEST(ValueField, VariableStepsAccumulatePointByPointThenSnap) {
    Field f(95, 20, 20000, 1, 0, "Hz");
    f.field->stepForValue = [](double v) { return v < 100 ? 1.0 : 10.0; };
    f.dragUp(8);
    // 95→100 in five steps of 1, then three of 10: 130, already on the grid of 10.
    EXPECT_DOUBLE_EQ(f.field->value(), 130);
    // One point up from 103 adds the step at 103, which is 10.
    f.field->setValue(103);
    f.dragUp(1);
    EXPECT_DOUBLE_EQ(f.field->value(), 110) << "113 snapped to the step at the result";
}

TEST(ValueField, WheelNotchesAndTrackpadDeltas) {
    Field f(0, -24, 12, 0.5, 1);
    // One notch up is three steps of 0.5, giving 1.5. One notch down with Option moves a tenth of
    // that: 1.5 - 0.15 = 1.35.
    f.h.scroll(*f.field, 1, false);
    EXPECT_DOUBLE_EQ(f.field->value(), 1.5) << "one notch moves three steps";
    f.h.scroll(*f.field, -1, false, kOption);
    EXPECT_NEAR(f.field->value(), 1.35, 1e-9);
    f.field->setValue(0);
    // A precise trackpad delta of 25 counts as 2.5 steps, so ten points make one step.
    f.h.scroll(*f.field, 25, true);
    EXPECT_DOUBLE_EQ(f.field->value(), 1.5) << "2.5 steps of 0.5 = 1.25, snapped to the grid";
    const auto before = f.changes.size();
    // A zero delta moves nothing and reports nothing.
    f.h.scroll(*f.field, 0, false);
    EXPECT_EQ(f.changes.size(), before);
}

TEST(ValueField, TypingCommitsOnReturnAndEscapeCancels) {
    Field f(0, -24, 12, 0.1, 1);
    // A double click opens the editor, seeded with the formatted current value.
    f.h.click(*f.field, {30, 14}, 2);
    ASSERT_TRUE(f.field->isEditing());
    EXPECT_FALSE(f.field->editorHiddenForTest());
    EXPECT_EQ(f.field->editorForTest().stringValue(), "0");
    // A comma is read as the decimal point. Return commits 1.5, reports it, ends editing and hides
    // the editor.
    EXPECT_EQ(f.field->dispatchEditorCommandForTest("1,5", "insertNewline:"), 1.5);
    EXPECT_EQ(f.changes, std::vector<double>{1.5});
    EXPECT_FALSE(f.field->isEditing());
    EXPECT_TRUE(f.field->editorHiddenForTest());
    EXPECT_FALSE(f.field->dispatchEditorCommandForTest("2", "insertNewline:").has_value()) << "not editing";

    f.h.click(*f.field, {30, 14}, 2);
    // Unreadable text commits the current value unchanged.
    EXPECT_EQ(f.field->dispatchEditorCommandForTest("volume", "insertNewline:"), 1.5);
    EXPECT_EQ(f.changes, (std::vector<double>{1.5, 1.5})) << "a commit reports even an unchanged value";

    f.h.click(*f.field, {30, 14}, 2);
    // Escape discards the typed 7, keeps 1.5, hides the editor and reports nothing.
    EXPECT_EQ(f.field->dispatchEditorCommandForTest("7", "cancelOperation:"), 1.5);
    EXPECT_TRUE(f.field->editorHiddenForTest());
    EXPECT_EQ(f.changes.size(), 2u);

    f.h.click(*f.field, {30, 14}, 2);
    EXPECT_EQ(f.field->dispatchEditorCommandForTest("99", "insertNewline:"), 12) << "clamped";
}

TEST(ValueField, CodeAssignmentsClampAndNeverReport) {
    Field f(0, -24, 12, 0.1, 1);
    // Code assignments clamp: 99 shows as the maximum, and NaN becomes the minimum, -24, without
    // any report.
    f.field->setValue(99);
    EXPECT_EQ(f.field->stringValue(), "12");
    f.field->setValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(f.field->value(), -24);
    EXPECT_TRUE(f.changes.empty());
    // setStringValue parses like typing and reports a new value. Unreadable text and a repeat of
    // the current value report nothing.
    f.field->setStringValue("3,25");
    EXPECT_EQ(f.changes, std::vector<double>{3.25});
    f.field->setStringValue("abc");
    f.field->setStringValue("3.25");
    EXPECT_EQ(f.changes.size(), 1u);
    EXPECT_DOUBLE_EQ(ValueField(50, 0, 10, 1, 0, "").value(), 50) << "the initial value is not clamped";
}

TEST(ValueField, NumberFormat) {
    struct Case {
        double value;
        int decimals;
        const char* shown;
    };
    // Values round to the given decimals and drop trailing zeros; -0.004 at two decimals keeps its
    // minus sign as "-0".
    const Case cases[] = {{2.0, 1, "2"}, {2.25, 2, "2.25"}, {2.4, 0, "2"},  {1.5, 2, "1.5"},
                          {-0.004, 2, "-0"}, {100, 1, "100"}, {-12.5, 1, "-12.5"}};
    for (const auto& c : cases) EXPECT_EQ(ValueField(0, -1e9, 1e9, 1, c.decimals, "").formatNumber(c.value), c.shown);
}

TEST(ValueField, NumberAndUnitSitAtTheRightEdge) {
    ValueField plain(-3.5, -24, 12, 0.1, 1, "");
    // At the intrinsic width of 66, the last text drawn, number or unit, ends 6 in from the right.
    // The unit sits 4 after the number, and the number is centred at 14 in the 28-point height.
    EXPECT_DOUBLE_EQ(plain.numberRect().maxX(), 66 - 6);
    ValueField withUnit(-3.5, -24, 12, 0.1, 1, "dB");
    EXPECT_DOUBLE_EQ(withUnit.unitRect().maxX(), 66 - 6);
    EXPECT_NEAR(withUnit.unitRect().minX() - withUnit.numberRect().maxX(), 4, 1e-9);
    EXPECT_NEAR(withUnit.numberRect().midY(), 14, 1e-9);
    EXPECT_EQ(withUnit.intrinsicContentSize(), (platform::ui::Size{66, 28}));
    ValueField tiny(0, 0, 1, 1, 0, "");
    // The intrinsic size ignores the frame: with a range of 0 to 1 and no decimals it is 32 x 28
    // even with a 10 x 10 frame.
    tiny.setFrameSize({10, 10});
    EXPECT_EQ(tiny.intrinsicContentSize(), (platform::ui::Size{32, 28}));
}

TEST(ValueField, DisabledIgnoresTheMouse) {
    Field f(0, -24, 12, 0.1, 1);
    f.field->setEnabled(false);
    EXPECT_DOUBLE_EQ(f.field->alphaValue(), 0.4);
    // Drag, scroll and double click are each ignored while disabled.
    f.dragUp(30);
    f.h.scroll(*f.field, 1, false);
    f.h.click(*f.field, {30, 14}, 2);
    EXPECT_TRUE(f.changes.empty());
    EXPECT_FALSE(f.field->isEditing());
}

TEST(ValueField, FlatFillIsSoftAndMachinedDrawsARecordedScreen) {
    {
        ThemeScope theme("fentolight");
        WidgetHarness h({100, 50});
        auto field = h.add(ValueField::create(0, -1, 1, 0.1, 1, ""));
        // In the flat fentolight theme, the body at 10,14 is the soft colour over the white
        // background.
        EXPECT_TRUE(near(WidgetHarness::pixelAt(h.render(), *field, {10, 14}), pixelOf(over(Theme::current().soft, Color::white()))));
    }
    for (const auto& id : allThemeIDs()) {
        ThemeScope theme(id);
        for (double scale : {1.0, 2.0}) {
            WidgetHarness h({100, 50}, scale);
            auto field = h.add(ValueField::create(-3.5, -24, 12, 0.1, 1, "dB"));
            // Recording runs only around the one render. Machined themes record one "screen"
            // entry, 66 points wide in device pixels with radius 8, and flat themes record none.
            LayoutRecorder::entries.clear();
            LayoutRecorder::active = true;
            LayoutRecorder::deviceHeight = 50 * scale;
            const auto drawn = h.render();
            LayoutRecorder::active = false;
            EXPECT_FALSE(isBlank(drawn));
            const bool machined = Theme::current().material == ThemeMaterial::machined;
            ASSERT_EQ(LayoutRecorder::entries.size(), machined ? 1u : 0u) << id;
            if (machined) {
                EXPECT_EQ(LayoutRecorder::entries[0].kind, "screen");
                EXPECT_DOUBLE_EQ(LayoutRecorder::entries[0].w, 66 * scale);
                EXPECT_DOUBLE_EQ(LayoutRecorder::entries[0].radius, 8);
            }
        }
    }
}

}  // namespace
