/*
 * Tests that LayoutRecorder captures each MetalStyle element drawn into the recording bitmap as a
 * device-pixel rect, measured from the bottom-left corner with y pointing up, together with a
 * radius in points. Recording happens only while active, and only when deviceHeight equals the
 * pixel height of the current bitmap. The fixture clears the static entries before each test and
 * resets all static state afterwards. record sets deviceHeight to 60 × scale unless a height is
 * given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "LookRendering.h"
#include "Platform/UI/BezierPath.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::BezierPath;
using platform::ui::Rect;
using Entry = LayoutRecorder::Entry;

namespace {

class LayoutRecording : public ::testing::Test {
protected:
    LayoutRecording() { LayoutRecorder::entries.clear(); }
    ~LayoutRecording() override {
        LayoutRecorder::active = false;
        LayoutRecorder::deviceHeight = 0;
        LayoutRecorder::entries.clear();
    }
    // Records one drawing into a 200 × 60 point canvas at `scale`.
    void record(Orientation o, const std::function<void(const Canvas&)>& draw, std::optional<double> height = {}) {
        // The default deviceHeight matches the 60-point canvas at this scale, for example 120
        // pixels at scale 2.
        LayoutRecorder::deviceHeight = height.value_or(60 * o.scale);
        LayoutRecorder::active = true;
        renderLook({200, 60}, o, draw);
        LayoutRecorder::active = false;
    }
};

TEST_F(LayoutRecording, ElementsRecordDevicePixelsAndRadiiInPoints) {
    useTheme("satin");
    // Each orientation in kOrientations must record the same device rects, whether the canvas is
    // flipped or not and at any scale.
    for (const auto& o : kOrientations) {
        SCOPED_TRACE(std::to_string(o.scale) + (o.flipped ? " flipped" : " unflipped"));
        LayoutRecorder::entries.clear();
        record(o, [](const Canvas& c) {
            MetalStyle::drawScreen(c.place({10, 5, 100, 20}), 4);
            MetalStyle::drawKey(c.place({120, 5, 40, 30}), 5, std::nullopt, false, false);
            MetalStyle::drawPlate(c.place({10, 30, 60, 20}), 6, std::nullopt, false, false);
            MetalStyle::drawChannel(BezierPath::roundedRect(c.place({170, 2, 10, 50}), 5, 5));
            MetalStyle::drawWorkspace(c.place({80, 40, 30, 10}), 3);
        });
        const double s = o.scale;
        // Device space: pixels from the bitmap's bottom-left corner, y up.
        const auto device = [s](double x, double top, double w, double h) {
            // y is counted from the bottom. The key at top 5 with height 30, at scale 2, starts at
            // (60 − 5 − 30) × 2 = 50.
            return std::vector<double>{x * s, (60 - top - h) * s, w * s, h * s};
        };
        const struct {
            const char* kind;
            std::vector<double> rect;
            double radius;
        } expected[] = {
            {"screen", device(10, 5, 100, 20), 4},  {"key", device(120, 5, 40, 30), 5},
            {"plate", device(10, 30, 60, 20), 6},   {"channel", device(170, 2, 10, 50), 5},
            {"workspace", device(80, 40, 30, 10), 3},
        };
        ASSERT_EQ(LayoutRecorder::entries.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            const Entry& e = LayoutRecorder::entries[i];
            SCOPED_TRACE(e.kind);
            EXPECT_EQ(e.kind, expected[i].kind);
            // MetalStyle elements are recorded without an owner.
            EXPECT_EQ(e.owner, "");
            EXPECT_NEAR(e.x, expected[i].rect[0], 1e-9);
            EXPECT_NEAR(e.y, expected[i].rect[1], 1e-9);
            EXPECT_NEAR(e.w, expected[i].rect[2], 1e-9);
            EXPECT_NEAR(e.h, expected[i].rect[3], 1e-9);
            EXPECT_EQ(e.radius, expected[i].radius);
        }
    }
}

TEST_F(LayoutRecording, TwiceThePointResolutionDoublesTheSizeButNotTheRadius) {
    // At scale 2 the card is at y (60 − 0 − 20) × 2 = 80 with size 200 × 40, while its radius
    // stays at 6 points.
    record({2, true}, [](const Canvas&) { LayoutRecorder::record("card", "Card", Rect(0, 0, 100, 20), 6); });
    ASSERT_EQ(LayoutRecorder::entries.size(), 1u);
    EXPECT_EQ(LayoutRecorder::entries[0], (Entry{"card", "Card", 0, 80, 200, 40, 6}));
}

TEST_F(LayoutRecording, NothingIsRecordedWhenOffOrIntoAnotherBitmap) {
    useTheme("fentolight");
    const auto drawAll = [](const Canvas& c) {
        MetalStyle::drawScreen(c.place({10, 5, 100, 20}), 4);
        MetalStyle::drawWorkspace(c.place({80, 40, 30, 10}), 3);
    };
    renderLook({200, 60}, {1, true}, drawAll);  // not active
    // Passing a height of 60 against a 120-pixel bitmap at scale 2 is a mismatch, so nothing is
    // kept.
    record({2, true}, drawAll, 60.0);            // a bitmap of another height
    LayoutRecorder::record("card", "", Rect(0, 0, 10, 10), 2);  // no context at all
    LayoutRecorder::active = true;
    LayoutRecorder::deviceHeight = 60;
    // Even while active with a matching height, there is no current graphics context here, so
    // nothing is recorded.
    LayoutRecorder::record("card", "", Rect(0, 0, 10, 10), 2);
    EXPECT_TRUE(LayoutRecorder::entries.empty());
}

TEST_F(LayoutRecording, APlateWithoutMetalRecordsThePlateAndItsKey) {
    useTheme("noir");
    // Under noir, the plate is drawn at an unplaced rect and records a second entry, a key with
    // the plate's full width of 60.
    record({1, true}, [](const Canvas&) { MetalStyle::drawPlate(Rect(10, 10, 60, 20), 6, std::nullopt, false, false); });
    ASSERT_EQ(LayoutRecorder::entries.size(), 2u);
    EXPECT_EQ(LayoutRecorder::entries[0].kind, "plate");
    EXPECT_EQ(LayoutRecorder::entries[1].kind, "key");
    EXPECT_EQ(LayoutRecorder::entries[1].w, 60);
}

}  // namespace
