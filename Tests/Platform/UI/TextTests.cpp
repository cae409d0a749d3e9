/*
 * Tests text measurement, shaping and drawing with the fonts loaded by the shared font registry.
 * Widths are compared within one unit per glyph. Drawings are rendered to bitmaps through
 * renderPoints, in flipped and unflipped contexts at scales 1 and 2, and are either compared pixel
 * by pixel or counted with inkPixels. Registry tests check that metrics are cached per face and
 * size, that only the registry's own font directory supplies families, and that face names map to
 * roles and weights.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/FontRegistry.h"
#include "RenderSupport.h"

using namespace zevro::platform::ui;
using zevro::platform::ui::testing::inkPixels;
using zevro::platform::ui::testing::renderPoints;

namespace {

// One Pango unit: widths are exact to this.
constexpr double kUnit = 1.0 / 1024;

// Counts UTF-8 code points by skipping continuation bytes, whose top two bits are 10; kerning adds
// one gap per code point, so the expected widths use this count.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Attributes with only a font and a kern set; a kern of 0 adds no gap.
TextAttributes attributes(Font font, double kern = 0) {
    TextAttributes a;
    a.font = font;
    a.kern = kern;
    return a;
}

TEST(Text, WidthIsTheSumOfAdvancesPlusAGapAfterEveryGlyph) {
    // Monospaced glyphs have one advance, so the sum is known independently.
    for (double size : {9.0, 11.0, 13.5}) {
        // The monospaced "M" width is the single advance; requiring it to be fractional shows
        // widths are not rounded, so sums stay exact to a unit.
        const double advance = measure("M", Font::monospacedSystem(size)).width;
        EXPECT_NE(advance, std::round(advance)) << "unrounded at " << size;
        EXPECT_NEAR(measure("M0i.", Font::monospacedSystem(size)).width, 4 * advance, 4 * kUnit);
    }
    struct Case {
        std::string text;
        Font font;
        double kern;
    };
    const Case cases[] = {
        {"SCENES", Font::system(12, FontWeight::bold), 0.06 * 12},
        {"FRONT", Font::system(10, FontWeight::semibold), 1.8},
        {"Output 1 · Main", Font::system(13), 0.18 * 13},
        {"≤ 12 字元", Font::system(11), 1.2},
    };
    for (const auto& c : cases) {
        const double plain = AttributedString(c.text, attributes(c.font)).size().width;
        const double kerned = AttributedString(c.text, attributes(c.font, c.kern)).size().width;
        // Kern is added after every glyph, the last included: "FRONT" at 1.8 gains 5 × 1.8 = 9
        // points.
        EXPECT_NEAR(kerned, plain + c.kern * codePoints(c.text), codePoints(c.text) * kUnit) << c.text;
    }
    // Runs keep their own kern; the sum is per glyph.
    AttributedString mixed("AB", attributes(Font::monospacedSystem(10), 2));
    mixed.append(AttributedString("CD", attributes(Font::monospacedSystem(10), 0.5)));
    const double advance = measure("M", Font::monospacedSystem(10)).width;
    // Each run keeps its own kern: 4 advances, plus 2 × 2 for "AB", plus 2 × 0.5 for "CD".
    EXPECT_NEAR(mixed.size().width, 4 * advance + 2 * 2 + 2 * 0.5, 4 * kUnit);
    EXPECT_EQ(mixed.runs().size(), 2u);
}

TEST(Text, InvalidUtf8IsRepairedNotFatal) {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8; the text must still measure wider than
    // the valid letters alone and draw ink.
    const std::string broken = "Dev\xff\xfeice";
    const AttributedString text(broken, attributes(Font::system(13)));
    EXPECT_GT(text.size().width, measure("Device", Font::system(13)).width);
    const Bitmap out = renderPoints({80, 20}, 1, true, [&](GraphicsContext&) { text.draw(Rect(0, 0, 80, 20)); });
    EXPECT_GT(inkPixels(out, 0, 0, 80, 20), 10);
}

TEST(Text, MonospacedDigitsHaveEqualWidths) {
    const Font tabular = Font::monospacedDigitSystem(12);
    // With tabular figures "1111" and "8888" match in width, while the plain system font makes the
    // ones narrower.
    EXPECT_DOUBLE_EQ(measure("1111", tabular).width, measure("8888", tabular).width);
    EXPECT_LT(measure("1111", Font::system(12)).width, measure("8888", Font::system(12)).width)
        << "proportional figures without the feature";
    EXPECT_TRUE(tabular.hasMonospacedDigits());
    EXPECT_FALSE(Font::system(12).hasMonospacedDigits());
}

TEST(Text, StringsDrawAsWrittenWithoutContextualAlternates) {
    // The interface font would draw arrows, a multiplication sign and a
    // different equals sign here, each with a width of its own.
    const std::vector<std::vector<std::string>> cases = {
        {"-", ">"}, {"1", "x", "2"}, {"<", "-", ">"}, {"=", ">"}, {"!", "="},
    };
    for (const Font& font : {Font::system(13), Font::system(11, FontWeight::bold)}) {
        for (const auto& parts : cases) {
            std::string joined;
            double apart = 0;
            for (const auto& part : parts) {
                joined += part;
                apart += measure(part, font).width;
            }
            // A joined string must be as wide as its parts measured apart, within a unit per part,
            // so no substituted glyph changed the width.
            EXPECT_NEAR(measure(joined, font).width, apart, parts.size() * kUnit) << joined;
        }
    }
    // Kerning keeps a gap after every character the string holds.
    const double kern = 1.5;
    const double plain = AttributedString("1x2 -> 3", attributes(Font::system(12))).size().width;
    // "1x2 -> 3" has 8 code points, so a kern of 1.5 adds 8 × 1.5 = 12 points.
    EXPECT_NEAR(AttributedString("1x2 -> 3", attributes(Font::system(12), kern)).size().width, plain + 8 * kern,
                8 * kUnit);
}

// Metrics come from a cache keyed by face and size, which returns the same reference for the same
// font, for its monospaced-digit variant and for a face name that aliases it. A new size or face
// gets its own entry, and doubling the size doubles the ascender to within two units.
TEST(Text, FontMetricsAreMeasuredOncePerFaceAndSize) {
    const FontRegistry& registry = FontRegistry::shared();
    const Font font = Font::system(17, FontWeight::medium);
    const FontMetrics& first = registry.metrics(font);
    EXPECT_GT(first.ascender, 0);
    EXPECT_GT(first.descender, 0);
    // Line height covers ascender plus descender, less one unit for rounding; both are positive.
    EXPECT_GE(first.lineHeight, first.ascender + first.descender - kUnit);
    EXPECT_EQ(font.ascender(), first.ascender);
    EXPECT_EQ(font.descender(), first.descender);
    EXPECT_EQ(font.lineHeight(), first.lineHeight);

    // The same entry, not a second measurement, for every font of that face and size.
    EXPECT_EQ(&registry.metrics(font), &first);
    EXPECT_EQ(&registry.metrics(font.withMonospacedDigits()), &first);
    EXPECT_EQ(&registry.metrics(*Font::named("AvenirNext-Medium", 17)), &first);
    // Another size or face is measured apart.
    const FontMetrics& larger = registry.metrics(font.withSize(34));
    EXPECT_NE(&larger, &first);
    EXPECT_NEAR(larger.ascender, 2 * first.ascender, 2 * kUnit);
    EXPECT_NE(&registry.metrics(Font::monospacedSystem(17, FontWeight::medium)), &first);
}

// Truncating to 60% of the full width must fit, keep the requested end and an ellipsis, and still
// use more than 45% of the width, so it cuts only what it must.
TEST(Text, TruncationKeepsTheRequestedEnd) {
    const AttributedString text("Output Speaker Channel 12", attributes(Font::system(13)));
    const double full = text.size().width;
    struct Case {
        ParagraphStyle::Break mode;
        std::string prefix, suffix;
    };
    const Case cases[] = {
        {ParagraphStyle::Break::truncateTail, "Output", "\u2026"},
        {ParagraphStyle::Break::truncateHead, "\u2026", "Channel 12"},
        {ParagraphStyle::Break::truncateMiddle, "Output", "12"},
    };
    for (const auto& c : cases) {
        const AttributedString cut = text.truncated(full * 0.6, c.mode);
        const std::string& s = cut.string();
        EXPECT_LE(cut.size().width, full * 0.6) << s;
        // rfind(prefix, 0) == 0 checks that s begins with the prefix.
        EXPECT_EQ(s.rfind(c.prefix, 0), 0u) << s;
        EXPECT_EQ(s.substr(s.size() - c.suffix.size()), c.suffix) << s;
        EXPECT_NE(s.find("\u2026"), std::string::npos) << s;
        EXPECT_GT(cut.size().width, full * 0.45) << "keeps as much as fits: " << s;
    }
    // At full width truncation returns the text unchanged, and clip mode never rewrites the
    // string, even at 10 points.
    EXPECT_EQ(text.truncated(full, ParagraphStyle::Break::truncateTail), text);
    EXPECT_EQ(text.truncated(10, ParagraphStyle::Break::clip), text);
}

TEST(Text, DrawingInARectShowsTheTruncatedTextUpright) {
    // A rect narrower than the text: what shows is the shortened string,
    // from the rect's top edge in either orientation.
    const Rect rect(4, 3, 90, 20);
    const Size canvas{100, 30};
    for (auto mode : {ParagraphStyle::Break::truncateTail, ParagraphStyle::Break::truncateMiddle,
                      ParagraphStyle::Break::truncateHead}) {
        TextAttributes a = attributes(Font::system(14));
        a.paragraph.lineBreak = mode;
        const AttributedString text("Output Speaker Channel 12 long name", a);
        const AttributedString expected = text.truncated(rect.width(), mode);
        // The text must be wider than the rect so that truncation really happens.
        ASSERT_NE(expected, text);
        for (double scale : {1.0, 2.0}) {
            const Bitmap reference =
                renderPoints(canvas, scale, true, [&](GraphicsContext&) { expected.draw(rect.origin); });
            const Bitmap flipped = renderPoints(canvas, scale, true, [&](GraphicsContext&) { text.draw(rect); });
            // The same rect counted from the bottom of the canvas.
            const Rect up(rect.minX(), canvas.height - rect.maxY(), rect.width(), rect.height());
            const Bitmap unflipped = renderPoints(canvas, scale, false, [&](GraphicsContext&) { text.draw(up); });
            // Counts pixels that differ from the reference in either context; both must match
            // exactly.
            int differing = 0;
            for (int y = 0; y < reference.pixelHeight(); ++y)
                for (int x = 0; x < reference.pixelWidth(); ++x)
                    differing += (*flipped.pixelAt(x, y) != *reference.pixelAt(x, y)) +
                                 (*unflipped.pixelAt(x, y) != *reference.pixelAt(x, y));
            EXPECT_EQ(differing, 0) << expected.string() << " at scale " << scale;
            EXPECT_GT(inkPixels(reference, 0, 0, reference.pixelWidth(), reference.pixelHeight()), 50);
        }
    }
}

// Fixed interface strings, with CJK text, symbols and escaped code points, must shape with no
// unknown glyphs in all three fonts.
TEST(Text, FixedStringsHaveRealGlyphsInThePrivateSet) {
    const std::string texts[] = {
        "\uFF0B Add",
        "Learning\u2026 (Esc 取消)",
        "≤ 12 字元",
        "需要 Developer ID 簽章版才能使用（entitlement 缺失）",
        "⌘ ▾ ⚙ ⇄ ▲ ▼ Ø · — − ∞ … → ↓ ✓ •",
        "\U0001F399 \U0001F512",
    };
    for (const auto& t : texts)
        for (const Font& font : {Font::system(13), Font::monospacedSystem(11), Font::system(12, FontWeight::bold)})
            EXPECT_EQ(AttributedString(t, attributes(font)).unknownGlyphCount(), 0) << t;
    EXPECT_GT(AttributedString("\xF0\x9F\xAB\xA8", attributes(Font::system(13))).unknownGlyphCount(), 0)
        << "a code point no font covers is reported";

    // The full-width plus draws ink where it stands.
    const AttributedString add("\uFF0B Add", attributes(Font::system(20)));
    const Size size = add.size();
    const Bitmap out = renderPoints({size.width + 2, size.height + 2}, 2, true,
                                    [&](GraphicsContext&) { add.draw(Point{1, 1}); });
    const double plusWidth = measure("\uFF0B", Font::system(20)).width;
    // At scale 2, the pixel columns from 2 to twice the plus's width must contain ink from the
    // first glyph.
    EXPECT_GT(inkPixels(out, 2, 0, static_cast<int>(plusWidth * 2), out.pixelHeight()), 20);
}

TEST(Text, OnlyThePrivateFontsAreConsulted) {
    // Every family the registry loaded must belong to the accepted list, and there must be at
    // least five of them.
    const auto families = FontRegistry::shared().familyNames();
    for (const auto& family : families)
        EXPECT_TRUE(family == "Inter" || family.rfind("DejaVu Sans", 0) == 0 || family.rfind("WenQuanYi", 0) == 0 ||
                    family == "Symbola" || family.rfind("Comfortaa", 0) == 0 || family == "Manrope" ||
                    family.rfind("Roboto", 0) == 0)
            << family;
    EXPECT_GE(families.size(), 5u);

    // A second registry over the same folder measures the same.
    FontRegistry again(FontRegistry::shared().fontDirectory());
    EXPECT_EQ(again.familyNames(), families);

    // The process id in the name keeps concurrent test processes apart; a directory with no fonts
    // makes the constructor throw FontRegistryError.
    const auto empty = std::filesystem::temp_directory_path() / ("zevro-no-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(empty);
    EXPECT_THROW(FontRegistry registry(empty), FontRegistryError);
    std::filesystem::remove(empty);
}

// Known face names give a font with a role and weight that keeps the name it was asked for;
// unknown names give no font.
TEST(Text, FaceNamesResolveThroughTheAliasTable) {
    struct Case {
        const char* name;
        std::optional<FontRole> role;
        FontWeight weight;
    };
    const Case cases[] = {
        {"DINAlternate-Bold", FontRole::system, FontWeight::bold},
        {"Menlo-Regular", FontRole::monospaced, FontWeight::regular},
        {"Menlo-Bold", FontRole::monospaced, FontWeight::bold},
        {"AvenirNext-DemiBold", FontRole::system, FontWeight::semibold},
        {"HelveticaNeue", FontRole::system, FontWeight::regular},
        {"AvenirNext-Sideways", std::nullopt, FontWeight::regular},
        {"Comic-Bold", std::nullopt, FontWeight::regular},
    };
    for (const auto& c : cases) {
        const auto font = Font::named(c.name, 12);
        ASSERT_EQ(font.has_value(), c.role.has_value()) << c.name;
        if (!font) continue;
        EXPECT_EQ(font->role(), *c.role) << c.name;
        EXPECT_EQ(font->weight(), c.weight) << c.name;
        EXPECT_EQ(font->postScriptName(), c.name);
    }
    // The alias draws exactly like the role it stands for.
    EXPECT_DOUBLE_EQ(measure("Legend", *Font::named("DINAlternate-Bold", 12)).width,
                     measure("Legend", Font::system(12, FontWeight::bold)).width);
    // withRoundedDesign gives nothing for the system font.
    EXPECT_FALSE(Font::system(12).withRoundedDesign());
}

// Text drawn at (2, 1) in a flipped context must match, pixel for pixel, the same text drawn at
// the mirrored point in an unflipped one.
TEST(Text, DrawsUprightInFlippedAndUnflippedContexts) {
    const AttributedString text("Tg", attributes(Font::system(24)));
    const Size size = text.size();
    const Size canvas{std::ceil(size.width) + 4, std::ceil(size.height) + 6};
    for (double scale : {1.0, 2.0}) {
        const Bitmap flipped = renderPoints(canvas, scale, true, [&](GraphicsContext&) { text.draw(Point{2, 1}); });
        // Bottom-left origin: the same place is canvas height − 1 − line height.
        const Bitmap unflipped = renderPoints(canvas, scale, false, [&](GraphicsContext&) {
            text.draw(Point{2, canvas.height - 1 - size.height});
        });
        int differing = 0;
        for (int y = 0; y < flipped.pixelHeight(); ++y)
            for (int x = 0; x < flipped.pixelWidth(); ++x) differing += *flipped.pixelAt(x, y) != *unflipped.pixelAt(x, y);
        EXPECT_EQ(differing, 0) << scale;
        EXPECT_GT(inkPixels(flipped, 0, 0, flipped.pixelWidth(), flipped.pixelHeight()), 50);
        // In a rect, right alignment puts the ink against the right edge.
        const Bitmap right = renderPoints(canvas, scale, true, [&](GraphicsContext&) {
            TextAttributes a = attributes(Font::system(24));
            a.paragraph.align = ParagraphStyle::Align::right;
            AttributedString("Tg", a).draw(Rect(0, 0, canvas.width, canvas.height));
        });
        // With right alignment across the whole canvas, the leftmost 3 points carry no ink, while
        // the right half of the text's width does.
        const int w = right.pixelWidth(), h = right.pixelHeight();
        EXPECT_EQ(inkPixels(right, 0, 0, static_cast<int>(3 * scale), h), 0);
        EXPECT_GT(inkPixels(right, w - static_cast<int>(size.width * scale / 2), 0, w, h), 10);
    }
}

}  // namespace
