/*
 * Checks when MachinedControls replaces a control's standard look with a machined cell, and how
 * those cells draw. Each test first picks a palette, either with ThemeScope or with
 * Theme::setBase; the fixture's destructor puts the saved base palette back. It then builds
 * controls, usually the Form with one control of each family inside a flipped content view. Next
 * it calls adoptMachinedControls on a window or adopt on a root view, and reads each control's
 * look() through dynamic casts. The drawing tests render single cells with renderLook and compare
 * the resulting bitmaps pixel by pixel, within stated tolerances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Button.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/DeskControlStyle.h"
#include "ZevroMonitorApp/Look/LookRendering.h"
#include "ZevroMonitorApp/Look/MachinedControlStyle.h"
#include "ZevroMonitorApp/Look/MachinedControls.h"
#include "ZevroMonitorApp/Look/MachinedPopUpButtonCell.h"
#include "ZevroMonitorApp/Look/MachinedPushButtonCell.h"
#include "ZevroMonitorApp/Look/MachinedScroller.h"
#include "ZevroMonitorApp/Look/MachinedSliderCell.h"
#include "ZevroMonitorApp/Look/MachinedStepperCell.h"
#include "ZevroMonitorApp/Look/MachinedTextFieldCell.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/MachinedToggleButtonCell.h"
#include "ZevroMonitorApp/Look/Widgets/Eyebrow.h"
#include "ZevroMonitorApp/Look/Widgets/WidgetHarness.h"

using namespace zevro;
using platform::ui::Button;
using platform::ui::Rect;
using platform::ui::TextField;
using platform::ui::View;
using testing_support::ThemeScope;

namespace {

// A container whose isFlipped returns true; it serves as the root or content view in nearly every
// test, and Form also uses it as the scroll view's document view.
class Flipped : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};
/// Stands for the speaker rows whose labels never become legends.
class SourceSpeakerRowView final : public Flipped {
public:
    using Flipped::Flipped;
};
/// A view of the application's own that a button may hold.
class AppBadge final : public View {
public:
    using View::View;
};
/// Adds its button only when laid out.
class LaysOutAButton final : public Flipped {
public:
    using Flipped::Flipped;
    // The guard makes layout add the button only on the first pass; a second layout leaves the one
    // button already added.
    void layout() override {
        if (button) return;
        button = std::make_shared<Button>(Rect(10, 10, 80, 24), "Late");
        addSubview(button);
    }
    // Stays null until layout runs. The window test checks it after adoption to show that adoption
    // laid the content out before skinning it.
    std::shared_ptr<Button> button;
};
/// A field of a subclass (as a search field would be) keeps its look.
class SearchField final : public TextField {
public:
    using TextField::TextField;
};

// Casts the raw pointer taken from the control's shared look, so ownership stays with the control;
// the result is null whenever the look is some other class, which lets EXPECT_TRUE/ASSERT_TRUE
// test for the cell type.
template <class Cell>
Cell* cellOf(const platform::ui::Control& control) {
    return dynamic_cast<Cell*>(control.look().get());
}
// True while the control still holds a StandardControlLook, which the tests read as "adoption left
// this control alone".
bool standard(const platform::ui::Control& control) {
    return std::dynamic_pointer_cast<platform::ui::StandardControlLook>(control.look()) != nullptr;
}

/// One of every standard control in a window.
struct Form {
    platform::ui::Window window{Rect(0, 0, 400, 300)};
    // Same size as the window; the constructor installs it as the window's content view, and all
    // nine controls are added to it.
    std::shared_ptr<Flipped> content = std::make_shared<Flipped>(Rect(0, 0, 400, 300));
    std::shared_ptr<platform::ui::PopUpButton> popUp = std::make_shared<platform::ui::PopUpButton>(Rect(10, 10, 150, 24));
    std::shared_ptr<platform::ui::Stepper> stepper = std::make_shared<platform::ui::Stepper>(Rect(170, 10, 15, 22));
    std::shared_ptr<platform::ui::Slider> slider = std::make_shared<platform::ui::Slider>(Rect(200, 10, 150, 22));
    std::shared_ptr<Button> push = std::make_shared<Button>(Rect(10, 50, 100, 24), "Apply");
    // The checkbox, radio and label factories take no frame, so the constructor places them with
    // setFrame and setFrameOrigin.
    std::shared_ptr<Button> check = Button::checkbox("Bind all");
    std::shared_ptr<Button> radio = Button::radio("Direct");
    std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect(10, 90, 120, 22));
    std::shared_ptr<TextField> label = TextField::label("OUTPUT");
    std::shared_ptr<platform::ui::ScrollView> scroll = std::make_shared<platform::ui::ScrollView>(Rect(10, 150, 200, 100));
    // Counts calls to the pop-up's action, so a test can show that the action still fires after
    // the pop-up has been given a new look.
    int actions = 0;

    // Gives each control distinctive state before any adoption: pop-up item 2 selected, stepper
    // range -24 to 12 with step 0.5 and value 3, slider 0.25, and an editable bezeled field
    // holding "Track A". The tests then check that this state survives adoption. The document view
    // is 400 points tall against a 100-point scroll frame.
    Form() {
        window.setContentView(content);
        popUp->addItems({"One", "Two", "Three"});
        popUp->selectItem(2);
        // Captures this, so the lambda refers to the Form it was built in; a copied or moved Form
        // would still increment the original's counter.
        popUp->action = [this](platform::ui::Control&) { ++actions; };
        stepper->minValue = -24;
        stepper->maxValue = 12;
        stepper->increment = 0.5;
        stepper->setDoubleValue(3);
        slider->setDoubleValue(0.25);
        check->setFrame(Rect(120, 50, 100, 20));
        check->isBordered = false;
        radio->setFrame(Rect(230, 50, 100, 20));
        radio->isBordered = false;
        field->isEditable = true;
        field->isBezeled = true;
        field->drawsBackground = true;
        field->setStringValue("Track A");
        label->setFrameOrigin({10, 120});
        scroll->hasVerticalScroller = true;
        scroll->setDocumentView(std::make_shared<Flipped>(Rect(0, 0, 180, 400)));
        for (const auto& v : std::vector<std::shared_ptr<View>>{popUp, stepper, slider, push, check, radio, field, label, scroll})
            content->addSubview(v);
    }
};

// previous is initialised from Theme::base() before the test body runs, and the destructor
// restores it, so palettes set with setBase do not carry over into later tests.
class MachinedControlsTest : public ::testing::Test {
protected:
    // A clone of fentolight under the id plain-flat with the last argument "none"; the test that
    // uses it asserts that DeskControlStyle is then inactive.
    static ThemePalette plainFlat() {
        return ThemePalette::cloneForStudioKit(*ThemePalette::named("fentolight"), "plain-flat", "Plain", "none");
    }
    // The same kind of clone made from any named palette, used to get metal palettes for which
    // DeskControlStyle::isActive() is false.
    static ThemePalette plainMetal(std::string_view source) {
        return ThemePalette::cloneForStudioKit(*ThemePalette::named(source), "plain-metal", "Metal", "none");
    }
    ThemePalette previous = Theme::base();
    ~MachinedControlsTest() override { Theme::setBase(previous); }
};

// Calls both entry points, the window one and the view one, and expects no visible change: every
// control stays standard, the label gets no attributed value, the scroller is not a
// MachinedScroller, and the field keeps its bezel.
TEST_F(MachinedControlsTest, AFlatThemeWithoutDeskKitChangesNothing) {
    Theme::setBase(plainFlat());
    ASSERT_FALSE(DeskControlStyle::isActive());
    Form form;
    MachinedControls::adoptMachinedControls(form.window);
    MachinedControls::adopt(*form.content);
    for (const platform::ui::Control* c : std::initializer_list<const platform::ui::Control*>{
             form.popUp.get(), form.stepper.get(), form.slider.get(), form.push.get(), form.check.get(),
             form.radio.get(), form.field.get(), form.label.get()})
        EXPECT_TRUE(standard(*c)) << c->className();
    EXPECT_FALSE(form.label->attributedValue());
    EXPECT_FALSE(dynamic_cast<MachinedScroller*>(form.scroll->verticalScroller().get()));
    EXPECT_TRUE(form.field->isBezeled);
}

// Under noir every family is expected to get its machined cell. The check box and radio share the
// toggle cell, told apart by isRadio, while keeping their button types. The field drops its bezel
// and background and takes the desk swatch's displayInk. Only the vertical scroller is replaced,
// whatever the horizontal one is, and the scroll view draws the theme background.
TEST_F(MachinedControlsTest, AMachinedThemeSkinsEveryFamilyAndKeepsTheirState) {
    ThemeScope theme("noir");
    ASSERT_TRUE(DeskControlStyle::isActive());
    Form form;
    MachinedControls::adoptMachinedControls(form.window);

    EXPECT_TRUE(cellOf<MachinedPopUpButtonCell>(*form.popUp));
    EXPECT_TRUE(cellOf<MachinedStepperCell>(*form.stepper));
    EXPECT_TRUE(cellOf<MachinedSliderCell>(*form.slider));
    EXPECT_TRUE(cellOf<MachinedPushButtonCell>(*form.push));
    ASSERT_TRUE(cellOf<MachinedToggleButtonCell>(*form.check));
    EXPECT_FALSE(cellOf<MachinedToggleButtonCell>(*form.check)->isRadio);
    EXPECT_EQ(form.check->type(), Button::Type::switchBox);
    ASSERT_TRUE(cellOf<MachinedToggleButtonCell>(*form.radio));
    EXPECT_TRUE(cellOf<MachinedToggleButtonCell>(*form.radio)->isRadio);
    EXPECT_EQ(form.radio->type(), Button::Type::radio);
    ASSERT_TRUE(cellOf<MachinedTextFieldCell>(*form.field));
    EXPECT_FALSE(form.field->isBezeled);
    EXPECT_FALSE(form.field->drawsBackground);
    EXPECT_EQ(form.field->textColor, DeskControlStyle::swatch()->displayInk);
    EXPECT_TRUE(dynamic_cast<MachinedScroller*>(form.scroll->verticalScroller().get()));
    EXPECT_FALSE(form.scroll->horizontalScroller() &&
                 dynamic_cast<MachinedScroller*>(form.scroll->horizontalScroller().get()));
    EXPECT_EQ(form.scroll->backgroundColor, Theme::current().bg);
    EXPECT_TRUE(form.scroll->drawsBackground);

    // State stays the control's: selection, values, text and action.
    EXPECT_EQ(form.popUp->indexOfSelectedItem(), 2);
    EXPECT_EQ(form.stepper->doubleValue(), 3);
    EXPECT_EQ(form.stepper->minValue, -24);
    EXPECT_EQ(form.stepper->increment, 0.5);
    EXPECT_EQ(form.slider->doubleValue(), 0.25);
    EXPECT_EQ(form.field->stringValue(), "Track A");
    // Sending the action after adoption must reach the lambda set in Form's constructor, which
    // shows that adoption did not replace it.
    form.popUp->sendAction();
    EXPECT_EQ(form.actions, 1);
}

// Adoption is expected to be idempotent. The second pass keeps the same look objects and the same
// scroller, adds no subviews, and leaves the -1 selection (no item) as it was.
TEST_F(MachinedControlsTest, AdoptingTwiceLeavesOneCellPerControl) {
    ThemeScope theme("satin");
    Form form;
    form.popUp->selectItem(-1);
    MachinedControls::adoptMachinedControls(form.window);
    const auto popUpCell = form.popUp->look();
    const auto fieldCell = form.field->look();
    const auto scroller = form.scroll->verticalScroller();
    const std::size_t subviews = form.content->subviews().size();
    MachinedControls::adoptMachinedControls(form.window);
    EXPECT_EQ(form.popUp->look(), popUpCell);
    EXPECT_EQ(form.field->look(), fieldCell);
    EXPECT_EQ(form.scroll->verticalScroller(), scroller);
    EXPECT_EQ(form.content->subviews().size(), subviews);
    EXPECT_EQ(form.popUp->indexOfSelectedItem(), -1);
}

// fentolight activates the desk style while its material is flat. The test expects sliders and
// scroll views to stay standard in that case, while pop-ups, steppers, push buttons and fields are
// still recelled.
TEST_F(MachinedControlsTest, ADeskKitThemeOfFlatMaterialLeavesSlidersAndScrollViews) {
    ThemeScope theme("fentolight");
    ASSERT_EQ(Theme::current().material, ThemeMaterial::flat);
    ASSERT_TRUE(DeskControlStyle::isActive());
    Form form;
    MachinedControls::adoptMachinedControls(form.window);
    EXPECT_TRUE(standard(*form.slider));
    EXPECT_FALSE(dynamic_cast<MachinedScroller*>(form.scroll->verticalScroller().get()));
    EXPECT_TRUE(cellOf<MachinedPopUpButtonCell>(*form.popUp));
    EXPECT_TRUE(cellOf<MachinedStepperCell>(*form.stepper));
    EXPECT_TRUE(cellOf<MachinedPushButtonCell>(*form.push));
    EXPECT_TRUE(cellOf<MachinedTextFieldCell>(*form.field));
}

// With metal palettes but no desk style, the field's text colour is expected to be the palette's
// screen ink when it has a screen and its plain ink otherwise.
TEST_F(MachinedControlsTest, MetalWithoutDeskGivesFieldsTheScreenInk) {
    const struct {
        const char* source;
    } cases[] = {{"satin"}, {"noir"}};
    for (const auto& c : cases) {
        const ThemePalette metal = plainMetal(c.source);
        Theme::setBase(metal);
        ASSERT_FALSE(DeskControlStyle::isActive());
        Form form;
        MachinedControls::adopt(*form.content);
        EXPECT_EQ(form.field->textColor, metal.screen ? metal.screen->ink : metal.ink) << c.source;
        EXPECT_FALSE(form.label->attributedValue()) << "legends only under the desk look";
        // The field editor sits inside the well.
        const double dx = std::max(MetalStyle::screenBezelInset(form.field->bounds()) + 1, 3.0);
        EXPECT_EQ(form.field->textRect(), form.field->bounds().insetBy(dx, 2)) << c.source;
    }
}

// Buttons are chosen by border, title and kind. An unbordered button with no title stays standard,
// yet a bordered button with no title becomes a push cell. An unbordered radio that allows a mixed
// state gets a toggle cell with isRadio false. A bordered toggle becomes a push cell, and its type
// becomes momentaryPushIn.
TEST_F(MachinedControlsTest, ButtonsByBorderTitleAndKind) {
    ThemeScope theme("noir");
    auto icon = std::make_shared<Button>(Rect(0, 0, 20, 20), "");
    icon->isBordered = false;
    auto emptyPush = std::make_shared<Button>(Rect(0, 30, 20, 20), "");
    auto mixedRadio = Button::radio("Split");
    mixedRadio->isBordered = false;
    mixedRadio->allowsMixedState = true;
    auto bordered = std::make_shared<Button>(Rect(0, 60, 80, 20), "Toggle", Button::Type::toggle);
    auto root = std::make_shared<Flipped>(Rect(0, 0, 200, 200));
    for (const auto& b : {icon, emptyPush, mixedRadio, bordered}) root->addSubview(b);
    MachinedControls::adopt(*root);

    EXPECT_TRUE(standard(*icon));
    EXPECT_TRUE(cellOf<MachinedPushButtonCell>(*emptyPush));
    ASSERT_TRUE(cellOf<MachinedToggleButtonCell>(*mixedRadio));
    EXPECT_FALSE(cellOf<MachinedToggleButtonCell>(*mixedRadio)->isRadio);
    EXPECT_TRUE(cellOf<MachinedPushButtonCell>(*bordered));
    EXPECT_EQ(bordered->type(), Button::Type::momentaryPushIn);
}

// Each field misses one condition: a subclass, editable but not bezeled, and bezeled but not
// editable. So all three are expected to stay standard.
TEST_F(MachinedControlsTest, OnlyPlainEditableBezeledFieldsAreRecelled) {
    ThemeScope theme("noir");
    auto search = std::make_shared<SearchField>(Rect(0, 0, 100, 22));
    search->isEditable = search->isBezeled = true;
    auto flat = std::make_shared<TextField>(Rect(0, 30, 100, 22));
    flat->isEditable = true;
    auto shown = std::make_shared<TextField>(Rect(0, 60, 100, 22));
    shown->isBezeled = true;
    auto root = std::make_shared<Flipped>(Rect(0, 0, 200, 200));
    for (const auto& f : std::vector<std::shared_ptr<TextField>>{search, flat, shown}) root->addSubview(f);
    MachinedControls::adopt(*root);
    EXPECT_TRUE(standard(*search));
    EXPECT_TRUE(standard(*flat));
    EXPECT_TRUE(standard(*shown));
}

// Legends in these cases: all-capital text up to 48 characters, including one with a non-ASCII
// capital and one with a digit after letters. Not legends: mixed case, text starting with digits,
// text with no letters, empty text, and 49 characters.
TEST_F(MachinedControlsTest, ShortCapitalLabelsBecomeDeskLegends) {
    ThemeScope theme("noir");
    const std::string fortyEight(48, 'A');
    const struct {
        std::string text;
        bool legend;
    } cases[] = {{"OUTPUT", true},      {fortyEight, true}, {"ÜBER 2", true},        {"Output", false},
                 {"48 kHz", false},     {"123 - 45", false}, {"", false},            {fortyEight + "A", false}};
    for (const auto& c : cases) {
        auto label = TextField::label(c.text);
        // Sets a 13-point font so that the expected legend font is
        // MachinedControlStyle::legendFont(13).
        label->setFont(platform::ui::Font::system(13));
        auto root = std::make_shared<Flipped>(Rect(0, 0, 400, 40));
        root->addSubview(label);
        MachinedControls::adopt(*root);
        // For a legend, the expected attributed value is a single run with the legend font and the
        // desk label colour for the theme background, with the text unchanged.
        ASSERT_EQ(label->attributedValue().has_value(), c.legend) << c.text;
        if (!c.legend) continue;
        const auto& runs = label->attributedValue()->runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].second.font, MachinedControlStyle::legendFont(13)) << c.text;
        EXPECT_EQ(runs[0].second.color, DeskControlStyle::labelColor(Theme::current().bg)) << c.text;
        EXPECT_EQ(label->attributedValue()->string(), c.text);
    }

    // An Eyebrow keeps the exact attributed value it had before adoption. A capital label inside a
    // SourceSpeakerRowView gets no attributed value at all.
    auto eyebrow = Eyebrow::create("EYEBROW");
    auto row = std::make_shared<SourceSpeakerRowView>(Rect(0, 0, 200, 30));
    auto inRow = TextField::label("LFE");
    row->addSubview(inRow);
    auto root = std::make_shared<Flipped>(Rect(0, 0, 400, 100));
    root->addSubview(eyebrow);
    root->addSubview(row);
    const auto eyebrowBefore = eyebrow->attributedValue();
    MachinedControls::adopt(*root);
    EXPECT_EQ(eyebrow->attributedValue(), eyebrowBefore);
    EXPECT_FALSE(inRow->attributedValue());
}

// The button holds one plain View and one AppBadge. After adoption only the badge is expected to
// remain as the button's sole subview.
TEST_F(MachinedControlsTest, APlatformViewInsideAButtonIsDroppedWhileTheApplicationsStays) {
    ThemeScope theme("noir");
    auto button = std::make_shared<Button>(Rect(0, 0, 100, 24), "Go");
    auto stale = std::make_shared<View>(Rect(0, 0, 4, 4));
    auto badge = std::make_shared<AppBadge>(Rect(0, 0, 4, 4));
    button->addSubview(stale);
    button->addSubview(badge);
    auto root = std::make_shared<Flipped>(Rect(0, 0, 200, 100));
    root->addSubview(button);
    MachinedControls::adopt(*root);
    ASSERT_EQ(button->subviews().size(), 1u);
    EXPECT_EQ(button->subviews()[0], badge);
}

TEST_F(MachinedControlsTest, AWindowIsLaidOutBeforeItsSkinAndOneWithoutContentIsLeftAlone) {
    ThemeScope theme("noir");
    // A window with no content view must pass through adoption without getting one.
    platform::ui::Window empty(Rect(0, 0, 100, 100));
    empty.setContentView(nullptr);
    MachinedControls::adoptMachinedControls(empty);
    EXPECT_FALSE(empty.contentView());
    // A window whose content is laid out first: controls placed by layout are skinned.
    platform::ui::Window window(Rect(0, 0, 200, 100));
    auto content = std::make_shared<LaysOutAButton>(Rect(0, 0, 200, 100));
    window.setContentView(content);
    MachinedControls::adoptMachinedControls(window);
    ASSERT_TRUE(content->button);
    EXPECT_TRUE(cellOf<MachinedPushButtonCell>(*content->button));
}

// Drawing: the cells render in every theme and keep their geometry.

platform::ui::Bitmap drawButton(const std::shared_ptr<Button>& button, platform::ui::ControlLook& cell, bool flipped) {
    // Renders the cell at 120 by 24 points and scale 1; canvas.place turns the visual rectangle
    // into the context's coordinates, so flipped and unflipped calls draw the same picture.
    return testing_support::renderLook({120, 24}, {1, flipped}, [&](const testing_support::Canvas& canvas) {
        cell.drawButton(*button, canvas.place(Rect(0, 0, 120, 24)));
    });
}

// In each of the three palettes, a mixed check box must match the off one pixel for pixel. The on
// state must differ by more than 40 in over 10 pixels, which shows the check mark is drawn.
TEST_F(MachinedControlsTest, AMixedCheckBoxDrawsLikeAnOffOne) {
    for (const char* id : {"noir", "satin", "fentolight"}) {
        ThemeScope theme(id);
        MachinedToggleButtonCell cell;
        auto box = Button::checkbox("Bind");
        box->setFrame(Rect(0, 0, 120, 24));
        box->allowsMixedState = true;
        box->setState(Button::State::off);
        const auto off = drawButton(box, cell, true);
        box->setState(Button::State::mixed);
        const auto mixed = drawButton(box, cell, true);
        box->setState(Button::State::on);
        const auto on = drawButton(box, cell, true);
        EXPECT_EQ(testing_support::largestDifference(off, mixed), 0) << id;
        EXPECT_GT(testing_support::pixelsDiffering(off, on, 40), 10) << id;
    }
}

// Renders at scale 2 (30 by 44 pixels). At most 4 pixels may differ by more than 24 between the
// two orientations, and the flipped render must contain something.
TEST_F(MachinedControlsTest, TheStepperLooksTheSameInFlippedAndUnflippedDrawing) {
    for (const char* id : {"noir", "satin", "fentolight"}) {
        ThemeScope theme(id);
        MachinedStepperCell cell;
        platform::ui::Stepper stepper(Rect(0, 0, 15, 22));
        const auto render = [&](bool flipped) {
            return testing_support::renderLook({15, 22}, {2, flipped}, [&](const testing_support::Canvas& canvas) {
                cell.drawStepper(stepper, canvas.place(Rect(0, 0, 15, 22)));
            });
        };
        const auto down = render(true);
        const auto up = render(false);
        EXPECT_FALSE(testing_support::isBlank(down));
        EXPECT_LE(testing_support::pixelsDiffering(down, up, 24), 4) << id;
    }
}

// The chevron zone is the rightmost 22 points, x from 98 to 119. There, a long title must change
// no pixel by more than 8. Elsewhere, more than 20 differing pixels show that the title was drawn.
TEST_F(MachinedControlsTest, APopUpTitleIsCutBeforeTheChevronZone) {
    ThemeScope theme("satin");
    MachinedPopUpButtonCell cell;
    platform::ui::PopUpButton longTitle(Rect(0, 0, 120, 24));
    longTitle.addItem("A very long device name that cannot fit");
    longTitle.selectItem(0);
    platform::ui::PopUpButton noTitle(Rect(0, 0, 120, 24));
    const auto render = [&](const platform::ui::PopUpButton& b) {
        return testing_support::renderLook({120, 24}, {1, true}, [&](const testing_support::Canvas& canvas) {
            cell.drawPopUpButton(b, canvas.place(Rect(0, 0, 120, 24)));
        });
    };
    const auto withTitle = render(longTitle);
    const auto without = render(noTitle);
    int differingInside = 0;
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 120; ++x) {
            const bool differs = testing_support::pixelDifference(*withTitle.pixelAt(x, y), *without.pixelAt(x, y)) > 8;
            if (x >= 120 - 22) {
                EXPECT_FALSE(differs) << x << "," << y;
            }
            if (differs) ++differingInside;
        }
    }
    EXPECT_GT(differingInside, 20);
}

// drawBar is static and ignores the canvas. In this flipped scale-1 context, the rectangle (0, 0,
// 100, 22) maps directly onto the bitmap's pixels.
TEST_F(MachinedControlsTest, ASliderAtItsMinimumShowsOnlyTheChannel) {
    ThemeScope theme("noir");
    platform::ui::Slider slider(Rect(0, 0, 100, 22));
    const auto render = [&](double value) {
        slider.setDoubleValue(value);
        return testing_support::renderLook({100, 22}, {1, true}, [&](const testing_support::Canvas&) {
            MachinedSliderCell::drawBar(slider, Rect(0, 0, 100, 22));
        });
    };
    const auto atMin = render(0);
    const auto atHalf = render(0.5);
    const auto atMax = render(1);
    // Columns of the middle row the indicator lights, against the bare channel.
    const auto lit = [&](const platform::ui::Bitmap& bar) {
        std::vector<int> columns;
        for (int x = 0; x < 100; ++x)
            if (testing_support::pixelDifference(*bar.pixelAt(x, 11), *atMin.pixelAt(x, 11)) > 24) columns.push_back(x);
        return columns;
    };
    const auto half = lit(atHalf);
    const auto full = lit(atMax);
    ASSERT_FALSE(half.empty());
    ASSERT_FALSE(full.empty());
    // At 0.5 the lit columns must start at column 1 or later, end by column 50, and number at
    // least 40, so the indicator fills about half of the 100-point channel.
    EXPECT_GE(half.front(), 1);
    EXPECT_LE(half.back(), 50);
    EXPECT_GE(half.size(), 40u);
    // At the maximum the indicator starts one point in and reaches the far end.
    EXPECT_GE(full.front(), 1);
    EXPECT_GE(full.back(), 95);
    EXPECT_GE(full.size(), 90u);
}

}  // namespace
