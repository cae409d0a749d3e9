/*
 * Builds a demo page of the widget kit's controls, with a status line that reports each
 * interaction. `rebuild` removes every subview and creates them all again. The theme and accent
 * menus call it after changing the theme, so every control picks up the new colours. Control
 * callbacks reach the page only through a weak pointer, so controls owned by the page keep no
 * strong reference back to it.
 */
#include "ZevroMonitorApp/Look/Widgets/WidgetGallery.h"

#include <string>

#include "Platform/Foundation/EnumTable.h"
#include "Platform/Text/NumberText.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/TextField.h"
#include "ZevroMonitorApp/Look/Theme.h"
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

namespace zevro {

using platform::ui::Menu;
using platform::ui::MenuItem;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::View;

namespace {

// A flipped page that fills itself with the theme background.
class GalleryPage final : public View {
public:
    explicit GalleryPage(const Rect& frame) : View(frame) {}
    bool isFlipped() const override { return true; }
    void draw(const Rect&) override {
        WidgetLook::fill(platform::ui::BezierPath::rect(bounds()), Theme::current().bg);
    }
    void rebuild();

private:
    // Does nothing until the status label exists, which `rebuild` creates last.
    void say(const std::string& text) {
        if (status_) status_->setStringValue(text);
    }
    // Sets the origin, adds the view and returns a reference so calls such as `sizeToFit` can be
    // chained.
    template <class T>
    T& place(std::shared_ptr<T> view, View& in, Point at) {
        view->setFrameOrigin(at);
        in.addSubview(view);
        return *view;
    }
    std::shared_ptr<platform::ui::TextField> status_;
};

std::string onOff(bool on) { return on ? "on" : "off"; }

void GalleryPage::rebuild() {
    // Iterates over a copy because removing a subview changes the live list.
    for (const auto& sub : std::vector(subviews())) sub->removeFromSuperview();
    // Requires the page to be owned by a `shared_ptr`, as `makeWidgetGallery` ensures.
    auto self = std::static_pointer_cast<GalleryPage>(shared_from_this());
    std::weak_ptr<GalleryPage> weak = self;
    // Captures the page weakly so callbacks held by its controls do not keep it alive.
    const auto sayLater = [weak](std::string text) {
        if (auto page = weak.lock()) page->say(text);
    };

    // Theme and accent.
    auto theme = FakePopupView::create(Theme::current().displayName, true);
    theme->sizeToFit();
    theme->setToolTip("Theme");
    theme->onClick = [weak, raw = theme.get()] {
        auto menu = std::make_shared<Menu>("Theme");
        for (const auto& palette : ThemePalette::all())
            menu->addItem(palette.displayName, [weak, id = palette.id](MenuItem&) {
                // Applies the current accent to the chosen palette, then rebuilds so every control
                // is recreated in the new theme.
                Theme::setBase(ThemePalette::named(id)->applying(Theme::accent()));
                if (auto page = weak.lock()) page->rebuild();
            });
        menu->popUp(nullptr, {0, raw->bounds().maxY()}, raw);
    };
    place(theme, *this, {16, 12});
    auto accent = FakePopupView::create(std::string(title(Theme::accent())));
    accent->sizeToFit();
    accent->setToolTip("Accent");
    accent->onClick = [weak, raw = accent.get()] {
        auto menu = std::make_shared<Menu>("Accent");
        for (const auto& entry : platform::EnumTable<DeskAccent>::cases)
            menu->addItem(std::string(title(entry.value)), [weak, a = entry.value](MenuItem&) {
                Theme::setAccent(a);
                // Reapplies the new accent to the palette that is currently in use.
                Theme::setBase(ThemePalette::named(Theme::current().id)->applying(a));
                if (auto page = weak.lock()) page->rebuild();
            });
        menu->popUp(nullptr, {0, raw->bounds().maxY()}, raw);
    };
    place(accent, *this, {theme->frame().maxX() + 10, 12});

    auto card = Card::create();
    card->setFrame(Rect(16, 48, 528, 330));
    addSubview(card);
    place(Eyebrow::create("Buttons and toggles"), *card, {14, 10}).sizeToFit();

    double x = 14;
    for (auto style : {PillButton::Style::outlineGray, PillButton::Style::outlineCoral, PillButton::Style::fillCoral,
                       PillButton::Style::fillCyan, PillButton::Style::outlineWarn, PillButton::Style::fillWarn}) {
        // Names are looked up by the style's integer value, so their order must follow the enum's.
        const char* names[] = {"Gray", "Coral", "Fill", "Cyan", "Warn", "Alert"};
        auto pill = PillButton::create(names[static_cast<int>(style)], style);
        pill->sizeToFit();
        std::weak_ptr<PillButton> weakPill = pill;
        // The pill owns this callback, so it reaches the pill through a weak pointer.
        pill->onClick = [weakPill, sayLater] {
            if (auto p = weakPill.lock()) {
                p->setOn(!p->isOn());
                sayLater(p->title() + " pressed, " + onOff(p->isOn()));
            }
        };
        place(pill, *card, {x, 34});
        // Each pill starts 8 pt after the previous pill's right edge.
        x = pill->frame().maxX() + 8;
    }
    auto disabled = PillButton::create("Disabled", PillButton::Style::fillCoral);
    disabled->sizeToFit();
    disabled->setEnabled(false);
    place(disabled, *card, {x, 34});
    auto primary = PillButton::create("Primary key", PillButton::Style::outlineCoral);
    primary->setProminence(PillButton::Prominence::primary);
    primary->sizeToFit();
    primary->onClick = [sayLater] { sayLater("Primary key pressed"); };
    place(primary, *card, {14, 70});

    x = primary->frame().maxX() + 12;
    for (const char* name : {"S", "M"}) {
        // The "S" toggle uses the cyan accent and the "M" toggle uses warning red.
        auto toggle = SquareToggle::create(name, std::string(name) == "S" ? Theme::current().cyan : WidgetLook::warningRed());
        toggle->setToolTip(std::string(name) == "S" ? "Solo" : "Mute");
        toggle->onToggle = [sayLater, label = std::string(name)](bool on) { sayLater(label + " " + onOff(on)); };
        place(toggle, *card, {x, 70});
        x += 36;
    }
    auto pillToggle = PillToggle::create(true);
    pillToggle->onToggle = [sayLater](bool on) { sayLater("Switch " + onOff(on)); };
    place(pillToggle, *card, {x + 4, 75});

    auto popup = FakePopupView::create("Choose clock device \u25BE");
    popup->sizeToFit();
    popup->onClick = [weak, raw = popup.get(), sayLater] {
        auto menu = std::make_shared<Menu>("Clock");
        for (const char* name : {"Internal", "Word clock", "S/PDIF"})
            menu->addItem(name, [raw, sayLater](MenuItem& item) {
                raw->setTitle(item.title + " \u25BE");
                sayLater("Clock: " + item.title);
            });
        menu->popUp(nullptr, {0, raw->bounds().maxY()}, raw);
    };
    place(popup, *card, {14, 108});

    // A trim field from −24 to 12 dB that starts at 0, moves in 0.1 steps and shows one decimal.
    auto field = ValueField::create(0, -24, 12, 0.1, 1, "dB");
    field->onChange = [sayLater](double v) { sayLater("Trim " + platform::fixedText(v, 1) + " dB"); };
    place(field, *card, {popup->frame().maxX() + 12, 107});
    auto frequency = ValueField::create(1000, 20, 20000, 1, 0, "Hz");
    frequency->setFrameSize({80, 28});
    // The step is 1 below 100 Hz, 10 below 1000 Hz and 100 above.
    frequency->stepForValue = [](double v) { return v < 100 ? 1.0 : v < 1000 ? 10.0 : 100.0; };
    frequency->onChange = [sayLater](double v) { sayLater("Frequency " + platform::fixedText(v, 0) + " Hz"); };
    place(frequency, *card, {field->frame().maxX() + 8, 107});

    place(Eyebrow::create("Tiles, badges and cue chips"), *card, {14, 148}).sizeToFit();
    x = 14;
    for (int i = 0; i < 3; ++i) {
        auto tile = std::make_shared<TileBase>(Rect(x, 172, 150, 90));
        // Index 0 means no colour. The other two tiles get macro colours 2 and 3.
        tile->setColorIndex(i == 0 ? 0 : i + 1);
        // Only the middle tile starts selected.
        tile->setSelected(i == 1);
        std::weak_ptr<TileBase> weakTile = tile;
        tile->setOnClick([weakTile, sayLater, i] {
            if (auto t = weakTile.lock()) {
                t->setSelected(!t->isSelected());
                sayLater("Tile " + std::to_string(i + 1) + (t->isSelected() ? " selected" : " released"));
            }
        });
        card->addSubview(tile);
        // The second tile starts with cue A on and the third with cue C.
        auto chips = CueChips::create({i == 1, false, i == 2, false});
        chips->automaticallyAdjustsContrast = true;
        // Chip index 0 is reported as 'A', 1 as 'B', and so on.
        chips->onToggle = [sayLater](int chip, bool on) { sayLater(std::string("Cue ") + char('A' + chip) + " " + onOff(on)); };
        place(chips, *tile, {10, 66});
        auto layout = LayoutBadge::create(i == 0 ? "2.0" : "7.1.4");
        // The badge ink is picked once against the tile's fill at build time.
        layout->setForegroundColorOverride(TileBase::readableInk(Theme::current().ink, tile->effectiveFill()));
        layout->sizeToFit();
        place(layout, *tile, {10, 10});
        auto badge = Badge::create(i == 2 ? "!" : "CUE A");
        badge->sizeToFit();
        place(badge, *tile, {10, 34});
        auto spatial = SpatialIconBadge::create(static_cast<SpatialIconBadge::Style>(i + 1));
        place(spatial, *tile, {122, 10});
        // Each tile is 150 wide, plus a 14 pt gap.
        x += 164;
    }

    // Created last, so status messages are dropped until this point.
    status_ = platform::ui::TextField::label("Try the controls.");
    status_->textColor = Theme::current().ink;
    status_->setFrame(Rect(16, 390, 528, 20));
    addSubview(status_);
    setNeedsDisplay(true);
}

}  // namespace

std::shared_ptr<View> makeWidgetGallery() {
    // The page is 560 by 420 and is filled as soon as it is made.
    auto page = std::make_shared<GalleryPage>(Rect(0, 0, 560, 420));
    page->rebuild();
    return page;
}

}  // namespace zevro
