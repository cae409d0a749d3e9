/*
 * Tests value types: Rect intersection, union, containment, insets and rounding; AffineTransform
 * composition and inversion; and Color hex parsing and blending.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "Platform/UI/AffineTransform.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Rect.h"

using namespace zevro::platform::ui;

namespace {

TEST(Rect, IntersectionIsStrictAndUnionIgnoresEmpty) {
    struct Case {
        Rect a, b;
        bool intersects;
    };
    // Rects that only touch edges do not intersect, and an empty rect never does; the
    // negative-width rect spans x -10 to 0, so it meets (-5,2).
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, false},   // touching edges
        {{0, 0, 10, 10}, {9.5, 9.5, 5, 5}, true},  // corner overlap
        {{0, 0, 10, 10}, {2, 2, 0, 5}, false},     // empty rect
        {{0, 0, -10, 10}, {-5, 2, 1, 1}, true},    // negative width standardised
    };
    for (const auto& c : cases) {
        // Both call orders are checked, so intersects must agree either way round.
        EXPECT_EQ(c.a.intersects(c.b), c.intersects) << c.b.origin.x;
        EXPECT_EQ(c.b.intersects(c.a), c.intersects);
    }
    EXPECT_EQ(Rect(1, 1, 2, 2).unionWith(Rect()), Rect(1, 1, 2, 2));
    EXPECT_EQ(Rect(0, 0, 2, 2).unionWith(Rect(5, -1, 1, 1)), Rect(0, -1, 6, 3));
    EXPECT_TRUE(Rect(0, 0, 10, 10).contains(Point{0, 0}));
    EXPECT_FALSE(Rect(0, 0, 10, 10).contains(Point{10, 5}));
    // Insetting a width of 4 by 3 on each side leaves a negative width, which gives the zero rect.
    EXPECT_EQ(Rect(0, 0, 4, 4).insetBy(3, 1), Rect::zero());
    // Insets name visual edges: the top is the low y only in flipped space.
    const EdgeInsets insets{1, 2, 3, 4};
    // The insets read top 1, left 2, bottom 3, right 4: width 20−2−4 = 14, height 10−1−3 = 6, and
    // y moves by the top inset when flipped and by the bottom one otherwise.
    EXPECT_EQ(Rect(0, 0, 20, 10).inset(insets, true), Rect(2, 1, 14, 6));
    EXPECT_EQ(Rect(0, 0, 20, 10).inset(insets, false), Rect(2, 3, 14, 6));
    // integral rounds outward: 0.2 to 1.2 becomes 0 to 2.
    EXPECT_EQ(Rect(0.2, 0.5, 1, 1).integral(), Rect(0, 0, 2, 2));
}

TEST(AffineTransform, InverseUndoesComposition) {
    const AffineTransform t = AffineTransform().translated(3, -2).scaled(2, -0.5).rotated(0.3);
    const Point p{1.25, -7.5};
    const Point q = t.inverted().apply(t.apply(p));
    EXPECT_NEAR(q.x, p.x, 1e-12);
    EXPECT_NEAR(q.y, p.y, 1e-12);
    // Steps apply innermost first: scale, then translate.
    const Point moved = AffineTransform().translated(10, 0).scaled(2, 2).apply(Point{1, 1});
    EXPECT_EQ(moved, (Point{12, 2}));
    EXPECT_FALSE(AffineTransform::scale(0, 1).isInvertible());
    // Scaling maps the y range 1–4 to -1 to -4, and the result is standardised to origin y -4 with
    // height 3.
    EXPECT_EQ(AffineTransform::scale(2, -1).apply(Rect(1, 1, 2, 3)), Rect(2, -4, 4, 3));
}

TEST(Color, HexParsing) {
    struct Case {
        std::string text;
        std::optional<Color> expected;
    };
    // Six or eight hex digits parse, with or without '#', and the last pair is alpha; four digits,
    // non-hex characters and empty text are rejected.
    const Case cases[] = {
        {"#FF8000", Color::srgb(1, 128 / 255.0, 0, 1)},
        {"ff800040", Color::srgb(1, 128 / 255.0, 0, 64 / 255.0)},
        {"#FF80", std::nullopt},
        {"#GG0000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Color::fromHex(c.text), c.expected) << c.text;
    const auto mid = Color::black().blended(0.25, Color::white());
    ASSERT_TRUE(mid);
    EXPECT_DOUBLE_EQ(mid->red(), 0.25);
    // A blend fraction of 7 gives exactly white, the same as a fraction of 1.
    EXPECT_EQ(Color::black().blended(7, Color::white()), Color::white());
}

}  // namespace
