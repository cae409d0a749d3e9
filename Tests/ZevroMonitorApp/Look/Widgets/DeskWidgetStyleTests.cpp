/*
 * Checks how DeskWidgetStyle hooks desk kits into the widget kit, and how a badge follows a change
 * of interface font. The InstalledSeams fixture installs the seams before each test and removes
 * them after it. Under a desk theme, WidgetLook hands out the desk style's swatch, red print and
 * lamps; once the seams are removed, it falls back to the machined look. BadgeRefont changes the
 * font preference through the theme store's defaults and then calls InterfaceFont::refresh on the
 * badge's container.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "WidgetHarness.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Widgets/Badge.h"
#include "ZevroMonitorApp/Look/Widgets/DeskWidgetStyle.h"
#include "ZevroMonitorApp/Look/Widgets/PillButton.h"

using namespace zevro;
using namespace zevro::testing_support;
using platform::ui::Rect;

namespace {

// The seams stay installed only for one test.
class InstalledSeams : public ::testing::Test {
protected:
    InstalledSeams() { DeskWidgetStyle::installIntoWidgetKit(); }
    ~InstalledSeams() override { DeskWidgetStyle::removeFromWidgetKit(); }
};

TEST_F(InstalledSeams, ADeskThemeDrawsTheWidgetKitWithItsDeskKit) {
    ThemeScope theme("noir");
    ASSERT_TRUE(DeskControlStyle::isActive()) << "the desk kit of the theme must load for this test";
    ASSERT_NE(WidgetLook::desk(), nullptr);
    EXPECT_EQ(WidgetLook::kind(), WidgetLookKind::desk);
    const auto swatch = WidgetLook::desk()->swatch();
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->cap, DeskControlStyle::swatch()->cap);
    EXPECT_EQ(WidgetLook::desk()->redPrint(), DeskControlStyle::redPrint());
    EXPECT_EQ(WidgetLook::desk()->lamp(WidgetDeskStyle::Lamp::cyan), DeskControlStyle::lamp(DeskControlStyle::Lamp::cyan));
    EXPECT_DOUBLE_EQ(WidgetLook::viewAlpha(false), 1.0) << "desk keys dim their legend, not the view";

    WidgetHarness h({160, 60});
    auto pill = h.add(PillButton::create("SOLO", PillButton::Style::fillCyan, true));
    pill->sizeToFit();
    const auto desk = h.render();
    // Removing the seams mid-test switches WidgetLook to machined for the same view. The two
    // renders must therefore differ in more than 50 pixels beyond a tolerance of 16.
    DeskWidgetStyle::removeFromWidgetKit();
    EXPECT_EQ(WidgetLook::kind(), WidgetLookKind::machined);
    const auto vector = h.render();
    EXPECT_GT(pixelsDiffering(desk, vector, 16), 50) << "the desk key differs from the vector key";
}

TEST_F(InstalledSeams, WithoutAKitTheVectorLooksAndNoKitPartsRemain) {
    ThemeScope theme("noir");
    // The base theme becomes a noir clone that names a kit that does not exist, so no desk style
    // loads.
    Theme::setBase(ThemePalette::cloneForStudioKit(*ThemePalette::named("noir"), "plain", "Plain", "no-such-kit"));
    EXPECT_EQ(WidgetLook::desk(), nullptr);
    EXPECT_EQ(WidgetLook::kind(), WidgetLookKind::machined);
    platform::ui::View view(Rect(0, 0, 100, 40));
    // With no kit loaded, bakedCheck returns false for the screen part.
    EXPECT_FALSE(WidgetLook::bakedCheck("screen", view, view.bounds()));
    bool drew = true;
    // drew starts as true, so the test passes only if drawKitPart, run inside a real render,
    // returns false.
    renderLook({100, 40}, {1, true}, [&](const Canvas&) { drew = WidgetLook::drawKitPart("fader_cap", Rect(0, 0, 46, 16), true); });
    EXPECT_FALSE(drew) << "a kit that does not load draws no part, so the caller draws its vector look";
}

class BadgeRefont : public ::testing::Test {
protected:
    static std::shared_ptr<platform::UserDefaults> defaults() { return Theme::store().defaults; }
    InterfaceFontChoiceScope choice;
};

TEST_F(BadgeRefont, AnInterfaceFontChangeRefontsABadgeInPlace) {
    auto container = std::make_shared<platform::ui::View>(Rect(0, 0, 200, 40));
    auto badge = std::make_shared<Badge>("CUE A");
    container->addSubview(badge);
    const auto before = badge->intrinsicContentSize();
    EXPECT_EQ(badge->font, InterfaceFont::systemFont(10, platform::ui::FontWeight::bold));

    // Setting the preference to menlo and refreshing the container reaches the badge inside it.
    // The font becomes fixed-pitch at the same 10 points, and the badge's size changes.
    defaults()->set(InterfaceFont::preferencesKey, platform::DefaultsValue("menlo"));
    InterfaceFont::refresh(*container);
    EXPECT_TRUE(badge->font.isFixedPitch());
    EXPECT_EQ(badge->font.pointSize(), 10);
    EXPECT_NE(badge->intrinsicContentSize(), before);

    // Removing the key returns the badge to the bold 10-point system font and to its first size.
    defaults()->removeObject(InterfaceFont::preferencesKey);
    InterfaceFont::refresh(*container);
    EXPECT_EQ(badge->font, InterfaceFont::systemFont(10, platform::ui::FontWeight::bold));
    EXPECT_EQ(badge->intrinsicContentSize(), before);
}

}  // namespace
