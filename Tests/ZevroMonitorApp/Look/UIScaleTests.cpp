/*
 * Tests UIScale, which scales a window by a UIScaleChoice factor and records that factor per
 * window. Scaling grows the content rect and its min and max sizes from the top-left corner, while
 * the content view keeps its logical bounds so its subviews draw larger. ScaledTestWindow
 * implements the UIScaledWindow hooks and holds a white content view with a black text label, so
 * inkHeight can measure how tall the text renders. The UIScaleTest fixture comes from
 * IsolatedAppDefaults, which supplies the store behind PreferencesStore. The tests cover percent
 * resolution, the preference, apply and undo, broadcasting to open windows, fixed canvases,
 * rebuilt content, stored choices and shot bypass.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "Platform/UI/Application.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Support/IsolatedAppDefaults.h"
#include "ZevroMonitorApp/Look/UIScale.h"
#include "ZevroMonitorApp/Look/UIScaleChoice.h"
#include "ZevroMonitorApp/Settings/PreferencesStore.h"

using namespace zevro;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;
using platform::ui::Window;

namespace {

/// Counts its layout passes; draws white behind its subviews.
class Content final : public View {
public:
    using View::View;
    // A flipped view measures y down from the top, so the label frame at (20, 30) sits near the
    // top-left of the content.
    bool isFlipped() const override { return true; }
    // The count lets a test check that a factor change triggers a new layout pass.
    void layout() override { ++layouts; }
    int layouts = 0;
};

class ScaledTestWindow final : public Window, public UIScaledWindow {
public:
    explicit ScaledTestWindow(Rect content, bool follows = true, std::optional<Size> canvas = std::nullopt)
        : Window(content), follows_(follows), canvas_(canvas) {
        // The content view starts at the window's logical content size. Its white layer means only
        // the label's text produces dark pixels.
        auto view = std::make_shared<Content>(Rect(0, 0, content.width(), content.height()));
        view->wantsLayer = true;
        view->layer.backgroundColor = platform::ui::Color::white();
        setContentView(view);
        // A 20-point black "HHHH" gives solid ink, whose rendered height should grow in step with
        // the factor.
        label = std::make_shared<platform::ui::TextField>(Rect(20, 30, 200, 40));
        label->setFont(platform::ui::Font::system(20));
        label->textColor = platform::ui::Color::black();
        label->setStringValue("HHHH");
        view->addSubview(label);
    }
    // The follows flag lets one window opt out of preference broadcasts; canvas_ gives an optional
    // fixed logical size for the content.
    bool followsUIScaleChanges() const override { return follows_; }
    std::optional<Size> fixedCanvas() const override { return canvas_; }
    // This assumes the content view is still a Content; each test that replaces it installs
    // another Content.
    Content& content() const { return static_cast<Content&>(*contentView()); }
    std::shared_ptr<platform::ui::TextField> label;

private:
    bool follows_;
    std::optional<Size> canvas_;
};

/// Height in pixels of the dark ink in the window's last rendering.
int inkHeight(const Window& window) {
    // Rows are scanned top to bottom. A row counts as inked if any pixel has red below 128, and
    // the break skips the rest of that row. The result spans the first to the last inked row, so
    // ink on rows 10 through 25 gives 16, and a blank bitmap gives 0.
    const platform::ui::Bitmap& bitmap = window.backing();
    int top = -1, bottom = -1;
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            if (bitmap.pixelAt(x, y)->r < 128) {
                if (top < 0) top = y;
                bottom = y;
                break;
            }
    return top < 0 ? 0 : bottom - top + 1;
}

// Scaled sizes such as 400 × 1.25 are doubles, so they are compared within 1e-9 rather than for
// exact equality.
void expectSize(Size actual, Size expected) {
    EXPECT_NEAR(actual.width, expected.width, 1e-9);
    EXPECT_NEAR(actual.height, expected.height, 1e-9);
}

class UIScaleTest : public testing_support::IsolatedAppDefaults {};

// Only the six listed percents map to themselves. Anything else, such as 0, 80, −50 or 1000,
// resolves to 100 % with a factor of 1.0. The list of choices runs in order from 50 to 200.
TEST(UIScaleChoiceTest, PercentsResolveToTheirChoicesAndEverythingElseTo100) {
    const struct {
        long long stored;
        int percent;
        double factor;
    } cases[] = {{50, 50, 0.5},  {75, 75, 0.75}, {100, 100, 1.0}, {125, 125, 1.25}, {150, 150, 1.5},
                 {200, 200, 2.0}, {0, 100, 1.0},  {80, 100, 1.0},  {-50, 100, 1.0}, {1000, 100, 1.0}};
    for (const auto& c : cases) {
        EXPECT_EQ(percent(resolveUIScale(c.stored)), c.percent) << c.stored;
        EXPECT_EQ(factor(resolveUIScale(c.stored)), c.factor) << c.stored;
    }
    ASSERT_EQ(allUIScaleChoices.size(), 6u);
    EXPECT_EQ(percent(allUIScaleChoices.front()), 50);
    EXPECT_EQ(percent(allUIScaleChoices.back()), 200);
}

// The preference starts at 100 % and is stored as a plain integer percent under "pref.uiScale". A
// stored 110, which is no choice, reads back as 100 %.
TEST_F(UIScaleTest, ThePreferenceStoresThePercentAndReadsUnknownValuesAs100) {
    EXPECT_EQ(PreferencesStore::uiScale(), UIScaleChoice::percent100);
    PreferencesStore::setUIScale(UIScaleChoice::percent125);
    EXPECT_EQ(store->integerValue("pref.uiScale"), 125);
    EXPECT_EQ(PreferencesStore::uiScale(), UIScaleChoice::percent125);
    store->set("pref.uiScale", platform::DefaultsValue(std::int64_t{110}));
    EXPECT_EQ(PreferencesStore::uiScale(), UIScaleChoice::percent100);
}

// A reference rendering at 100 % fixes the ink height that each scaled rendering is compared with.
// Requiring more than 8 pixels keeps the proportional check meaningful.
TEST_F(UIScaleTest, EachScaleResizesTheWindowFromItsTopLeftAndScalesFramesAndText) {
    ScaledTestWindow reference(Rect(100, 200, 400, 300));
    UIScale::apply(UIScaleChoice::percent100, reference);
    reference.display();
    const int inkAt100 = inkHeight(reference);
    ASSERT_GT(inkAt100, 8);

    for (UIScaleChoice choice : allUIScaleChoices) {
        SCOPED_TRACE(percent(choice));
        const double f = factor(choice);
        ScaledTestWindow window(Rect(100, 200, 400, 300));
        window.contentMinSize = {200, 100};
        window.contentMaxSize = {800, 0};
        // The top edge is frame().maxY() in this coordinate system. Keeping maxY and minX fixed
        // means the window grows down and to the right.
        const double top = window.frame().maxY();
        // A new window at 100 % is not touched and is recorded at 1.0.
        UIScale::apply(UIScaleChoice::percent100, window);
        EXPECT_EQ(UIScale::recordedFactor(window), 1.0);
        expectSize(window.contentRect().size, {400, 300});

        // The count is taken after the 100 % apply, so only layouts from the second apply are
        // counted. At f = 1 nothing changes, so no new layout is required.
        const int layoutsBefore = window.content().layouts;
        UIScale::apply(choice, window);
        EXPECT_EQ(UIScale::recordedFactor(window), f);
        // Worked at 125 %: the content becomes 500 × 375, the min size 250 × 125, and the max
        // width 1000.
        expectSize(window.contentRect().size, {400 * f, 300 * f});
        EXPECT_DOUBLE_EQ(window.frame().minX(), 100);
        EXPECT_DOUBLE_EQ(window.frame().maxY(), top);
        expectSize(window.contentMinSize, {200 * f, 100 * f});
        expectSize(window.contentMaxSize, {800 * f, 0});
        // The content keeps its logical size; its views draw f times larger.
        expectSize(window.content().bounds().size, {400, 300});
        // Converting to window coordinates with nullptr shows the label scaled. At 150 % it is 300
        // × 60 at x = 30, while the content's own bounds stay at 400 × 300.
        const Rect label = window.label->convertTo(window.label->bounds(), nullptr);
        expectSize(label.size, {200 * f, 40 * f});
        EXPECT_NEAR(label.minX(), 20 * f, 1e-9);
        if (f != 1.0) {
            EXPECT_GT(window.content().layouts, layoutsBefore);
        }

        window.display();
        // The backing has ceil(400 f) pixels across, for example 300 at 75 % and 800 at 200 %.
        EXPECT_EQ(window.backing().pixelWidth(), static_cast<int>(std::ceil(400 * f)));
        // The tolerance is 1.5 px plus 5 %. With inkAt100 = 14 at 200 %, the expected 28 may vary
        // by up to 2.9.
        EXPECT_NEAR(inkHeight(window), inkAt100 * f, 1.5 + 0.05 * inkAt100 * f);
    }
}

// Traced: 300 × 200 at 150 % gives 450 × 300, and a second 150 % leaves the frame identical. 50 %
// then gives 150 × 100 and 100 % gives 300 × 200 again, so each apply divides out the recorded
// factor instead of compounding it. The min size and top edge return too.
TEST_F(UIScaleTest, SwitchingBackDividesAndTheSameScaleTwiceChangesNothing) {
    ScaledTestWindow window(Rect(0, 500, 300, 200));
    window.contentMinSize = {150, 0};
    UIScale::apply(UIScaleChoice::percent150, window);
    const Rect at150 = window.frame();
    UIScale::apply(UIScaleChoice::percent150, window);
    EXPECT_EQ(window.frame(), at150);
    expectSize(window.contentRect().size, {450, 300});

    UIScale::apply(UIScaleChoice::percent50, window);
    expectSize(window.contentRect().size, {150, 100});
    UIScale::apply(UIScaleChoice::percent100, window);
    expectSize(window.contentRect().size, {300, 200});
    expectSize(window.contentMinSize, {150, 0});
    expectSize(window.content().bounds().size, {300, 200});
    EXPECT_NEAR(window.content().frame().width(), 300, 1e-9);
    EXPECT_DOUBLE_EQ(window.frame().maxY(), at150.maxY());
}

// Setting the preference resizes only ordered-front windows that are UIScaledWindows and follow
// changes. The window that opts out keeps its size, and the plain Window gets no recorded factor
// at all.
TEST_F(UIScaleTest, AChangeReachesOnlyOpenWindowsThatFollowIt) {
    ScaledTestWindow follower(Rect(0, 0, 300, 200));
    ScaledTestWindow speakerCheck(Rect(0, 0, 300, 200), /*follows=*/false);
    Window plain(Rect(0, 0, 300, 200));
    for (Window* w : std::initializer_list<Window*>{&follower, &speakerCheck, &plain}) w->orderFront();

    PreferencesStore::setUIScale(UIScaleChoice::percent200);
    expectSize(follower.contentRect().size, {600, 400});
    expectSize(speakerCheck.contentRect().size, {300, 200});
    expectSize(plain.contentRect().size, {300, 200});
    EXPECT_FALSE(UIScale::recordedFactor(plain));

    // Storing the same choice again does not apply it again.
    follower.setContentSize({500, 400});
    PreferencesStore::setUIScale(UIScaleChoice::percent200);
    expectSize(follower.contentRect().size, {500, 400});
    PreferencesStore::setUIScale(UIScaleChoice::percent100);
    expectSize(follower.contentRect().size, {250, 200});
    for (Window* w : std::initializer_list<Window*>{&follower, &speakerCheck, &plain}) w->orderOut();
}

// At 75 % the 400 × 300 frame becomes 300 × 225, while the content bounds stay at the 1180 × 640
// canvas within half a point.
TEST_F(UIScaleTest, AFixedCanvasKeepsItsLogicalSizeWhileTheFrameScales) {
    ScaledTestWindow window(Rect(0, 0, 400, 300), true, Size{1180, 640});
    window.contentView()->setBoundsSize({1180, 640});
    UIScale::apply(UIScaleChoice::percent75, window);
    expectSize(window.contentRect().size, {300, 225});
    EXPECT_NEAR(window.content().bounds().width(), 1180, 0.5);
    EXPECT_NEAR(window.content().bounds().height(), 640, 0.5);
}

// A content view installed after a 125 % apply first takes the scaled 500 × 375 size.
// reapplyAfterContentRebuild restores the logical 400 × 300 and turns on its layer. On a window
// never scaled, the call leaves the new view at 400 × 300.
TEST_F(UIScaleTest, ARebuiltContentViewGetsTheWindowsFactor) {
    ScaledTestWindow window(Rect(0, 0, 400, 300));
    UIScale::apply(UIScaleChoice::percent125, window);
    auto fresh = std::make_shared<Content>(Rect(0, 0, 10, 10));
    window.setContentView(fresh);
    expectSize(fresh->bounds().size, {500, 375});
    UIScale::reapplyAfterContentRebuild(window);
    expectSize(fresh->bounds().size, {400, 300});
    EXPECT_TRUE(fresh->wantsLayer);

    ScaledTestWindow unscaled(Rect(0, 0, 400, 300));
    auto other = std::make_shared<Content>(Rect(0, 0, 10, 10));
    unscaled.setContentView(other);
    UIScale::reapplyAfterContentRebuild(unscaled);
    expectSize(other->bounds().size, {400, 300});
}

TEST_F(UIScaleTest, NewWindowsTakeTheStoredChoiceUnlessAShotBypassesIt) {
    // applyStoredChoice reads the stored 150 directly, so the 200 × 100 window becomes 300 × 150.
    store->set("pref.uiScale", platform::DefaultsValue(std::int64_t{150}));
    ScaledTestWindow window(Rect(0, 0, 200, 100));
    UIScale::applyStoredChoice(window);
    expectSize(window.contentRect().size, {300, 150});

    // The bypass is set on UIScale itself rather than on one window, so it is turned back off
    // right after the shot window is handled.
    UIScale::setBypassScaleForShot(true);
    ScaledTestWindow shot(Rect(0, 0, 200, 100));
    UIScale::applyStoredChoice(shot);
    UIScale::setBypassScaleForShot(false);
    expectSize(shot.contentRect().size, {200, 100});
    EXPECT_FALSE(UIScale::recordedFactor(shot));
}

// Each iteration destroys its window at the end of the loop body, so the next window checks that
// no recorded factor outlives the one before.
TEST_F(UIScaleTest, AReleasedWindowLeavesNoFactorBehind) {
    for (int i = 0; i < 3; ++i) {
        auto window = std::make_unique<ScaledTestWindow>(Rect(0, 0, 200, 100));
        // A window built where a released one lay must start at 1.0.
        EXPECT_FALSE(UIScale::recordedFactor(*window));
        UIScale::apply(UIScaleChoice::percent200, *window);
        EXPECT_EQ(UIScale::recordedFactor(*window), 2.0);
    }
}

}  // namespace
