/*
 * Tests LoudnessDisplayModel::make, which turns a LoudnessSnapshot, a metering target, a platform
 * standard and a flag into display texts, a badge state and flags. The cases cover an empty
 * snapshot keeping its placeholders, inclusive ±1 LU badge bounds around the target, an ungated
 * integrated value, a true peak exactly at the ceiling, and number formatting that stays the same
 * under a comma-decimal locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale.h>
#include <limits>

#include "ZevroMonitorApp/Loudness/LoudnessDisplayModel.h"

using namespace zevro;
using Badge = LoudnessDisplayModel::BadgeState;

namespace {

// A target of -23 LUFS with a -1 dBTP ceiling.
const LoudnessPlatform ebu{"EBU R128", -23.0, -1.0};
constexpr float inf = std::numeric_limits<float>::infinity();

// Fixes every reading except integrated, with 5 blocks, so each test varies one field at a time.
LoudnessSnapshot measured(float integrated) {
    LoudnessSnapshot snapshot;
    snapshot.blocks = 5;
    snapshot.integrated = integrated;
    snapshot.momentary = -20.0f;
    snapshot.shortTerm = -21.25f;
    snapshot.range = 4.0f;
    snapshot.truePeakDBTP = -3.0f;
    snapshot.momentaryMax = -18.0f;
    snapshot.shortTermMax = -19.0f;
    return snapshot;
}

TEST(LoudnessDisplayModel, EmptySnapshotKeepsPlaceholdersButTakesTargetAndPlatform) {
    LoudnessSnapshot snapshot = measured(-23.0f);
    // With zero blocks the snapshot counts as empty, even though integrated holds a value.
    snapshot.blocks = 0;
    // With false as the last argument, isLufsOn is false and the badge is none.
    const auto model = LoudnessDisplayModel::make(snapshot, MeteringTarget::monitor, ebu, false);
    EXPECT_EQ(model.targetTitle, "MONITOR");
    EXPECT_FALSE(model.isLufsOn);
    EXPECT_EQ(model.integratedText, "\u2014");
    EXPECT_EQ(model.shortTermText, "\u2014");
    EXPECT_EQ(model.truePeakText, "\u2014");
    EXPECT_EQ(model.badgeState, Badge::none);
    EXPECT_FALSE(model.hasData);
    EXPECT_FALSE(model.integratedValue);
    EXPECT_FALSE(model.canExportReport);
    // With no data, momentaryLUFS is negative infinity.
    EXPECT_TRUE(std::isinf(model.momentaryLUFS) && model.momentaryLUFS < 0);
    // Built from the platform, the text uses an ASCII hyphen, while a default-constructed model
    // uses U+2212.
    EXPECT_EQ(model.tpMaxText, "TP max -1");
    EXPECT_EQ(model.platformTitle, "EBU R128 (-23)");
    EXPECT_NE(model, LoudnessDisplayModel());
    EXPECT_EQ(LoudnessDisplayModel().tpMaxText, "TP max \u22121");
}

TEST(LoudnessDisplayModel, BadgeBoundsAreInclusiveAndDecidedInDouble) {
    struct Case {
        float integrated;
        Badge badge;
    };
    // Around -23, values from -24 to -22 inclusive are ok; -24.05 is low and -21.95 is warn.
    const Case cases[] = {{-24.0f, Badge::ok}, {-22.0f, Badge::ok},    {-24.05f, Badge::low},
                          {-21.95f, Badge::warn}, {-23.0f, Badge::ok}, {-40.0f, Badge::low}};
    for (const Case& c : cases) {
        const auto model = LoudnessDisplayModel::make(measured(c.integrated), MeteringTarget::source, ebu, true);
        EXPECT_EQ(model.badgeState, c.badge) << c.integrated;
        EXPECT_EQ(LoudnessDisplayModel::badgeStateFor(c.integrated, -23.0, true), c.badge);
    }
    // With the flag off, the badge is none whatever the value.
    EXPECT_EQ(LoudnessDisplayModel::badgeStateFor(-23.0, -23.0, false), Badge::none);
    EXPECT_EQ(platform::toString(Badge::warn), "WARN");
    // toString gives upper case, and fromString does not accept the lower-case form.
    EXPECT_FALSE(platform::fromString<Badge>("ok"));
}

TEST(LoudnessDisplayModel, UngatedIntegratedStillExportsAndOtherTextsStandAlone) {
    // Integrated is -inf and momentary is NaN.
    auto snapshot = measured(-inf);
    snapshot.momentary = std::numeric_limits<float>::quiet_NaN();
    const auto model = LoudnessDisplayModel::make(snapshot, MeteringTarget::source, ebu, true);
    EXPECT_FALSE(model.hasData);
    EXPECT_EQ(model.badgeState, Badge::none);
    // Export stays possible because blocks is above zero, even though hasData is false.
    EXPECT_TRUE(model.canExportReport);
    EXPECT_EQ(model.integratedText, "\u2014");
    EXPECT_EQ(model.shortTermText, "-21.2");  // -21.25 is exact: ties to even as "%.1f" does
    EXPECT_EQ(model.rangeText, "4.0");
    EXPECT_EQ(model.shortTermMaxText, "-19.0");
    EXPECT_EQ(model.momentaryMaxText, "-18.0");
    // A NaN momentary reading is shown as negative infinity.
    EXPECT_TRUE(std::isinf(model.momentaryLUFS) && model.momentaryLUFS < 0);
    EXPECT_EQ(model.targetTitle, "SOURCE");
}

TEST(LoudnessDisplayModel, TruePeakEqualToTheCeilingIsNotOver) {
    struct Case {
        float peak;
        bool over;
        const char* text;
    };
    // A peak equal to -1.0 is not over and -0.9 is; -inf has no peak and shows an em dash.
    const Case cases[] = {{-1.0f, false, "-1.0"}, {-0.9f, true, "-0.9"}, {-inf, false, "\u2014"}};
    for (const Case& c : cases) {
        auto snapshot = measured(-23.45f);
        snapshot.truePeakDBTP = c.peak;
        const auto model = LoudnessDisplayModel::make(snapshot, MeteringTarget::source, ebu, true);
        EXPECT_EQ(model.isTruePeakOver, c.over) << c.peak;
        EXPECT_EQ(model.hasTruePeak, std::isfinite(c.peak));
        EXPECT_EQ(model.truePeakText, c.text);
        EXPECT_EQ(model.integratedText, "-23.5");  // the float nearest -23.45 is -23.4500007...
    }
}

TEST(LoudnessDisplayModel, TextsIgnoreTheProcessLocale) {
    // Tries two names for a comma-decimal locale and skips the test if neither exists.
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) german = newlocale(LC_NUMERIC_MASK, "de_DE", static_cast<locale_t>(0));
    if (german == static_cast<locale_t>(0)) GTEST_SKIP() << "no de_DE locale installed on this machine";
    // uselocale changes only this thread's locale, which is restored and freed before the check.
    const locale_t previous = uselocale(german);
    const auto model = LoudnessDisplayModel::make(measured(-23.4f), MeteringTarget::source, ebu, true);
    uselocale(previous);
    freelocale(german);
    EXPECT_EQ(model.integratedText, "-23.4");
}

}  // namespace
