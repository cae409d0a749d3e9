/*
 * Builds a window for trying the standard controls by hand, plus a menu bar for it, and runs them
 * on the desktop. Every control reports through a `say` callback that writes into one status label
 * and holds that label weakly. `makeUIDemoWindow` lays the controls out from top to bottom in a
 * flipped content view; its overload with extra pages moves that view into a set of tabbed pages.
 * `runUIDemo` needs a display host, connects the menu to the status label that `statusOf` finds,
 * runs the main queue until the window closes, then detaches the shared state and falls back to a
 * headless host.
 */
#include "Platform/UI/UIDemo.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Box.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/ClickGestureRecognizer.h"
#include "Platform/UI/ColorPanel.h"
#include "Platform/UI/GtkHost.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/OpenPanel.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/SavePanel.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextField.h"

namespace zevro::platform::ui {

namespace {

// Flipped, so y grows downward: the demo's y values count from the top edge, with the first row at
// 16 and the status label at 620 of 650.
class DemoContent final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

/// A box whose right click (or menu) offers a context menu.
class MenuBox final : public Box {
public:
    using Box::Box;
    // View::rightMouseDown pops up whatever this returns, so a box with no `menu` passes the click
    // on up the responder chain.
    std::shared_ptr<Menu> menuFor(const Event&) override { return menu; }
    std::shared_ptr<Menu> menu;
};

class QuitOnClose final : public WindowDelegate {
public:
    // Stopping the main queue ends the run loop that `runUIDemo` waits in.
    void windowWillClose(Window&) override { MainQueue::shared().quit(); }
};

constexpr double kLeft = 20;
constexpr double kTabStrip = 36;
constexpr const char* kStatusLabel = "Demo status";

/// Shows a line in the demo window's status label.
std::function<void(const std::string&)> statusOf(Window& window) {
    // Weak, so the returned callback does not keep the label alive; once the label is gone, the
    // callback does nothing.
    std::weak_ptr<TextField> found;
    // The label sits in the content view, or in its first page when the demo has pages.
    std::vector<std::shared_ptr<View>> level = window.contentView()->subviews();
    // Both levels are searched because the multi-page window moves the original content view,
    // label included, into its first page; if several fields carry the label, the last one found
    // wins.
    for (const auto& page : window.contentView()->subviews())
        level.insert(level.end(), page->subviews().begin(), page->subviews().end());
    for (const auto& view : level)
        if (auto field = std::dynamic_pointer_cast<TextField>(view); field && field->accessibilityLabel() == kStatusLabel)
            found = field;
    return [found](const std::string& text) {
        if (auto field = found.lock()) field->setStringValue(text);
    };
}
// Vertical step between control rows; each `y += kRow` moves to the next row.
constexpr double kRow = 34;

// Returns the label so that callers can keep it and change its text later, as the stepper and the
// slider do.
std::shared_ptr<TextField> addLabel(View& content, const std::string& text, Point at) {
    auto label = TextField::label(text);
    label->setFrameOrigin(at);
    content.addSubview(label);
    return label;
}

// Two decimals: 0.5 gives "0.50" and -24 gives "-24.00".
std::string formatted(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

namespace {

/// A popover with a button, opened by the demo's "Popover…" button.
class DemoPopover final {
public:
    // Transient, so Escape or a click outside closes it; each close is reported through `say`.
    explicit DemoPopover(std::function<void(const std::string&)> say) {
        popover.behavior = Popover::Behavior::transient;
        popover.contentSize = {220, 90};
        auto canvas = std::make_shared<DemoContent>(Rect(0, 0, 220, 90));
        addLabel(*canvas, "A transient popover: Escape or a", {12, 10});
        addLabel(*canvas, "click outside closes it.", {12, 28});
        auto button = std::make_shared<Button>(Rect(12, 54, 120, 26), "Say hello");
        button->action = [say](Control&) { say("Hello from the popover"); };
        canvas->addSubview(button);
        popover.contentView = canvas;
        popover.onDidClose = [say](Popover&) { say("Popover closed"); };
    }
    // Kept alive by the shared_ptr that the popover button's action captures.
    Popover popover;
};

}  // namespace

// Items report their title through `say`, except Quit, which stops the main queue; the first bar
// item has an empty title and carries the application menu.
std::shared_ptr<Menu> makeUIDemoMenu(std::function<void(const std::string&)> say) {
    auto bar = std::make_shared<Menu>();
    auto note = [say](MenuItem& item) { say("Menu: " + item.title); };
    auto app = std::make_shared<Menu>();
    app->addItem("About the Controls", note);
    app->addItem(MenuItem::separator());
    app->addItem("Quit", [](MenuItem&) { MainQueue::shared().quit(); }, "q");
    auto edit = std::make_shared<Menu>("Edit");
    edit->addItem("Undo", note, "z");
    edit->addItem("Redo", note, "Z");
    edit->addItem(MenuItem::separator());
    edit->addItem("Select All", note, "a");
    auto view = std::make_shared<Menu>("View");
    auto scaling = std::make_shared<Menu>("Scaling");
    scaling->autoenablesItems = false;
    // The three Scaling items act as a radio group: a pick turns every item off and then itself
    // on; "100%" starts on.
    for (const char* percent : {"75%", "100%", "150%"})
        scaling->addItem(percent, [say, scaling](MenuItem& item) {
            for (const auto& other : scaling->items()) other->state = MenuItem::State::off;
            item.state = MenuItem::State::on;
            say("Scaling " + item.title);
        });
    scaling->itemWithTitle("100%")->state = MenuItem::State::on;
    // Items that only open a submenu get an empty action.
    view->addItem("Scaling", {}).submenu = scaling;
    bar->addItem("", {}).submenu = app;
    bar->addItem("Edit", {}).submenu = edit;
    bar->addItem("View", {}).submenu = view;
    return bar;
}

// Laid out in a 560 by 650 flipped content view; the status label comes first so that `say` exists
// before any control that uses it.
std::unique_ptr<Window> makeUIDemoWindow() {
    auto window = std::make_unique<Window>(Rect(0, 0, 560, 650));
    window->title = "Controls";
    window->showsMainMenu = true;
    auto content = std::make_shared<DemoContent>(Rect(0, 0, 560, 650));
    auto status = addLabel(*content, "Try the controls.", {kLeft, 620});
    status->setAccessibilityLabel(kStatusLabel);
    status->setFrameSize({520, status->frame().height()});
    // Captures the label weakly, so the actions that copy `say` do not own it and do nothing once
    // it is destroyed.
    const auto say = [weak = std::weak_ptr<TextField>(status)](const std::string& text) {
        if (auto s = weak.lock()) s->setStringValue(text);
    };

    // Row 1: push, toggle and check box. The check box, the radios and the value labels below sit
    // 4 below their row's y, beside 26-high buttons.
    double y = 16;
    auto push = std::make_shared<Button>(Rect(kLeft, y, 100, 26), "Push");
    push->action = [say](Control&) { say("Push pressed"); };
    auto toggle = std::make_shared<Button>(Rect(130, y, 100, 26), "Toggle", Button::Type::toggle);
    // A toggle reports a value above 0 when it is on.
    toggle->action = [say](Control& c) { say(std::string("Toggle ") + (c.doubleValue() > 0 ? "on" : "off")); };
    auto check = Button::checkbox("Check box (mixed allowed)");
    check->allowsMixedState = true;
    check->setFrameOrigin({250, y + 4});
    // The raw double value is shown, so each state, mixed included, appears as its own number.
    check->action = [say](Control& c) { say("Check box state " + formatted(c.doubleValue())); };
    for (const auto& v : {std::static_pointer_cast<View>(push), std::static_pointer_cast<View>(toggle),
                          std::static_pointer_cast<View>(check)})
        content->addSubview(v);

    y += kRow;
    std::vector<std::shared_ptr<Button>> radios;
    for (const char* title : {"Direct", "Split"}) {
        auto radio = Button::radio(title);
        // Placed 110 apart: "Direct" at x 20 and "Split" at 130.
        radio->setFrameOrigin({kLeft + 110 * double(radios.size()), y + 4});
        radios.push_back(radio);
        content->addSubview(radio);
    }
    // Weak: each button's action would otherwise own the buttons, itself included.
    const std::vector<std::weak_ptr<Button>> group(radios.begin(), radios.end());
    for (const auto& radio : radios) {
        // The radios form a group only through this action: it turns on the button that was
        // clicked, matched by address, and turns off every other one still alive.
        radio->action = [group, say](Control& chosen) {
            for (const auto& weak : group) {
                if (auto r = weak.lock()) r->setState(r.get() == &chosen ? Button::State::on : Button::State::off);
            }
            say("Radio " + static_cast<Button&>(chosen).title());
        };
    }
    // "Direct" starts selected.
    radios.front()->setState(Button::State::on);

    y += kRow;
    auto popUp = std::make_shared<PopUpButton>(Rect(kLeft, y, 180, 26));
    popUp->addItems({"Stereo", "5.1", "7.1.4"});
    auto more = std::make_shared<MenuItem>();
    more->title = "More layouts";
    more->submenu = std::make_shared<Menu>("More layouts");
    // The submenu's items report "Picked" with their title through their own actions.
    for (const char* title : {"9.1.6", "Quad"}) more->submenu->addItem(title, [say](MenuItem& item) { say("Picked " + item.title); });
    popUp->menu->addItem(more);
    // Reports the selected title, for example "Pop-up: 5.1".
    popUp->action = [say](Control& c) { say("Pop-up: " + static_cast<PopUpButton&>(c).titleOfSelectedItem()); };
    content->addSubview(popUp);

    y += kRow;
    // Steps of 0.5 from -24 to 12 that stop at the ends instead of wrapping; sizeToFit gives the
    // stepper its natural size before it is placed.
    auto stepper = std::make_shared<Stepper>();
    stepper->minValue = -24;
    stepper->maxValue = 12;
    stepper->increment = 0.5;
    stepper->valueWraps = false;
    stepper->setDoubleValue(0);
    stepper->sizeToFit();
    stepper->setFrameOrigin({kLeft, y});
    // The trailing spaces make the fitted label wider than "0.00 dB", leaving room for longer
    // values such as "-24.00 dB".
    auto stepperValue = addLabel(*content, "0.00 dB  ", {kLeft + 30, y + 4});
    // Seven steps down from 0 show "-3.50 dB".
    stepper->action = [stepperValue](Control& c) { stepperValue->setStringValue(formatted(c.doubleValue()) + " dB"); };
    content->addSubview(stepper);

    auto slider = std::make_shared<Slider>();
    slider->setFrame(Rect(160, y, 240, 24));
    slider->numberOfTickMarks = 11;
    auto sliderValue = addLabel(*content, "0.00  ", {410, y + 4});
    slider->action = [sliderValue](Control& c) { sliderValue->setStringValue(formatted(c.doubleValue())); };
    content->addSubview(slider);

    y += kRow;
    auto field = std::make_shared<TextField>(Rect(kLeft, y, 260, 24));
    field->isEditable = true;
    field->isBezeled = true;
    field->bezelStyle = TextField::Bezel::rounded;
    field->placeholderString = "Track name (e.g. Song A)";
    // The field runs its action on Return, or when editing ends with changed text, and the action
    // reports the committed text.
    field->action = [say](Control& c) { say("Field: " + c.stringValue()); };
    content->addSubview(field);

    y += kRow;
    auto scroll = std::make_shared<ScrollView>();
    scroll->setFrame(Rect(kLeft, y, 260, 150));
    scroll->hasVerticalScroller = true;
    // Holds 40 labels 22 apart from y 4, in a document 880 high, so the 150-high scroll view shows
    // only part of it and needs its vertical scroller.
    auto document = std::make_shared<DemoContent>(Rect(0, 0, 240, 40 * 22));
    for (int i = 0; i < 40; ++i) addLabel(*document, "Row " + std::to_string(i + 1), {6, 4 + 22.0 * i});
    scroll->setDocumentView(document);
    content->addSubview(scroll);

    // Sits beside the scroll view at the same y; its context menu, tool tip and click counter each
    // report through `say`.
    auto box = std::make_shared<MenuBox>(Rect(300, y, 240, 150));
    box->fillColor = Color::srgb(0.85, 0.88, 0.93);
    box->borderColor = Color::srgb(0.55, 0.6, 0.7);
    box->borderWidth = 1;
    box->cornerRadius = 6;
    box->setToolTip("A box: right-click for its menu, click to count");
    box->menu = std::make_shared<Menu>("Box");
    box->menu->addItem("Say hello", [say](MenuItem&) { say("Hello from the context menu"); });
    // The count lives in a shared int, so every call of the recognizer's callback adds to the same
    // number; the first click says 1.
    auto clicks = std::make_shared<int>(0);
    box->addGestureRecognizer(std::make_shared<ClickGestureRecognizer>(
        [say, clicks] { say("Box clicked " + std::to_string(++*clicks) + " times"); }));
    content->addSubview(box);
    addLabel(*box, "Box with a tool tip", {10, 10});

    // Moves past the 150-high row plus 10.
    y += 160;
    auto alertButton = std::make_shared<Button>(Rect(kLeft, y, 140, 26), "Show alert…");
    // Runs the alert modally; `runModal` answers the chosen button's number, and the accessory
    // field is read after the alert closes.
    alertButton->action = [say](Control&) {
        Alert alert;
        alert.messageText = "Delete the scene?";
        alert.informativeText = "This cannot be undone.";
        alert.addButton("Delete");
        alert.addButton("Cancel");
        auto name = std::make_shared<TextField>(Rect(0, 0, 240, 24));
        name->isEditable = true;
        name->isBezeled = true;
        name->placeholderString = "(blank to show dB only)";
        alert.accessoryView = name;
        const int answer = alert.runModal();
        say("Alert answered " + std::to_string(answer) + ", field \"" + name->stringValue() + "\"");
    };
    auto openButton = std::make_shared<Button>(Rect(170, y, 140, 26), "Open file…");
    // Only files with the "sofa" extension are offered; url() is read only when runModal reports a
    // choice.
    openButton->action = [say](Control&) {
        OpenPanel panel;
        panel.message = "Choose a SOFA file";
        panel.allowedExtensions = {"sofa"};
        say(panel.runModal() ? "Chose " + panel.url()->string() : "Open panel cancelled");
    };
    auto colourButton = std::make_shared<Button>(Rect(320, y, 140, 26), "Colours…");
    // The colour panel is shared; setOwner ties its changes to this button and to a callback that
    // repaints the box with the picked colour through a weak pointer.
    colourButton->action = [say, box](Control& sender) {
        ColorPanel& panel = ColorPanel::shared();
        panel.setColor(box->fillColor);
        panel.setOwner(&sender, [say, weak = std::weak_ptr<MenuBox>(box)](const Color& c) {
            if (auto b = weak.lock()) {
                b->fillColor = c;
                b->setNeedsDisplay(true);
            }
            say("Colour " + formatted(c.red()) + " " + formatted(c.green()) + " " + formatted(c.blue()));
        });
        panel.orderFront();
    };
    content->addSubview(alertButton);
    content->addSubview(openButton);
    content->addSubview(colourButton);

    y += kRow;
    auto saveButton = std::make_shared<Button>(Rect(kLeft, y, 140, 26), "Save file…");
    saveButton->action = [say](Control& sender) {
        SavePanel panel;
        panel.message = "Save a report";
        panel.nameFieldStringValue = "Report.txt";
        panel.allowedExtensions = {"txt"};
        // Cancelling reports and returns; otherwise the chosen file is written with one line, and
        // a failed open is reported as "Could not write".
        if (!panel.runModal(sender.window())) return say("Save panel cancelled");
        std::FILE* file = std::fopen(panel.url()->c_str(), "w");
        if (file) {
            std::fputs("Saved by the controls demo\n", file);
            std::fclose(file);
        }
        say((file ? "Saved " : "Could not write ") + panel.url()->string());
    };
    // One popover for the whole life of the window, shared by the button's action.
    auto popover = std::make_shared<DemoPopover>(say);
    auto popoverButton = std::make_shared<Button>(Rect(170, y, 140, 26), "Popover…");
    // The button toggles: a press while the popover shows closes it; otherwise it opens from the
    // button's bounds at the maxY edge.
    popoverButton->action = [popover](Control& sender) {
        if (popover->popover.isShown()) return popover->popover.close();
        popover->popover.show(sender.bounds(), sender, Popover::Edge::maxY);
    };
    content->addSubview(saveButton);
    content->addSubview(popoverButton);

    y += kRow;
    // A 24-row table of three columns inside a scroll view; viewFor makes each cell as a fitted
    // label.
    auto tableScroll = std::make_shared<ScrollView>(Rect(kLeft, y, 520, 150));
    tableScroll->hasVerticalScroller = true;
    auto table = std::make_shared<TableView>();
    tableScroll->setDocumentView(table);
    table->addTableColumn({"name", "Device", 300});
    table->addTableColumn({"channels", "Channels", 100});
    table->addTableColumn({"state", "State", 100});
    table->columnAutoresizingStyle = TableView::ColumnResizing::uniform;
    table->usesAlternatingRowBackgroundColors = true;
    table->numberOfRows = [] { return 24; };
    table->viewFor = [](const TableColumn* column, int row) -> std::shared_ptr<View> {
        if (column->identifier == "name") return TextField::label("Loopback " + std::to_string(row + 1));
        // Channels cycle through 2, 4, 8 and 16: row 0 gives 2 << 0 = 2, row 3 gives 2 << 3 = 16,
        // and row 4 starts over.
        if (column->identifier == "channels") return TextField::label(std::to_string(2 << (row % 4)));
        // Rows 0, 5, 10 and so on (shown as 1, 6, 11) read "In use".
        return TextField::label(row % 5 == 0 ? "In use" : "Idle");
    };
    table->selectionDidChange = [say, weak = std::weak_ptr<TableView>(table)] {
        // selectedRow counts from zero, so one is added for the report.
        if (auto t = weak.lock()) say("Table row " + std::to_string(t->selectedRow() + 1) + " selected");
    };
    table->reloadData();
    content->addSubview(tableScroll);

    window->setContentView(content);
    return window;
}

// Puts the standard window's content, as the first page, together with each extra page under a
// strip of tabs; with no extra pages the plain window is returned unchanged.
std::unique_ptr<Window> makeUIDemoWindow(const std::vector<UIDemoPage>& morePages) {
    auto window = makeUIDemoWindow();
    if (morePages.empty()) return window;
    std::vector<std::pair<std::string, std::shared_ptr<View>>> pages{{"Standard controls", window->contentView()}};
    for (const auto& page : morePages) pages.emplace_back(page.title, page.make());
    // The pages share one area as wide as the widest page and as tall as the tallest: pages of 560
    // by 650 and 400 by 700 give 560 by 700, plus the 36-high tab strip.
    Size size{0, 0};
    for (const auto& [title, view] : pages)
        size = {std::max(size.width, view->frame().width()), std::max(size.height, view->frame().height())};
    auto content = std::make_shared<DemoContent>(Rect(0, 0, size.width, size.height + kTabStrip));
    // The original content view is swapped out here and added back below as the first page, which
    // is why `statusOf` also searches one level down.
    window->setContentView(content);
    window->setContentSize({size.width, size.height + kTabStrip});
    std::vector<std::shared_ptr<Button>> tabs;
    double x = kLeft;
    for (const auto& [title, view] : pages) {
        // Tabs are 150 wide and 158 apart from x 20; each page sits under the strip at y 36.
        auto tab = std::make_shared<Button>(Rect(x, 6, 150, 24), title, Button::Type::toggle);
        x += 158;
        tabs.push_back(tab);
        content->addSubview(tab);
        view->setFrameOrigin({0, kTabStrip});
        content->addSubview(view);
    }
    // Shows one page and hides the rest, and sets every tab's state so that only the shown page's
    // tab is on, whatever state a click left it in.
    const auto show = [tabs, pages](std::size_t shown) {
        for (std::size_t i = 0; i < pages.size(); ++i) {
            pages[i].second->setHidden(i != shown);
            tabs[i]->setState(i == shown ? Button::State::on : Button::State::off);
        }
    };
    for (std::size_t i = 0; i < tabs.size(); ++i) tabs[i]->action = [show, i](Control&) { show(i); };
    // Starts on the standard controls.
    show(0);
    return window;
}

int runUIDemo(const std::vector<UIDemoPage>& morePages) {
    // Without a display no host is made, and the demo stops here with exit code 1.
    auto host = GtkHost::create();
    if (!host) {
        std::fprintf(stderr, "The demo needs a desktop: no display could be opened.\n");
        return 1;
    }
    Application& app = Application::shared();
    app.setHost(std::move(host));
    {
        // The delegate lives only in this block, so it is detached from the window before the
        // block ends.
        QuitOnClose quit;
        auto window = makeUIDemoWindow(morePages);
        // The menu's callback finds the status label in the finished window, even after the label
        // has moved into a page.
        app.mainMenu = makeUIDemoMenu(statusOf(*window));
        window->delegate = &quit;
        window->center();
        window->makeKeyAndOrderFront();
        MainQueue::shared().run();
        // After the run, the delegate and the main menu are detached and the shared colour panel
        // is hidden, so none of them is left tied to this window.
        window->delegate = nullptr;
        app.mainMenu = nullptr;
        ColorPanel::shared().orderOut();
    }
    // Once the demo is over, the application gets a host that needs no display.
    app.setHost(std::make_unique<HeadlessHost>());
    return 0;
}

}  // namespace zevro::platform::ui
