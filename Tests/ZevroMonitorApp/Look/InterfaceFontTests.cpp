/*
 * Tests for the interface font choice. They cover reading the stored choice, mapping a choice and
 * a requested weight to a family and face, re-fonting open windows in place when a choice is
 * applied, and telling a window observer about each apply. The choice is stored in the Theme
 * store's UserDefaults under InterfaceFont::preferencesKey, which the defaults() helper reaches.
 * Each test holds an InterfaceFontChoiceScope for its whole run.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/Theme.h"

using namespace zevro;
using platform::ui::AttributedString;
using platform::ui::Font;
using platform::ui::FontWeight;
using platform::ui::Rect;
using platform::ui::TextField;
using Choice = InterfaceFont::Choice;

namespace {

class InterfaceFontTest : public ::testing::Test {
protected:
    static std::shared_ptr<platform::UserDefaults> defaults() { return Theme::store().defaults; }
    testing_support::InterfaceFontChoiceScope choice;
};

TEST_F(InterfaceFontTest, AMissingOrUnknownChoiceIsTheSystemFont) {
    // With no stored value, the system font is chosen. An unknown stored name such as "comic" also
    // falls back to it.
    EXPECT_EQ(InterfaceFont::current(), Choice::system);
    defaults()->set(InterfaceFont::preferencesKey, platform::DefaultsValue("comic"));
    EXPECT_EQ(InterfaceFont::current(), Choice::system);
    defaults()->set(InterfaceFont::preferencesKey, platform::DefaultsValue("menlo"));
    EXPECT_EQ(InterfaceFont::current(), Choice::menlo);
    EXPECT_EQ(InterfaceFont::title(Choice::helvetica), "Helvetica Neue");
}

TEST_F(InterfaceFontTest, NamedChoicesPickTheirFacesByWeight) {
    struct Row {
        Choice choice;
        FontWeight asked;
        const char* family;
        FontWeight given;
    };
    // Each family keeps only some weights, and a missing weight is mapped to a heavier one.
    // Avenir's medium becomes Manrope semibold, Helvetica's semibold becomes Roboto bold, and
    // Menlo's medium becomes bold. Menlo and system report an empty family, and Menlo is the only
    // fixed-pitch choice.
    for (const Row& row : {Row{Choice::avenir, FontWeight::regular, "Manrope", FontWeight::regular},
                           Row{Choice::avenir, FontWeight::medium, "Manrope", FontWeight::semibold},
                           Row{Choice::avenir, FontWeight::semibold, "Manrope", FontWeight::semibold},
                           Row{Choice::avenir, FontWeight::bold, "Manrope", FontWeight::bold},
                           Row{Choice::helvetica, FontWeight::regular, "Roboto", FontWeight::regular},
                           Row{Choice::helvetica, FontWeight::medium, "Roboto", FontWeight::medium},
                           Row{Choice::helvetica, FontWeight::semibold, "Roboto", FontWeight::bold},
                           Row{Choice::rounded, FontWeight::light, "Comfortaa", FontWeight::light},
                           Row{Choice::menlo, FontWeight::medium, "", FontWeight::bold},
                           Row{Choice::system, FontWeight::semibold, "", FontWeight::semibold}}) {
        const Font font = InterfaceFont::font(row.choice, 12, row.asked, false);
        EXPECT_EQ(font.familyName(), row.family) << int(row.choice) << int(row.asked);
        EXPECT_EQ(font.weight(), row.given) << int(row.choice) << int(row.asked);
        EXPECT_EQ(font.pointSize(), 12);
        EXPECT_EQ(font.isFixedPitch(), row.choice == Choice::menlo);
    }
    // Monospaced under the system choice is a true monospaced face; under a
    // named family it is that family with tabular digits.
    EXPECT_TRUE(InterfaceFont::monospacedSystemFont(11).isFixedPitch());
    // apply changes the process-wide choice, so the monospaced call below now follows Avenir.
    InterfaceFont::apply(Choice::avenir);
    const Font mono = InterfaceFont::monospacedSystemFont(11);
    EXPECT_FALSE(mono.isFixedPitch());
    EXPECT_TRUE(mono.hasMonospacedDigits());
    EXPECT_EQ(mono.familyName(), "Manrope");
}

// Changing the choice re-fonts an open window's labels in place: the same
// views, their roles, sizes and weights kept, the pixels set in the new face.
TEST_F(InterfaceFontTest, ApplyingAChoiceRefontsAnOpenWindowWithoutRebuildingIt) {
    platform::ui::Window window(Rect(0, 0, 320, 120));
    auto content = std::make_shared<platform::ui::View>(Rect(0, 0, 320, 120));
    window.setContentView(content);
    auto label = TextField::label("Output level");
    label->setFont(InterfaceFont::systemFont(13, FontWeight::semibold));
    label->setFrame(Rect(10, 10, 200, 24));
    content->addSubview(label);
    auto level = std::make_shared<TextField>(Rect(10, 50, 300, 40));
    platform::ui::TextAttributes number, unit;
    number.font = InterfaceFont::monospacedDigitSystemFont(20, FontWeight::bold);
    unit.font = InterfaceFont::systemFont(11);
    AttributedString text("-12.5", number);
    text.append(AttributedString(" dB", unit));
    // record ties the attributed text to its field, so a later apply can re-font each run. Each
    // run keeps its point size and whether its digits are monospaced.
    InterfaceFont::record(text, *level);
    content->addSubview(level);
    const auto render = [&] {
        platform::ui::Bitmap bitmap = content->bitmapForCachingDisplay(content->bounds());
        content->cacheDisplay(content->bounds(), bitmap);
        return bitmap;
    };
    const platform::ui::Bitmap before = render();
    // The raw pointer is kept so the check after apply can show the subview is the same object,
    // not a rebuilt one.
    const auto* labelBefore = label.get();

    InterfaceFont::apply(Choice::helvetica);
    // apply also stores the choice by name in the defaults.
    EXPECT_EQ(defaults()->stringValue(InterfaceFont::preferencesKey), "helvetica");
    EXPECT_EQ(content->subviews()[0].get(), labelBefore);
    EXPECT_EQ(label->font().familyName(), "Roboto");
    EXPECT_EQ(label->font().pointSize(), 13);
    EXPECT_EQ(label->font().weight(), FontWeight::bold);  // semibold maps to the bold face
    const auto& runs = level->attributedValue()->runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].second.font.familyName(), "Roboto");
    EXPECT_EQ(runs[0].second.font.pointSize(), 20);
    EXPECT_TRUE(runs[0].second.font.hasMonospacedDigits());
    EXPECT_EQ(runs[1].second.font.pointSize(), 11);
    EXPECT_FALSE(runs[1].second.font.hasMonospacedDigits());
    const platform::ui::Bitmap after = render();
    // More than 50 pixels must differ by more than 40, which shows the glyphs really changed.
    EXPECT_GT(testing_support::pixelsDiffering(before, after, 40), 50);

    InterfaceFont::apply(Choice::menlo);
    EXPECT_TRUE(label->font().isFixedPitch());
    // Back to the system font: every label as it was before.
    InterfaceFont::apply(Choice::system);
    EXPECT_EQ(label->font(), Font::system(13, FontWeight::semibold));
    EXPECT_EQ(level->attributedValue()->runs()[0].second.font, Font::monospacedDigitSystem(20, FontWeight::bold));
    // A largest difference of 0 means the window is pixel-identical to the first render.
    EXPECT_EQ(testing_support::largestDifference(before, render()), 0);
}

TEST_F(InterfaceFontTest, AWindowObserverHearsEveryApply) {
    platform::ui::Window window(Rect(0, 0, 100, 50));
    std::vector<Choice> heard;
    // The observer ignores other windows, so only this window's notifications are counted.
    InterfaceFont::setWindowObserver([&](platform::ui::Window& w, Choice c) {
        if (&w == &window) heard.push_back(c);
    });
    InterfaceFont::apply(Choice::rounded);
    InterfaceFont::apply(Choice::system);
    // The observer is removed before the check so that it does not outlive the captured vector.
    InterfaceFont::setWindowObserver(nullptr);
    EXPECT_EQ(heard, (std::vector<Choice>{Choice::rounded, Choice::system}));
}

}  // namespace
