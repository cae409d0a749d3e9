/*
 * Tests for the desk look. They cover parsing of the desk layout JSON, the working-directory
 * resource search, loading desk kits per accent with their cache and diagnostics, the print
 * colours and faces, and a contact sheet over every theme and accent. Kits and themes are
 * process-wide state, so the DeskKitTest fixture clears the diagnostics log before each test and
 * afterwards resets the search root override, the base theme and the accent. copyShipped lets a
 * test damage a private copy of a kit while the shipped files stay untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/GraphicsContext.h"
#include "Support/TemporaryFolder.h"
#include "ZevroMonitorApp/Diagnostics/DiagnosticsLog.h"
#include "ZevroMonitorApp/Look/ColorHex.h"
#include "ZevroMonitorApp/Look/DeskKit.h"
#include "ZevroMonitorApp/Look/DeskLayout.h"
#include "ZevroMonitorApp/Look/DeskPrint.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/LookResources.h"
#include "ZevroMonitorApp/Look/RenderKit.h"
#include "ZevroMonitorApp/Look/Theme.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Rect;
namespace fs = std::filesystem;

namespace {

// An element is dropped when its rect does not have four numbers, as "b" shows. Optional fields of
// the wrong JSON type read as absent: "approved": 1 is not a boolean, and "frames": 3.5 is not a
// whole count. "c" is kept even though its rect height is 0.
TEST(DeskLayoutFile, ParsesRequiredKeysAndDefaultsTheRest) {
    const auto layout = DeskLayout::parse(R"({"name": "d", "approved": 1, "sizePt": [1400, 1000], "elements": [
        {"id": "a", "kind": "key", "rect": [1, 2, 3, 4], "frames": 3.5, "count": 3, "size": "9"},
        {"id": "b", "kind": "key", "rect": [10, 20, 30]},
        {"id": "c", "kind": "engrave", "rect": [0, 0, 10, 0], "radius": 2, "lit": "red", "style": "brand"},
        {"id": "d", "kind": "key", "rect": [5, 5, 5, 5], "role": "mon.settings.12"}]})");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->sizePt, (platform::ui::Size{1400, 1000}));
    EXPECT_FALSE(layout->approved);
    ASSERT_EQ(layout->elements.size(), 3u);  // "b" dropped, order kept
    EXPECT_EQ(layout->elements[0].id, "a");
    EXPECT_EQ(layout->elements[1].id, "c");
    EXPECT_EQ(layout->elements[0].rect, Rect(1, 2, 3, 4));
    EXPECT_EQ(layout->elements[0].radius, 0);
    EXPECT_EQ(layout->elements[0].role, "");
    EXPECT_FALSE(layout->elements[0].frames);
    EXPECT_EQ(layout->elements[0].count, 3);
    EXPECT_FALSE(layout->elements[0].size);  // a number as a string is no number
    EXPECT_EQ(layout->elements[1].style, "brand");
    // element(kind, role) finds an element by kind and role, not by id. deskRoleIndex reads the
    // trailing number of a role, so "mon.settings.12" gives 12 and "main.dim" gives none.
    EXPECT_EQ(layout->element("key", "mon.settings.12")->id, "d");
    EXPECT_EQ(deskRoleIndex(layout->elements[2].role), 12);
    EXPECT_FALSE(deskRoleIndex("main.dim"));
}

// Each text is refused as a whole: a three-number sizePt, an element that is not an object, a
// missing name, an array at the top level, and text that is not JSON.
TEST(DeskLayoutFile, RefusesABrokenTopLevel) {
    for (const char* text : {R"({"name": "d", "sizePt": [1400, 1000, 0], "elements": []})",
                             R"({"name": "d", "sizePt": [1400, 1000], "elements": [{"id": "a", "kind": "key", "rect": [1, 2, 3, 4]}, 7]})",
                             R"({"sizePt": [1, 1], "elements": []})", R"([1, 2])", "not json"})
        EXPECT_FALSE(DeskLayout::parse(text)) << text;
    // The smallest accepted file has a name, a two-number sizePt and an empty elements array, so
    // "approved" is optional.
    EXPECT_TRUE(DeskLayout::parse(R"({"name": "d", "sizePt": [1, 1], "elements": []})"));
}

// DeskLayout::load reads the shipped layout, not an inline string.
TEST(DeskLayoutFile, TheShippedLayoutNamesEnoughKeysWithKnownRoles) {
    const auto layout = DeskLayout::load();
    ASSERT_TRUE(layout);
    const auto keys = layout->elementsOfKind("key");
    int names = 0;
    for (const auto* w : layout->elementsOfKind("window"))
        if (w->role.rfind("src.strip.name.", 0) == 0 || w->role.rfind("mon.strip.name.", 0) == 0) ++names;
    EXPECT_GE(keys.size() + names, 74u);
    EXPECT_TRUE(layout->element("sec.bridge"));
    EXPECT_TRUE(layout->element("window", "spatial.room"));
    for (const auto* key : keys) {
        // A key's lit value is either empty or one of the four lamp colours, and every key must
        // carry a role.
        EXPECT_TRUE(key->lit.empty() || key->lit == "warm" || key->lit == "cyan" || key->lit == "amber" ||
                    key->lit == "red")
            << key->id;
        EXPECT_FALSE(key->role.empty()) << key->id;
    }
}

// The working directory is searched only when a developer mode allows it,
// and then at most five ancestors up.
TEST(LookResourceSearch, ThePlantedWorkingDirectoryCountsOnlyInDeveloperModes) {
    TemporaryFolder folder{"zevro-look-cwd"};
    // "Resources" sits under "a", which is the fifth ancestor of "f" (e, d, c, b, a).
    const fs::path deep = folder.path() / "a" / "b" / "c" / "d" / "e" / "f";
    fs::create_directories(deep);
    fs::create_directories(folder.path() / "a" / "Resources" / "Planted");
    std::ofstream(folder.path() / "a" / "Resources" / "Planted" / "x.json") << "{}";
    const fs::path previous = fs::current_path();
    fs::current_path(deep);
    // Developer mode is still off here, so the planted file stays hidden even though it is within
    // reach.
    EXPECT_FALSE(LookResources::find("Planted/x.json", 5));
    LookResources::setSearchesWorkingDirectory(true);
    EXPECT_TRUE(LookResources::find("Planted/x.json", 5));  // five levels up
    EXPECT_FALSE(LookResources::find("Planted/x.json", 4));
    // From "e", "a" is only four ancestors up, so a depth of 4 now reaches it.
    fs::current_path(deep / "..");
    EXPECT_TRUE(LookResources::find("Planted/x.json", 4));
    // Both the mode and the working directory are process-wide, so both are put back. The checks
    // above use EXPECT so that this cleanup always runs.
    LookResources::setSearchesWorkingDirectory(false);
    fs::current_path(previous);
}

class DeskKitTest : public ::testing::Test {
protected:
    DeskKitTest() { DiagnosticsLog::shared().clearForTest(); }
    ~DeskKitTest() override {
        DeskKit::setSearchRootOverride(std::nullopt);
        Theme::setBase(*ThemePalette::named("fentolight"));
        Theme::setAccent(DeskAccent::default_);
    }
    // A copy of a shipped kit under a root of the test's own.
    fs::path copyShipped(const std::string& id) {
        // Desk kits are copied from RenderKit's shipped root.
        const auto shipped = RenderKit::root();
        EXPECT_TRUE(shipped);
        fs::copy(*shipped / id, folder.path() / id, fs::copy_options::recursive);
        // The override is set only after the copy, so DeskKit::named reads the copy from here on.
        // The fixture's destructor clears it again.
        DeskKit::setSearchRootOverride(folder.path());
        return folder.path() / id;
    }
    TemporaryFolder folder{"zevro-desk-kit"};
};

// Every shipped desk kit must load for every accent with three caps, knob layers, 21 LEDs and an
// "accent" colour. No diagnostics may be logged along the way.
TEST_F(DeskKitTest, ShippedKitsLoadForEveryAccentWithTheirOverlay) {
    for (const char* id : {"desk-fentolight", "desk-noir", "desk-silver", "desk-midnight"})
        for (const DeskAccent accent : platform::allCases<DeskAccent>()) {
            const auto kit = DeskKit::named(id, accent);
            ASSERT_TRUE(kit) << id;
            EXPECT_EQ(kit->accent(), accent) << id;
            EXPECT_EQ(kit->caps().size(), 3u);
            EXPECT_TRUE(kit->knobLayers());
            EXPECT_EQ(kit->leds().size(), 21u);
            EXPECT_TRUE(kit->color("accent"));
        }
    EXPECT_TRUE(DiagnosticsLog::shared().recent(10).empty());
    // At most the plain kit and one accent kit of an id stay cached.
    int noir = 0;
    // Cache keys have the form "id|accent". Loading every accent must evict older accent kits,
    // which keeps the decoded bytes within the budget.
    for (const auto& key : DeskKit::cachedKeys()) noir += key.rfind("desk-noir|", 0) == 0;
    EXPECT_LE(noir, 2);
    EXPECT_LE(DeskKit::cachedDecodedBytes(), DeskKit::decodedByteBudget);
}

TEST_F(DeskKitTest, KnobAndKnurlFramesFollowThePosition) {
    const auto kit = DeskKit::named("desk-noir", DeskAccent::default_);
    ASSERT_TRUE(kit);
    ASSERT_EQ(kit->knobFrames(), 64);
    // knobFrame maps a position from 0 to 1 onto frames 0 to 63. Positions above 1 clamp to the
    // last frame, as 7 gives 63.
    EXPECT_EQ(kit->knobFrame(0), 0);
    EXPECT_EQ(kit->knobFrame(0.5), 32);  // 31.5 away from zero
    EXPECT_EQ(kit->knobFrame(1), 63);
    EXPECT_EQ(kit->knobFrame(7), 63);
    // Period 7.5°, reference 90°, 15 frames.
    EXPECT_EQ(kit->knurlIndex(0), 0);
    EXPECT_EQ(kit->knurlIndex(1), 0);
    EXPECT_EQ(kit->knurlIndex(0.01), 10);
    // knobImage returns the same shared image on a second call, so frames are decoded once.
    const auto frame = kit->knobImage(63);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), (platform::ui::Size{120, 120}));
    EXPECT_EQ(kit->knobImage(63), frame);  // cached
    EXPECT_TRUE(kit->knurlImage(14));
    // A cap whose rect falls outside the plate image yields none.
    EXPECT_FALSE(kit->cap(CapState::idle, Rect(5000, 5000, 20, 20)));
    const auto cap = kit->cap(CapState::lit, kit->leds().empty() ? Rect() : Rect(1004, 356, 76, 36));
    ASSERT_TRUE(cap);
    // The 76 × 36 point cap comes back at twice its point size in pixels.
    EXPECT_EQ(cap->pixelSize(), (std::pair<int, int>{152, 72}));
}

TEST_F(DeskKitTest, ColourValuesReadTheLowTwentyFourBits) {
    // colorValue trims whitespace and keeps only the low 24 bits, so the leading FF of an
    // eight-digit value is ignored. A non-hex digit or an empty string gives none.
    EXPECT_EQ(hexValue(*DeskKit::colorValue(" #1a2b3c ")), 0x1A2B3Cu);
    EXPECT_EQ(hexValue(*DeskKit::colorValue("#FF112233")), 0x112233u);
    EXPECT_FALSE(DeskKit::colorValue("#12345G"));
    EXPECT_FALSE(DeskKit::colorValue(""));
}

TEST_F(DeskKitTest, AMisplacedAccentFolderFallsBackToThePlainKitOnce) {
    // The blue accent folder's manifest is rewritten to claim "green", so the blue accent kit is
    // misplaced.
    const fs::path kit = copyShipped("desk-noir");
    {
        auto manifest = nlohmann::json::parse(std::ifstream(kit / "accent-blue" / "manifest.json"));
        manifest["accent"] = "green";
        std::ofstream(kit / "accent-blue" / "manifest.json") << manifest.dump();
    }
    const auto first = DeskKit::named("desk-noir", DeskAccent::blue);
    ASSERT_TRUE(first);
    // The plain kit is returned in its place, reporting the default accent.
    EXPECT_EQ(first->accent(), DeskAccent::default_);
    // The second request returns the cached fallback pointer, which is why exactly one log line
    // appears.
    EXPECT_EQ(DeskKit::named("desk-noir", DeskAccent::blue), first);
    const auto lines = DiagnosticsLog::shared().recent(10);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("DeskKit: accent 'blue' of 'desk-noir' failed to load — the desk keeps its default colour"),
              std::string::npos);
    // Switching to another accent evicts the previous accent kit.
    ASSERT_TRUE(DeskKit::named("desk-noir", DeskAccent::teal));
    ASSERT_TRUE(DeskKit::named("desk-noir", DeskAccent::violet));
    const auto keys = DeskKit::cachedKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "desk-noir|teal"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "desk-noir|violet"), 1);
}

TEST_F(DeskKitTest, AMissingImageFailsThePlainKitAndTheMainWindowUsesCards) {
    const fs::path kit = copyShipped("desk-silver");
    // Removing one cap image fails the plain kit, and with it every accent kit of that id.
    fs::remove(kit / "caps_pressed.png");
    EXPECT_FALSE(DeskKit::named("desk-silver", DeskAccent::default_));
    EXPECT_FALSE(DeskKit::named("desk-silver", DeskAccent::green));
    const auto lines = DiagnosticsLog::shared().recent(10);
    ASSERT_GE(lines.size(), 2u);
    // The missing-image line comes before the card-layout fallback line.
    EXPECT_NE(lines[0].find("DeskKit: missing or unreadable image"), std::string::npos);
    EXPECT_NE(lines[1].find("DeskKit: failed to load 'desk-silver' — main window falls back to card layout"),
              std::string::npos);
    // An empty root fails everything, and clearing the override finds the shipped kits again.
    DeskKit::setSearchRootOverride(folder.path() / "empty");
    EXPECT_FALSE(DeskKit::named("desk-noir", DeskAccent::default_));
    DeskKit::setSearchRootOverride(std::nullopt);
    EXPECT_TRUE(DeskKit::named("desk-noir", DeskAccent::default_));
}

TEST_F(DeskKitTest, PrintColoursComeFromTheCurrentKit) {
    // DeskKit::current follows the base theme, so print colours switch to the noir kit here.
    Theme::setBase(*ThemePalette::named("noir"));
    const auto kit = DeskKit::current();
    ASSERT_TRUE(kit);
    EXPECT_EQ(hexValue(DeskPrint::legend()), hexValue(*kit->color("legend")));
    // In this kit the lit legend is a fixed near-black.
    EXPECT_EQ(hexValue(DeskPrint::legendLit()), 0x100C08u);
    EXPECT_TRUE(DeskPrint::legendOnRed());
    const auto face = DeskPrint::brandFace(14);
    EXPECT_EQ(face.postScriptName(), "FENTODisplay-Regular");
    EXPECT_EQ(face.familyName(), "OSP-DIN");
    // Right-aligned with kern 2: the ink ends at the given x (no trailing kern).
    const Bitmap line = renderLook({200, 40}, {2, true}, [](const Canvas&) {
        DeskPrint::draw("MUTE", 14, 2, Color::black(), {150, 20}, platform::ui::ParagraphStyle::Align::right, true);
    });
    // The scan keeps the bounds of pixels with alpha over 100. Dividing by the scale of 2 turns
    // them into points.
    int rightmost = 0, top = 1000, bottom = 0;
    for (int y = 0; y < line.pixelHeight(); ++y)
        for (int x = 0; x < line.pixelWidth(); ++x)
            if (line.pixelAt(x, y)->a > 100) {
                rightmost = std::max(rightmost, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_NEAR(rightmost / 2.0, 150, 2.5);
    // (top + bottom) / 4 is the ink's vertical middle in points. For example, top 30 and bottom 50
    // pixels give 20.
    EXPECT_NEAR((top + bottom) / 4.0, 20, 1.5);  // capitals centred on y
}

// Every theme × accent: the desk kit (backplate, lit and idle caps, knob,
// LEDs, legends in the display face) and the theme's render kit (keys tinted
// with the accent lamp), drawn headless into one contact sheet for review.
TEST(LookContactSheet, EveryThemeAndAccentDrawsItsKits) {
    const double tileW = 600, tileH = 420, scale = 1;
    const auto themes = ThemePalette::all();
    const auto accents = platform::allCases<DeskAccent>();
    // The sheet has one column per accent and one row per theme.
    Bitmap sheet = Bitmap::forPoints({tileW * accents.size(), tileH * themes.size()}, scale);
    std::vector<std::vector<Bitmap>> tiles;
    {
        GraphicsContext context(sheet, true);
        GraphicsContext::Scope scope(context);
        for (std::size_t t = 0; t < themes.size(); ++t) {
            for (std::size_t a = 0; a < accents.size(); ++a) {
                // The accent is applied both to the base palette and as the current accent, so
                // DeskKit::current returns that accent's kit.
                Theme::setBase(themes[t].applying(accents[a]));
                Theme::setAccent(accents[a]);
                const auto desk = DeskKit::current();
                ASSERT_TRUE(desk) << themes[t].id;
                EXPECT_EQ(desk->accent(), accents[a]);
                const auto layout = DeskLayout::load();
                ASSERT_TRUE(layout);
                // Two saved states are nested: the outer one holds the tile offset and the inner
                // one the half scale. The restore at the end of the desk drops the scale, and the
                // last restore drops the offset.
                context.saveState();
                context.translate(a * tileW, t * tileH);
                context.saveState();
                context.scale(0.5, 0.5);
                desk->backplate()->draw(Rect(0, 0, layout->sizePt.width, layout->sizePt.height));
                int n = 0;
                for (const auto* key : layout->elementsOfKind("key")) {
                    // n counts only keys that can be lit, so every other lamp key is drawn lit.
                    const bool lit = !key->lit.empty() && n++ % 2 == 0;
                    if (auto cap = desk->cap(lit ? CapState::lit : CapState::idle, key->rect)) cap->draw(key->rect);
                    if (key->label.empty()) continue;
                    // Idle keys use the plain legend, and lit keys use the lit legend. Red lamps
                    // use legendOnRed when the kit has one, otherwise the plain legend.
                    const Color ink = !lit ? DeskPrint::legend()
                                           : (key->lit == "red" ? DeskPrint::legendOnRed().value_or(DeskPrint::legend())
                                                                : DeskPrint::legendLit());
                    // A key without a size uses 9.5. Type is drawn at 110% of the size with a kern
                    // of 6%, so 9.5 gives 10.45 points and a kern of 0.57.
                    DeskPrint::draw(key->label, key->size.value_or(9.5) * 1.1, key->size.value_or(9.5) * 0.06, ink,
                                    {key->rect.midX(), key->rect.midY()}, platform::ui::ParagraphStyle::Align::center, true);
                }
                const auto* knob = layout->element("knob", "main.volume");
                desk->knobLayers()->body->draw(knob->rect);
                // The knob is shown at position 0.6. With 64 frames, as desk-noir has, that is
                // 37.8, rounded to frame 38.
                if (auto knurl = desk->knurlImage(desk->knurlIndex(0.6))) knurl->draw(knob->rect);
                if (auto pointer = desk->knobImage(desk->knobFrame(0.6))) pointer->draw(knob->rect);
                // Integer arithmetic lights the first 60% of the LEDs: 21 × 6 / 10 = 12.
                for (std::size_t i = 0; i < desk->leds().size() * 6 / 10; ++i) {
                    const auto& led = desk->leds()[i];
                    // Each LED image is a 10-point square centred on the LED's point.
                    desk->ledOn()->draw(Rect(led.x - 5, led.y - 5, 10, 10));
                }
                if (const auto* brand = layout->element("brand"))
                    DeskPrint::draw(brand->label, *brand->size, 1.5, DeskPrint::paint(),
                                    {brand->rect.minX(), brand->rect.minY()}, platform::ui::ParagraphStyle::Align::left,
                                    true, DeskPrint::brandFace(*brand->size));
                context.restoreState();
                // The theme's render kit under the desk, keys tinted with the accent lamp.
                const auto kit = RenderKit::named("studio-" + themes[t].id);
                ASSERT_TRUE(kit);
                // Theme::current().coral here is the colour produced by applying the accent to the
                // base theme, so it stands for the accent lamp.
                const Color lamp = Theme::current().coral;
                for (int i = 0; i < 6; ++i) {
                    const Rect r(12 + i * 52, 372, 40, 28);
                    kit->draw(i % 2 ? "key_socket_down" : "key_socket_up", r);
                    // The first three caps take the lamp and the last three take the theme's cyan.
                    kit->drawTinted(i % 2 ? "key_cap_down" : "key_cap_up", r, i < 3 ? lamp : Theme::current().cyan);
                }
                kit->draw("screen", Rect(330, 368, 120, 36));
                kit->drawTinted("plate", Rect(462, 372, 60, 28), lamp);
                kit->draw("fader_cap", Rect(540, 379, 24, 14));
                context.restoreState();
            }
        }
    }
    // The sheet is written to the working directory so it can be viewed after the run.
    const fs::path out = fs::current_path() / "look-contact-sheet.png";
    ASSERT_TRUE(sheet.writePNG(out));
    std::cout << "contact sheet: " << out << "\n";

    // Each tile is drawn, and the accents of a theme give different lamps.
    const auto tilePixel = [&](std::size_t t, std::size_t a, double x, double y) {
        return *sheet.pixelAt(int((a * tileW + x) * scale), int((t * tileH + y) * scale));
    };
    for (std::size_t t = 0; t < themes.size(); ++t) {
        // The first source select key (lit "warm") sits at (32, 198) in the desk, (16, 99) in the tile.
        std::set<std::uint32_t> lamps;
        for (std::size_t a = 0; a < accents.size(); ++a) {
            // This point lies on the first lit source key, drawn at half scale inside the tile.
            const auto p = tilePixel(t, a, 30, 109);
            EXPECT_EQ(p.a, 255);
            // Packing RGB into 24 bits means the set holds one entry per distinct lamp colour. Its
            // size equals the number of accents only when every accent gives a different lamp.
            lamps.insert(p.r << 16 | p.g << 8 | p.b);
        }
        EXPECT_EQ(lamps.size(), accents.size()) << themes[t].id;
    }
    // This test does not use the fixture, so it restores the theme and accent itself.
    Theme::setBase(*ThemePalette::named("fentolight"));
    Theme::setAccent(DeskAccent::default_);
}

}  // namespace
