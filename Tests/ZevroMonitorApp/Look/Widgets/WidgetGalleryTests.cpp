/*
 * Checks that the demo window built by makeUIDemoWindow gains a "Widget kit" page holding at least
 * one of each custom widget. collect and ofType walk the whole view tree and pick views by dynamic
 * type. The test finds the gallery as the content subview that holds PillButtons, then switches to
 * it by sending a real mouse down and up to its tab. It then renders the window to a PNG in
 * sheetFolder, counts the widget kinds on the page, checks that every pill lies inside the window,
 * and clicks the first pill to see a status label report it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/UIDemo.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/Widgets/Badge.h"
#include "ZevroMonitorApp/Look/Widgets/Card.h"
#include "ZevroMonitorApp/Look/Widgets/CueChips.h"
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"
#include "ZevroMonitorApp/Look/Widgets/FakePopupView.h"
#include "ZevroMonitorApp/Look/Widgets/LayoutBadge.h"
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"
#include "ZevroMonitorApp/Look/Widgets/PillToggle.h"
#include "ZevroMonitorApp/Look/Widgets/SpatialIconBadge.h"
#include "ZevroMonitorApp/Look/Widgets/SquareToggle.h"
#include "ZevroMonitorApp/Look/Widgets/TileBase.h"
#include "ZevroMonitorApp/Look/Widgets/ValueField.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetGallery.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::View;

namespace {

// Appends every descendant depth-first, each parent before its children, but never the starting
// view itself.
void collect(View& view, std::vector<View*>& all) {
    for (const auto& sub : view.subviews()) {
        all.push_back(sub.get());
        collect(*sub, all);
    }
}

// Matches by dynamic_cast, so subclasses of T count too; because collect skips the root, the root
// itself is never returned.
template <class T>
std::vector<T*> ofType(View& root) {
    std::vector<View*> all;
    collect(root, all);
    std::vector<T*> found;
    for (View* v : all)
        if (auto* t = dynamic_cast<T*>(v)) found.push_back(t);
    return found;
}

TEST(WidgetGallery, TheDemoGainsAPageWithOneOfEachWidget) {
    // Restores the previous palette and accent when the test ends, so later tests draw in their
    // own theme.
    ThemeScope theme("fentolight");
    auto window = platform::ui::makeUIDemoWindow({{"Widget kit", makeWidgetGallery}});
    // The app is activated, the window made key and layout run before any frame is read, since the
    // tab and pill positions used below come from layout.
    platform::ui::Application::shared().activate();
    window->makeKeyAndOrderFront();
    window->layoutIfNeeded();
    auto& content = *window->contentView();
    const auto tabs = ofType<platform::ui::Button>(content);
    // Expects at least two tab buttons: one for the standard controls page and one for the widget
    // kit page.
    ASSERT_GE(tabs.size(), 2u);
    View* gallery = nullptr;
    // Keeps the last content subview that holds a PillButton; only the gallery page is expected to
    // have any.
    for (const auto& sub : content.subviews())
        if (!ofType<PillButton>(*sub).empty()) gallery = sub.get();
    ASSERT_NE(gallery, nullptr);
    // Before any tab is pressed, the gallery page stays hidden.
    EXPECT_TRUE(gallery->isHidden()) << "the standard controls come first";

    // Pick the page by its tab, as a person would.
    platform::ui::Button* tab = nullptr;
    for (auto* b : tabs)
        if (b->title() == "Widget kit") tab = b;
    ASSERT_NE(tab, nullptr);
    // The point (5, 5) in the tab's own coordinates is converted to window coordinates by passing
    // nullptr, and the down followed by the up makes one complete click.
    window->sendEvent(platform::ui::Event::mouse(platform::ui::EventType::leftMouseDown, tab->convertTo(platform::ui::Point{5, 5}, nullptr)));
    window->sendEvent(platform::ui::Event::mouse(platform::ui::EventType::leftMouseUp, tab->convertTo(platform::ui::Point{5, 5}, nullptr)));
    EXPECT_FALSE(gallery->isHidden());
    window->display();
    // The render is saved for a person to inspect, and the write itself must succeed.
    EXPECT_TRUE(window->backing().writePNG(sheetFolder() / "gallery.png"));

    // Six pills and three popups are minimums; every other kind only has to be present.
    EXPECT_GE(ofType<PillButton>(*gallery).size(), 6u);
    EXPECT_FALSE(ofType<SquareToggle>(*gallery).empty());
    EXPECT_FALSE(ofType<PillToggle>(*gallery).empty());
    EXPECT_GE(ofType<FakePopupView>(*gallery).size(), 3u);
    EXPECT_FALSE(ofType<ValueField>(*gallery).empty());
    EXPECT_FALSE(ofType<TileBase>(*gallery).empty());
    EXPECT_FALSE(ofType<Card>(*gallery).empty());
    EXPECT_FALSE(ofType<Eyebrow>(*gallery).empty());
    EXPECT_FALSE(ofType<Badge>(*gallery).empty());
    EXPECT_FALSE(ofType<LayoutBadge>(*gallery).empty());
    EXPECT_FALSE(ofType<SpatialIconBadge>(*gallery).empty());
    EXPECT_FALSE(ofType<CueChips>(*gallery).empty());

    // Every widget lies inside the window, and a press reaches the status line.
    const platform::ui::Rect inside(0, 0, window->contentRect().width(), window->contentRect().height());
    for (auto* pill : ofType<PillButton>(*gallery)) EXPECT_TRUE(inside.contains(pill->convertTo(pill->bounds(), nullptr)));
    // front() is the first pill in depth-first order.
    PillButton* first = ofType<PillButton>(*gallery).front();
    window->sendEvent(platform::ui::Event::mouse(platform::ui::EventType::leftMouseDown, first->convertTo(platform::ui::Point{6, 6}, nullptr)));
    window->sendEvent(platform::ui::Event::mouse(platform::ui::EventType::leftMouseUp, first->convertTo(platform::ui::Point{6, 6}, nullptr)));
    bool said = false;
    // Any TextField on the page may act as the status line; it must read "<title> pressed, on".
    for (auto* label : ofType<platform::ui::TextField>(*gallery))
        if (label->stringValue() == first->title() + " pressed, on") said = true;
    EXPECT_TRUE(said);
    // Takes the window off screen so it does not outlive the test.
    window->orderOut();
}

}  // namespace
