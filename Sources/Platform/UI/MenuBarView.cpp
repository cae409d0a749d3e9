/*
 * Draws and drives a horizontal bar of the top-level menu titles. The titles method lays the row
 * out afresh from the current menu on each call, so hit testing, opening and drawing each see the
 * menu as it is then. openMenu highlights a title and pops its submenu up synchronously below it.
 * Afterward it clears the highlight, but only if the view still exists.
 */
#include "Platform/UI/MenuBarView.h"

#include "Platform/UI/Application.h"
#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/StandardControlLook.h"

namespace zevro::platform::ui {

namespace {

// Both measuring and drawing build the text here, so a title's drawn width matches its laid-out
// rect.
AttributedString titleText(const std::string& text, bool application, const Color& ink) {
    TextAttributes attributes;
    attributes.font = Font::system(13, application ? FontWeight::bold : FontWeight::regular);
    attributes.color = ink;
    return AttributedString(text, attributes);
}

}  // namespace

MenuBarView::MenuBarView(std::shared_ptr<Menu> menu) : menu_(std::move(menu)) {
    setFrameSize({400, height});
}

// The main menu is read on each call, so a new main menu shows at the next layout.
std::shared_ptr<Menu> MenuBarView::menu() const { return menu_ ? menu_ : Application::shared().mainMenu; }

std::vector<MenuBarView::Title> MenuBarView::titles() const {
    std::vector<Title> out;
    const auto bar = menu();
    if (!bar) return out;
    double x = 0;
    const auto& items = bar->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& item = *items[i];
        // Only items with submenus get titles. itemIndex keeps the position in the full item list,
        // so the two indices can differ: items [plain, File] give title 0 with itemIndex 1.
        if (!item.submenu || item.isSeparatorItem()) continue;
        std::string text = !item.title.empty() ? item.title : item.submenu->title;
        // Only the first title can be bold, and only when both the item and its submenu are
        // untitled.
        const bool application = out.empty() && text.empty();
        // A later untitled item also shows the application name, but in regular weight.
        if (text.empty()) text = !applicationName.empty() ? applicationName : Application::shared().applicationName;
        // Width is the text width plus padding on both sides; for example, 40-point text gives 60.
        // Titles sit edge to edge from x 0.
        const double width = titleText(text, application, Color::black()).size().width + 2 * titlePadding;
        out.push_back({text, i, Rect(x, 0, width, bounds().size.height), application});
        x += width;
    }
    return out;
}

int MenuBarView::titleIndexAt(Point point) const {
    const auto all = titles();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (mouse(point, all[i].rect)) return static_cast<int>(i);
    return -1;
}

void MenuBarView::setHighlighted(int index) {
    // An unchanged index causes no redraw.
    if (index == highlighted_) return;
    highlighted_ = index;
    setNeedsDisplay(true);
    if (onNeedsDisplay) onNeedsDisplay();
}

MenuItem* MenuBarView::openMenu(std::size_t index) {
    const auto all = titles();
    const auto bar = menu();
    if (index >= all.size() || !bar) return nullptr;
    // The item keeps its submenu alive while it is open, even if an action
    // rebuilds the bar.
    const std::shared_ptr<Menu> submenu = bar->items()[all[index].itemIndex]->submenu;
    setHighlighted(static_cast<int>(index));
    // The action run inside popUpPicking may destroy this view, so only a weak reference is
    // checked afterward.
    auto self = weakRef<MenuBarView>();
    // The submenu opens at the title's bottom-left corner, just below the bar in this flipped
    // view.
    MenuItem* picked = submenu->popUpPicking(nullptr, Point{all[index].rect.minX(), all[index].rect.maxY()}, this);
    if (MenuBarView* still = self.get()) still->setHighlighted(-1);
    return picked;
}

void MenuBarView::mouseDown(const Event& event) {
    const int index = titleIndexAt(convertFrom(event.locationInWindow, nullptr));
    if (index >= 0) openMenu(static_cast<std::size_t>(index));
}

void MenuBarView::draw(const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const ControlPalette palette = currentControlPalette();
    drawBarBackground(bounds());
    const auto all = titles();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool lit = static_cast<int>(i) == highlighted_;
        if (lit) {
            gc->setFill(palette.accent);
            // The highlight is the title rect inset by 2, with corner radius 4.
            BezierPath::roundedRect(all[i].rect.insetBy(2, 2), 4, 4).fill();
        }
        const AttributedString text = titleText(all[i].text, all[i].bold, lit ? palette.onAccent : palette.text);
        const Size size = text.size();
        // Text is centred vertically: 16-point-high text in a 24-high rect starts at y 12 − 8 = 4.
        text.draw(Point{all[i].rect.minX() + titlePadding, all[i].rect.midY() - size.height / 2});
    }
}

}  // namespace zevro::platform::ui
