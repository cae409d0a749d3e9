/*
 * Exercises RenderKit, which loads a folder of PNG parts described by manifest.json and draws them
 * in place of vector shapes when the theme is bound to a kit. The fixture points RenderKit's root
 * at a temporary folder and clears the diagnostics log; teardown drops the override and restores
 * the fentolight base theme, because both are process-wide. writeKit builds a complete kit that
 * other tests then break or extend by rewriting its manifest. The tests cover loading and caching,
 * the outset, each failure's log lines and vector fallback, baked backplate rectangles, tinted
 * composition and its cache, and the shipped kits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/RenderKit.h"
#include "ZevroMonitorApp/Look/Theme.h"
#include "ZevroMonitorApp/Look/LookRendering.h"

using namespace zevro;
using namespace zevro::testing_support;
using nlohmann::json;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Rect;

namespace {

namespace fs = std::filesystem;

// A solid PNG of `w` × `h` pixels.
void writeImage(const fs::path& file, int w, int h, Color color) {
    // Each 0…1 channel is scaled to 0…255 and truncated rather than rounded before it is stored.
    Bitmap bitmap(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bitmap.setPixel(x, y,
                            {static_cast<std::uint8_t>(color.red() * 255), static_cast<std::uint8_t>(color.green() * 255),
                             static_cast<std::uint8_t>(color.blue() * 255), static_cast<std::uint8_t>(color.alpha() * 255)});
    // A fatal assertion here returns only from this helper; the calling test keeps running, but
    // the failure is still recorded.
    ASSERT_TRUE(bitmap.writePNG(file));
}

// Every part is declared as 40×20 points with 4-point insets on each side; only the kind, outset
// and list of extra passes vary.
json partSpec(const char* kind, double outset, std::vector<std::string> passes) {
    return {{"kind", kind}, {"size", {40, 20}}, {"insets", {4, 4, 4, 4}}, {"outset", outset}, {"passes", passes}};
}

class RenderKitTest : public ::testing::Test {
protected:
    RenderKitTest() {
        // Root and log are shared by the whole process; setting them before each test makes
        // RenderKit::named look in this test's folder and lets log checks start from nothing.
        RenderKit::setRootOverride(folder.path());
        DiagnosticsLog::shared().clearForTest();
    }
    ~RenderKitTest() override {
        // Undoing both here keeps a kit or theme left over from one test from changing what the
        // next test draws.
        RenderKit::setRootOverride(std::nullopt);
        Theme::setBase(*ThemePalette::named("fentolight"));
    }

    // A complete kit: every part the keys draw, the caps tintable.
    json writeKit(const std::string& folderName, const std::string& id) {
        const fs::path kit = folder.path() / folderName;
        fs::create_directories(kit);
        // Sockets and plate are nine-slice parts with no passes. The two caps are fixed parts that
        // list luma and gloss, so each also gets a _luma and a _gloss image.
        json parts = json::object();
        for (const char* name : {"key_socket_up", "key_socket_down", "plate"}) {
            writeImage(kit / (std::string(name) + ".png"), 88, 56, Color::srgb(0.2, 0.3, 0.9, 1));
            parts[name] = partSpec("nine", 4, {});
        }
        for (const char* name : {"key_cap_up", "key_cap_down"}) {
            writeImage(kit / (std::string(name) + ".png"), 88, 56, Color::srgb(0.9, 0.9, 0.9, 1));
            writeImage(kit / (std::string(name) + "_luma.png"), 88, 56, Color::srgb(0.8, 0.8, 0.8, 1));
            writeImage(kit / (std::string(name) + "_gloss.png"), 88, 56, Color::srgb(0.1, 0.1, 0.1, 0.5));
            parts[name] = partSpec("fixed", 4, {"luma", "gloss"});
        }
        json manifest = {{"kit", id}, {"pxPerPt", 2}, {"parts", parts}};
        writeManifest(folderName, manifest);
        return manifest;
    }
    void writeManifest(const std::string& folderName, const json& manifest) {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before any later load reads it.
        std::ofstream(folder.path() / folderName / "manifest.json") << manifest.dump();
    }
    // Returns at most the 50 newest lines, which is enough for every check below.
    static std::vector<std::string> logLines() { return DiagnosticsLog::shared().recent(50); }
    static bool endsWith(const std::string& line, const std::string& tail) {
        return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }

    TemporaryFolder folder{"zevro-render-kit"};
};

// What a key draws in a machined theme bound to `kitID` (none: no kit).
Bitmap keyDrawnWith(std::optional<std::string> kitID) {
    const ThemePalette satin = *ThemePalette::named("satin");
    // Both variants use the satin colours, so any difference between them comes from the kit
    // alone; without an id the plain satin theme draws vector keys.
    Theme::setBase(kitID ? ThemePalette::cloneForStudioKit(satin, "satin-kit", "Satin kit", *kitID) : satin);
    // Renders a 60×40-point canvas at scale 2 with a flipped origin.
    return renderLook({60, 40}, {2, true}, [](const Canvas&) {
        MetalStyle::drawKey(Rect(10, 10, 40, 20), 4, Color::srgb(0.9, 0.2, 0.1, 1), false, false);
    });
}

TEST_F(RenderKitTest, ACompleteKitLoadsAndKeysDrawItsPartsInsteadOfVectors) {
    writeKit("studio", "studio");
    const auto kit = RenderKit::named("studio");
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->pxPerPt(), 2);
    ASSERT_TRUE(kit->part("key_cap_up"));
    EXPECT_EQ(kit->part("key_cap_up")->size, (platform::ui::Size{40, 20}));
    EXPECT_EQ(kit->part("key_cap_up")->beauty->size(), (platform::ui::Size{40, 20}));
    EXPECT_TRUE(kit->part("key_cap_up")->luma);
    EXPECT_FALSE(kit->part("plate")->luma);
    // A second lookup returns the same pointer, so loaded kits are cached by name.
    EXPECT_EQ(RenderKit::named("studio"), kit);  // cached
    EXPECT_TRUE(logLines().empty());
    // The key drawn from kit images must differ visibly from the vector key in more than 100
    // pixels.
    EXPECT_GT(pixelsDiffering(keyDrawnWith("studio"), keyDrawnWith(std::nullopt), 8), 100);
}

TEST_F(RenderKitTest, DrawGrowsTheRectangleByTheOutset) {
    writeKit("studio", "studio");
    const auto kit = RenderKit::named("studio");
    ASSERT_TRUE(kit);
    // The same points must hit for every scale and flip in kOrientations, so the outset is
    // measured in points regardless of orientation.
    for (const auto o : kOrientations) {
        const Bitmap drawn = renderLook({60, 40}, o, [&](const Canvas& c) { kit->draw("plate", c.place(Rect(10, 10, 40, 20))); });
        // Point coordinates are multiplied by the scale to pick a pixel, and only its alpha is
        // read.
        const auto at = [&](double x, double y) { return drawn.pixelAt(int(x * o.scale), int(y * o.scale))->a; };
        EXPECT_EQ(at(6.2, 6.2), 255) << o.scale << o.flipped;     // inside the grown rectangle (6, 6, 48, 28)
        EXPECT_EQ(at(53.8, 33.8), 255) << o.scale << o.flipped;
        EXPECT_EQ(at(5.5, 20), 0) << o.scale << o.flipped;        // just outside it
        EXPECT_EQ(at(30, 34.5), 0) << o.scale << o.flipped;
    }
    // Asking for a part the kit lacks draws nothing and does not fail.
    EXPECT_TRUE(isBlank(renderLook({60, 40}, {1, true}, [&](const Canvas&) { kit->draw("no-such-part", Rect(0, 0, 60, 40)); })));
}

// Each broken kit fails with its own line and then the failed-to-load line,
// once; keys then draw exactly their vector look.
struct Breakage {
    const char* name;
    // Changes the written kit on disk or in the manifest; setting the manifest to null tells the
    // test not to write it back.
    std::function<void(RenderKitTest&, const fs::path&, json&)> breakIt;
    // No value means the broken kit logs only the shared failed-to-load line.
    std::optional<std::string> ownLine;  // tail of the line before the failed-to-load line
};

class RenderKitFailureTest : public RenderKitTest, public ::testing::WithParamInterface<Breakage> {};

TEST_P(RenderKitFailureTest, LogsOnceAndKeysDrawTheVectorFallback) {
    const Breakage& b = GetParam();
    json manifest = writeKit("broken", "broken");
    b.breakIt(*this, folder.path() / "broken", manifest);
    // A null manifest means breakIt deleted the kit or wrote its own bad file, which writing the
    // manifest would undo.
    if (!manifest.is_null()) writeManifest("broken", manifest);

    EXPECT_FALSE(RenderKit::named("broken"));
    // The second lookup must neither succeed nor log again, so a failed load is remembered rather
    // than retried.
    EXPECT_FALSE(RenderKit::named("broken"));
    auto lines = logLines();
    const std::string failed = "RenderKit: failed to load 'broken' — falling back to vector drawing";
    // Exactly the breakage's own line, when it has one, followed by the failed-to-load line;
    // anything more means something was logged twice.
    ASSERT_EQ(lines.size(), b.ownLine ? 2u : 1u) << b.name;
    if (b.ownLine) {
        EXPECT_TRUE(endsWith(lines[0], *b.ownLine)) << lines[0];
    }
    EXPECT_TRUE(endsWith(lines.back(), failed)) << lines.back();

    // A difference of 0 means the broken kit leaves no trace: keys draw exactly as with no kit at
    // all.
    EXPECT_EQ(largestDifference(keyDrawnWith("broken"), keyDrawnWith(std::nullopt)), 0) << b.name;
}

INSTANTIATE_TEST_SUITE_P(
    Broken, RenderKitFailureTest,
    ::testing::Values(
        Breakage{"missing kit", [](RenderKitTest&, const fs::path& kit, json& m) { fs::remove_all(kit); m = nullptr; },
                 std::nullopt},
        Breakage{"kit id mismatch", [](RenderKitTest&, const fs::path&, json& m) { m["kit"] = "other"; },
                 "RenderKit: manifest kit id mismatch (manifest=other, requested=broken)"},
        Breakage{"part without its file",
                 [](RenderKitTest&, const fs::path& kit, json&) { fs::remove(kit / "key_cap_up.png"); },
                 "key_cap_up.png"},
        Breakage{"luma listed but missing",
                 [](RenderKitTest&, const fs::path& kit, json&) { fs::remove(kit / "key_cap_down_luma.png"); },
                 "RenderKit: key_cap_down lists 'luma' but key_cap_down_luma.png is missing/unreadable"},
        Breakage{"part of the wrong size", [](RenderKitTest&, const fs::path&, json& m) { m["parts"]["plate"]["size"] = {40}; },
                 std::nullopt},
        Breakage{"insets too short",
                 [](RenderKitTest&, const fs::path&, json& m) { m["parts"]["plate"]["insets"] = {1, 2, 3}; }, std::nullopt},
        Breakage{"no passes", [](RenderKitTest&, const fs::path&, json& m) { m["parts"]["plate"].erase("passes"); },
                 std::nullopt},
        Breakage{"no outset", [](RenderKitTest&, const fs::path&, json& m) { m["parts"]["plate"].erase("outset"); },
                 std::nullopt},
        Breakage{"unknown kind", [](RenderKitTest&, const fs::path&, json& m) { m["parts"]["plate"]["kind"] = "Nine"; },
                 "RenderKit: plate has unknown kind 'Nine'"},
        Breakage{"not JSON",
                 [](RenderKitTest&, const fs::path& kit, json& m) {
                     // Writes JSON that stops partway through, so parsing fails and the manifest
                     // must not be rewritten afterwards.
                     std::ofstream(kit / "manifest.json") << "{\"kit\": ";
                     m = nullptr;
                 },
                 std::nullopt}),
    [](const ::testing::TestParamInfo<Breakage>& info) {
        // Test parameter names may only hold letters, digits and underscores, so spaces become
        // underscores.
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(RenderKitTest, GlossMayBeAbsentWhenItIsNotListed) {
    json manifest = writeKit("studio", "studio");
    // The passes list drops "gloss" and names an unrecognised "sparkle"; the kit must still load,
    // and the missing gloss file is then no error.
    manifest["parts"]["key_cap_up"]["passes"] = {"luma", "sparkle"};
    writeManifest("studio", manifest);
    fs::remove(folder.path() / "studio" / "key_cap_up_gloss.png");
    const auto kit = RenderKit::named("studio");
    ASSERT_TRUE(kit);
    EXPECT_FALSE(kit->part("key_cap_up")->gloss);
}

TEST_F(RenderKitTest, BakedRectanglesMatchWithinOnePointOfTheirKind) {
    json manifest = writeKit("baked", "baked");
    writeImage(folder.path() / "baked" / "face.png", 200, 100, Color::srgb(0.5, 0.5, 0.5, 1));
    // A 200×100-pixel backplate image over 100×50 points, with one baked screen rectangle at (10,
    // 10, 30, 12) from the top.
    manifest["backplate"] = {{"file", "face.png"},
                             {"sizePt", {100, 50}},
                             {"baked", {{{"kind", "screen"}, {"owner", "readout"}, {"rect", {10, 10, 30, 12}}}}}};
    writeManifest("baked", manifest);
    const auto kit = RenderKit::named("baked");
    ASSERT_TRUE(kit);
    ASSERT_TRUE(kit->backplate());
    EXPECT_EQ(kit->designSize(), (platform::ui::Size{100, 50}));
    // A rectangle counts as baked when each edge lies within one point of the entry and the kind
    // matches; 1.5 points off, or a different kind, does not match.
    EXPECT_TRUE(kit->isBaked("screen", Rect(11, 9, 30, 12)));        // every edge within one point
    EXPECT_TRUE(kit->isBaked("screen", Rect(9, 11, 30, 12)));
    EXPECT_FALSE(kit->isBaked("screen", Rect(11.5, 10, 30, 12)));    // 1.5 points off
    EXPECT_FALSE(kit->isBaked("channel", Rect(10, 10, 30, 12)));     // another kind

    // In a window: the content view's coordinates, turned to a top-left origin when unflipped.
    Theme::setBase(ThemePalette::cloneForStudioKit(*ThemePalette::named("satin"), "s", "S", "baked"));
    platform::ui::Window window(Rect(0, 0, 100, 50));
    auto content = std::make_shared<platform::ui::View>(Rect(0, 0, 100, 50));
    window.setContentView(content);
    auto child = std::make_shared<platform::ui::View>(Rect(5, 20, 60, 30));
    content->addSubview(child);
    // The baked entry (10, 10, 30, 12) from the top is y = 50 − 22 = 28 from the bottom, 8 in the child.
    EXPECT_TRUE(RenderKit::bakedCheck("screen", *child, Rect(5, 8, 30, 12)));
    // y = 10 is 2 points from the expected 8, beyond the one-point tolerance.
    EXPECT_FALSE(RenderKit::bakedCheck("screen", *child, Rect(5, 10, 30, 12)));
}

// A missing backplate image logs one line but keeps the kit, its design size and its baked list;
// with no backplate, nothing reports as baked.
TEST_F(RenderKitTest, AMissingBackplateKeepsTheKitWithNothingBaked) {
    json manifest = writeKit("bare", "bare");
    manifest["backplate"] = {{"file", "gone.png"},
                             {"sizePt", {100, 50}},
                             {"baked", {{{"kind", "screen"}, {"owner", "x"}, {"rect", {10, 10, 30, 12}}}}}};
    writeManifest("bare", manifest);
    const auto kit = RenderKit::named("bare");
    ASSERT_TRUE(kit);
    EXPECT_FALSE(kit->backplate());
    EXPECT_EQ(kit->designSize(), (platform::ui::Size{100, 50}));
    ASSERT_EQ(kit->baked().size(), 1u);
    EXPECT_FALSE(kit->isBaked("screen", Rect(10, 10, 30, 12)));
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(endsWith(lines[0], "RenderKit: backplate file 'gone.png' missing or unreadable"));
}

TEST_F(RenderKitTest, TintedPartsAreComposedOncePerTintAndTheCacheHalvesWhenFull) {
    writeKit("studio", "studio");
    const auto kit = RenderKit::named("studio");
    ASSERT_TRUE(kit);
    // The key joins the kit, the part and the tint's channels scaled to 0…255, so tints that round
    // to the same integers share one entry.
    EXPECT_EQ(RenderKit::tintKey("K", "P", Color::srgb(1, 0, 0, 1)), "K|P|255,0,0,255");
    const auto drawTint = [&](Color tint) {
        return renderLook({60, 40}, {2, true}, [&](const Canvas&) { kit->drawTinted("key_cap_up", Rect(10, 10, 40, 20), tint); });
    };
    const Bitmap red = drawTint(Color::srgb(1, 0, 0, 1));
    EXPECT_EQ(RenderKit::tintedCacheCount(), 1u);
    // 1.001 × 255 = 255.255 rounds to 255 and 0.001 × 255 = 0.255 rounds to 0, so this hits the
    // cached red.
    drawTint(Color::srgb(1.001, 0.001, 0, 1));  // rounds to the same integers
    EXPECT_EQ(RenderKit::tintedCacheCount(), 1u);
    drawTint(Color::srgb(1, 0, 0, 0.5));  // alpha alone makes a new one
    EXPECT_EQ(RenderKit::tintedCacheCount(), 2u);

    // Luma × tint, cut to the luma's coverage, then the gloss screened over it.
    const auto centre = *red.colorAt(60, 40);
    // Red is luma 0.8 × tint 1 = 0.8, then the gloss at 0.1 with alpha 0.5 screened over it gives
    // 0.8 + 0.05 × 0.2 = 0.81. Green is 0.8 × 0 = 0, plus 0.05 from the gloss.
    EXPECT_NEAR(centre.red(), 0.8 + 0.1 * 0.5 * (1 - 0.8), 0.02);
    EXPECT_NEAR(centre.green(), 0.1 * 0.5, 0.02);
    // A part without a luma pass draws plainly.
    EXPECT_EQ(largestDifference(
                  renderLook({60, 40}, {2, true}, [&](const Canvas&) { kit->drawTinted("plate", Rect(10, 10, 40, 20), Color::black()); }),
                  renderLook({60, 40}, {2, true}, [&](const Canvas&) { kit->draw("plate", Rect(10, 10, 40, 20)); })),
              0);

    // Together with the two tints already cached, green levels 2…255 add 254 more, filling the
    // cache at 256.
    for (int i = 2; i < 256; ++i) drawTint(Color::srgb(0, i / 255.0, 0, 1));
    EXPECT_EQ(RenderKit::tintedCacheCount(), 256u);
    drawTint(Color::srgb(0, 0, 1, 1));  // the 257th
    // The 257th tint halves the cache to 128 entries and then adds itself, giving 129.
    EXPECT_EQ(RenderKit::tintedCacheCount(), 129u);
}

// Each palette ships kit studio-<id> at 2 pixels per point and studio-<id>-1x at 1; all must load
// without logging, and their decoded bytes must stay within the budget.
TEST(ShippedRenderKits, EveryThemesKitLoadsAtBothDensities) {
    DiagnosticsLog::shared().clearForTest();
    for (const auto& palette : ThemePalette::all()) {
        for (const std::string suffix : {"", "-1x"}) {
            const auto kit = RenderKit::named("studio-" + palette.id + suffix);
            ASSERT_TRUE(kit) << palette.id << suffix;
            EXPECT_EQ(kit->pxPerPt(), suffix.empty() ? 2 : 1);
            for (const char* part : {"screen", "key_socket_up", "key_socket_down", "key_cap_up", "key_cap_down", "plate",
                                     "channel", "well", "fader_cap", "panel"})
                EXPECT_TRUE(kit->part(part)) << part;
            EXPECT_EQ(kit->part("channel")->kind, RenderKit::SliceKind::threeVertical);
            const auto [w, h] = kit->part("key_cap_up")->beauty->pixelSize();
            // Cap images are (40 + 4) × (28 + 4) points times pxPerPt: 88×64 pixels at 2x and
            // 44×32 at 1x.
            EXPECT_EQ(w, int((40 + 4) * kit->pxPerPt()));
            EXPECT_EQ(h, int((28 + 4) * kit->pxPerPt()));
        }
    }
    EXPECT_TRUE(DiagnosticsLog::shared().recent(10).empty());
    EXPECT_GT(RenderKit::cachedDecodedBytes(), 0u);
    EXPECT_LE(RenderKit::cachedDecodedBytes(), RenderKit::decodedByteBudget);
}

}  // namespace
