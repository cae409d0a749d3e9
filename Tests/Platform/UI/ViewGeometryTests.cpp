/*
 * Checks View geometry: point and rect conversion through flipped and scaled ancestors, how frame
 * changes keep a bounds scale, hit testing, on-demand layout, class names, tool tips,
 * accessibility values and window chrome. Tree builds a fixed three-level hierarchy whose expected
 * window coordinates are traced by hand in the conversion test. FlippedView and PartialView
 * override single hooks of View so that orientation and custom hit rules can be mixed within one
 * hierarchy.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

// Overriding isFlipped puts the origin at the top left with y growing downward, which is enough to
// mix orientations in a tree.
class FlippedView : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

// The 1e-9 tolerance absorbs floating rounding from the non-integer scale factors.
void expectNear(Point actual, Point expected, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

// Window content 400 × 300 (y up) → A flipped at (10, 20, 200, 150) with its
// unit square scaled by 2 → B unflipped at (5, 5, 50, 40) in A's units → C
// flipped at (4, 6, 20, 10) with bounds (3, 4, 40, 5).
struct Tree {
    Window window{Rect(0, 0, 400, 300)};
    std::shared_ptr<View> a = std::make_shared<FlippedView>(Rect(10, 20, 200, 150));
    std::shared_ptr<View> b = std::make_shared<View>(Rect(5, 5, 50, 40));
    std::shared_ptr<View> c = std::make_shared<FlippedView>(Rect(4, 6, 20, 10));
    Tree() {
        window.contentView()->addSubview(a);
        // A is scaled before B is added, so B's frame (5, 5, 50, 40) is read in A's 2-point units;
        // A's bounds become 100 × 75.
        a->scaleUnitSquare({2, 2});
        a->addSubview(b);
        b->addSubview(c);
        c->setBounds(Rect(3, 4, 40, 5));  // non-uniform: x × 0.5, y × 2
    }
};

TEST(ViewGeometry, ConversionsAcrossFlippedScaledViews) {
    Tree t;
    struct Case {
        const char* what;
        View* view;
        Point local;
        Point window;
    };
    const Case cases[] = {
        // A's top left is window (10, 170); A units are 2 points, y down.
        {"A origin", t.a.get(), {0, 0}, {10, 170}},
        {"A point", t.a.get(), {7, 3}, {24, 164}},
        // B's origin is its bottom-left corner: A (5, 45) → window (20, 80).
        {"B origin", t.b.get(), {0, 0}, {20, 80}},
        {"B point", t.b.get(), {10, 5}, {40, 90}},
        // C's bounds origin (3, 4) is its frame's top left: B (4, 16) → window (28, 112).
        {"C origin", t.c.get(), {3, 4}, {28, 112}},
        {"C point", t.c.get(), {43, 9}, {68, 92}},
    };
    // Example for "C point" (43, 9): the offset from C's bounds origin (3, 4) is (40, 5), which
    // becomes (20, 10) in B. C is flipped, so its top left is B (4, 16) and the point is B (24,
    // 6). B is unflipped, so that is A (29, 39), which gives window (10 + 58, 170 − 78) = (68,
    // 92).
    for (const auto& c : cases) {
        expectNear(c.view->convertTo(c.local, nullptr), c.window, c.what);
        expectNear(c.view->convertFrom(c.window, nullptr), c.local, c.what);
    }
    // Direct conversions between any two views round-trip.
    const Point p{12.5, 4.25};
    // The content view appears only as a target, so every source view is one of the three custom
    // views.
    for (View* from : {t.a.get(), t.b.get(), t.c.get()})
        for (View* to : {t.a.get(), t.b.get(), t.c.get(), t.window.contentView().get()}) {
            const Point there = from->convertTo(p, to);
            expectNear(to->convertTo(there, from), p, "round trip");
            expectNear(to->convertFrom(p, from), there, "convertFrom mirrors convertTo");
        }
    // Rects keep their extent: C's bounds cover 20 × 10 window points.
    const Rect inWindow = t.c->convertTo(t.c->bounds(), nullptr);
    EXPECT_NEAR(inWindow.width(), 40, 1e-9);  // 20 in B, doubled by A
    EXPECT_NEAR(inWindow.height(), 20, 1e-9);
    const Rect back = t.c->convertFrom(inWindow, nullptr);
    EXPECT_NEAR(back.minX(), 3, 1e-9);
    EXPECT_NEAR(back.minY(), 4, 1e-9);
    EXPECT_NEAR(back.width(), 40, 1e-9);
    EXPECT_NEAR(back.height(), 5, 1e-9);
}

TEST(ViewGeometry, FrameChangesKeepTheBoundsScale) {
    auto v = std::make_shared<View>(Rect(0, 0, 100, 50));
    // Bounds of 50 × 25 on a 100 × 50 frame make each unit 2 points. Resizing the frame to 200 ×
    // 100 keeps that ratio, so the bounds become 100 × 50; halving the x unit then doubles the
    // bounds width to 200.
    v->setBoundsSize({50, 25});
    v->setFrameSize({200, 100});
    EXPECT_EQ(v->bounds().size, (Size{100, 50}));
    v->scaleUnitSquare({0.5, 1});
    EXPECT_EQ(v->bounds().size, (Size{200, 50}));
}

/// Hit only in its left half, or not at all while disabled.
class PartialView : public View {
public:
    using View::View;
    bool enabled = true;
    // hitTest receives points in superview coordinates, so the point is converted into local units
    // before comparing it with midX. The base result is used as is unless it is this view itself;
    // only then is the half rule applied.
    View* hitTest(Point pointInSuperview) override {
        if (!enabled) return nullptr;
        View* hit = View::hitTest(pointInSuperview);
        if (hit != this) return hit;
        const Point local = convertFrom(pointInSuperview, superview());
        return local.x < bounds().midX() ? this : nullptr;
    }
};

TEST(ViewGeometry, HitTestingSkipsHiddenAndDisabledViews) {
    Window window(Rect(0, 0, 100, 100));
    auto root = std::make_shared<FlippedView>(Rect(0, 0, 100, 100));
    window.setContentView(root);
    auto back = std::make_shared<FlippedView>(Rect(0, 0, 100, 100));
    auto front = std::make_shared<PartialView>(Rect(10, 10, 40, 40));
    auto hiddenParent = std::make_shared<View>(Rect(60, 60, 30, 30));
    auto childOfHidden = std::make_shared<View>(Rect(0, 0, 30, 30));
    root->addSubview(back);
    root->addSubview(front);
    root->addSubview(hiddenParent);
    hiddenParent->addSubview(childOfHidden);
    hiddenParent->setHidden(true);

    // Window points are y up: the flipped root's (x, y) is window (x, 100 − y).
    auto hit = [&](double x, double yFromTop) { return window.contentView()->hitTest(Point{x, 100 - yFromTop}); };
    // Root point (15, 20) lies inside front's frame (10, 10, 40, 40) at local x 5, which is left
    // of midX 20.
    EXPECT_EQ(hit(15, 20), front.get());
    // Local x 35 is in front's right half, so front returns null and the test expects the sibling
    // behind it to be hit.
    EXPECT_EQ(hit(45, 20), back.get()) << "right half falls through";
    // (70, 70) lies inside the hidden parent's frame 60…90, but neither it nor its child may be
    // returned.
    EXPECT_EQ(hit(70, 70), back.get()) << "hidden ancestor";
    EXPECT_TRUE(childOfHidden->isHiddenOrHasHiddenAncestor());
    front->enabled = false;
    EXPECT_EQ(hit(15, 20), back.get()) << "disabled";
    EXPECT_EQ(hit(150, 20), nullptr);

    // Edge rule: a flipped view owns its top edge, an unflipped one its top in y-up terms.
    auto flipped = std::make_shared<FlippedView>(Rect(0, 0, 10, 10));
    auto plain = std::make_shared<View>(Rect(0, 0, 10, 10));
    // mouse(_, rect) includes only one horizontal edge: for a flipped view y 0 is inside and y 10
    // is outside, and for an unflipped view the reverse.
    EXPECT_TRUE(flipped->mouse({0, 0}, flipped->bounds()));
    EXPECT_FALSE(flipped->mouse({0, 10}, flipped->bounds()));
    EXPECT_FALSE(plain->mouse({0, 0}, plain->bounds()));
    EXPECT_TRUE(plain->mouse({0, 10}, plain->bounds()));
}

TEST(ViewGeometry, LayoutRunsTopDownOnlyWherePending) {
    // layout logs its name and sizes the child to half the parent's width, so the child's layout
    // runs only when that actually changes its size.
    struct Recording : View {
        std::vector<std::string>* log;
        std::string name;
        std::shared_ptr<View> child;
        Recording(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
        void layout() override {
            log->push_back(name);
            if (child) child->setFrameSize({bounds().size.width / 2, 10});
        }
    };
    std::vector<std::string> log;
    auto parent = std::make_shared<Recording>(&log, "parent");
    auto child = std::make_shared<Recording>(&log, "child");
    parent->child = child;
    parent->addSubview(child);
    // Resizing marks the parent as pending. The pass then runs the parent, which sets the child to
    // 100 / 2 = 50 wide, and after that the child.
    parent->setFrameSize({100, 20});
    parent->layoutSubtreeIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
    EXPECT_EQ(child->frame().size, (Size{50, 10}));
    log.clear();
    // Nothing is pending, so no layout method runs.
    parent->layoutSubtreeIfNeeded();
    EXPECT_TRUE(log.empty());
    parent->setFrameSize({60, 20});  // the parent's layout resizes the child, which then lays out
    parent->layoutSubtreeIfNeeded();
    // The parent now gives the child width 30 instead of 50, and that size change puts the child's
    // layout back in the log.
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "child"}));
    parent->setFrameOrigin({5, 5});  // moving alone needs no layout
    log.clear();
    parent->layoutSubtreeIfNeeded();
    EXPECT_TRUE(log.empty());
}

namespace decks {
// Declared inside a namespace to show that className drops the namespace and keeps only
// "SpeakerTile".
struct SpeakerTile : View {};
}  // namespace decks

TEST(ViewGeometry, ClassNamesToolTipsAndAccessibility) {
    Window window(Rect(0, 0, 100, 100));
    auto tile = std::make_shared<decks::SpeakerTile>();
    tile->setFrame(Rect(0, 0, 50, 50));
    auto badge = std::make_shared<FlippedView>(Rect(5, 5, 10, 10));
    tile->addSubview(badge);
    window.contentView()->addSubview(tile);
    EXPECT_EQ(tile->className(), "SpeakerTile");
    EXPECT_EQ(badge->className(), "FlippedView");
    EXPECT_EQ(window.contentView()->className(), "View");

    tile->setToolTip("Left speaker");
    // The badge has no tip of its own: the tile's shows.
    EXPECT_EQ(window.toolTipViewAt(badge->convertTo(Point{6, 6}, nullptr)), tile.get());
    // (80, 80) lies only in the content view, which has no tip.
    EXPECT_EQ(window.toolTipViewAt(Point{80, 80}), nullptr);

    badge->setAccessibilityElement(true);
    badge->setAccessibilityRole("AXImage");
    badge->setAccessibilityLabel("Spatial");
    badge->setAccessibilityValue(AccessibilityValue{1.0});
    EXPECT_EQ(badge->accessibilityRole(), "AXImage");
    // std::get<double> expects the stored value to hold a double, and the dereference expects the
    // optional to be set.
    EXPECT_EQ(std::get<double>(*badge->accessibilityValue()), 1.0);
}

TEST(ViewGeometry, WindowChromeAndContentSize) {
    Window window(Rect(100, 200, 300, 400));
    // The frame adds titleBarHeight above the content, while the content rect keeps the requested
    // origin and size.
    EXPECT_EQ(window.frame(), Rect(100, 200, 300, 400 + Window::titleBarHeight));
    EXPECT_EQ(window.contentRect(), Rect(100, 200, 300, 400));
    EXPECT_EQ(window.contentView()->frame(), Rect(0, 0, 300, 400));
    const double top = window.frame().maxY();
    // Shrinking the content from 400 to 250 keeps the top edge fixed, so the frame's bottom edge
    // moves up instead.
    window.setContentSize({500, 250});
    EXPECT_EQ(window.frame().maxY(), top);
    EXPECT_EQ(window.contentView()->frame().size, (Size{500, 250}));
    // With every style flag false, no title bar height is added to the frame.
    Window bare(Rect(0, 0, 50, 50), WindowStyle{false, false, false, false});
    EXPECT_EQ(bare.frame().size, (Size{50, 50}));
}

}  // namespace
