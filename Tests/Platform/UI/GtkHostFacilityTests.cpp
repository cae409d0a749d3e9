#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <sys/wait.h>

#include <atomic>
#include <cmath>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GtkHostFixture.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Menu.h"
#include "Platform/UI/MenuBarView.h"
#include "Platform/UI/NativeChildView.h"
#include "Platform/UI/Popover.h"
#include "Platform/UI/PopoverWindow.h"
#include "Platform/UI/SavePanel.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableView.h"
#include "ScreenCapture.h"
#include "Support/TemporaryFolder.h"

using zevro::testing_support::keepScreenCapture;
using zevro::testing_support::spawnTool;
using zevro::testing_support::TemporaryFolder;

namespace {

/// The desktop facilities beyond plain windows: menu bar, save panel,
/// popovers, tables and native child widgets.
struct GtkHostFacility : GtkHostTest {
    void TearDown() override {
        Application::shared().mainMenu = nullptr;
        GtkHostTest::TearDown();
    }
    /// Installs a main menu (application menu with Quit, Edit with Undo and
    /// Redo; picks noted in `log`) and shows `window` with it above.
    void showWithMainMenu(Window& window, std::vector<std::string>& log) {
        auto note = [&log](MenuItem& item) { log.push_back(item.title); };
        auto bar = std::make_shared<Menu>();
        auto app = std::make_shared<Menu>();
        app->addItem("Quit", note, "q");
        auto edit = std::make_shared<Menu>("Edit");
        edit->addItem("Undo", note, "z");
        edit->addItem("Redo", note, "Z");
        bar->addItem("", {}).submenu = app;
        bar->addItem("Edit", {}).submenu = edit;
        Application::shared().mainMenu = bar;
        window.title = "Main";
        window.showsMainMenu = true;
        window.setContentView(std::make_shared<View>(Rect(Point{0, 0}, window.contentRect().size)));
        show(window);
    }
    /// Where a point of the window's content (window base coordinates) is
    /// on the screen.
    std::optional<Point> onScreen(Window& window, Point inWindow) {
        const auto origin = screenOrigin(std::to_string(*host->nativeWindowId(window)));
        const auto inside = host->toplevelPoint(window, inWindow);
        if (!origin || !inside) return std::nullopt;
        return Point{origin->x + inside->x, origin->y + inside->y};
    }
    /// Runs xdotool with `arguments` in the background while the main loop
    /// runs (the commands may open a modal loop of ours), then waits.
    void driveWhileRunning(std::vector<std::string> arguments, double settle = 0.5) {
        arguments.insert(arguments.begin(), "xdotool");
        const auto tool = spawnTool(arguments);
        ASSERT_TRUE(tool.has_value());
        EXPECT_TRUE(waitFor([&] { return waitpid(*tool, nullptr, WNOHANG) != 0; }));
        host->runUntil([] { return false; }, settle);
    }
};

TEST_F(GtkHostFacility, MenuBarOpensAMenuByClickAndRunsKeyEquivalents) {
    std::vector<std::string> log;
    Window window(Rect(0, 0, 360, 200));
    showWithMainMenu(window, log);
    MenuBarView* menuBar = host->menuBarOf(window);
    ASSERT_NE(menuBar, nullptr);
    // The bar lies above the content, which keeps its size.
    EXPECT_EQ(window.contentRect().size, (Size{360, 200}));
    const auto top = host->toplevelPoint(window, {0, 200});
    const auto barTop = host->menuBarToplevelPoint(window, {0, 0});
    ASSERT_TRUE(top && barTop);
    EXPECT_NEAR(top->y - barTop->y, MenuBarView::height, 1);

    // A click on "Edit" opens its menu; Down twice and Return pick "Redo".
    const Rect editTitle = menuBar->titles()[1].rect;
    const auto at = host->menuBarToplevelPoint(window, {editTitle.midX(), editTitle.midY()});
    ASSERT_TRUE(at.has_value());
    driveWhileRunning({"mousemove", "--window", id, std::to_string(std::lround(at->x)), std::to_string(std::lround(at->y)),
                       "click", "1", "sleep", "1.2", "key", "Down", "Down", "Return"});
    EXPECT_EQ(log, std::vector<std::string>{"Redo"});

    // Ctrl (the Command key here) with Z runs "Undo" without opening anything.
    xdotool({"key", "ctrl+z"});
    EXPECT_TRUE(waitFor([&] { return log.size() == 2; }));
    EXPECT_EQ(log.back(), "Undo");
    xdotool({"key", "ctrl+shift+z"});
    EXPECT_TRUE(waitFor([&] { return log.size() == 3; }));
    EXPECT_EQ(log.back(), "Redo");
}

TEST_F(GtkHostFacility, MenuBarShowsTheOpenMenuUnderItsTitle) {
    std::vector<std::string> log;
    Window window(Rect(0, 0, 360, 200));
    showWithMainMenu(window, log);
    const Rect editTitle = host->menuBarOf(window)->titles()[1].rect;
    const auto at = host->menuBarToplevelPoint(window, {editTitle.midX(), editTitle.midY()});
    const auto origin = screenOrigin(id);
    ASSERT_TRUE(at && origin);
    // The menu holds the main loop while it is open: the user and the
    // camera work from another thread.
    std::optional<Bitmap> shot;
    std::atomic<bool> done{false};
    std::thread user([&] {
        runTool({"xdotool", "mousemove", "--window", id, std::to_string(std::lround(at->x)),
                 std::to_string(std::lround(at->y)), "click", "1", "sleep", "1.5", "key", "Down", "sleep", "0.5"});
        shot = keepScreenCapture("menu-bar-open");
        runTool({"xdotool", "key", "Escape"});
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    user.join();
    host->runUntil([] { return false; }, 0.3);
    EXPECT_EQ(host->menuBarOf(window)->highlightedIndex(), -1);
    ASSERT_TRUE(shot.has_value());
    // The open menu's title is lit in the accent colour, and the menu with
    // its highlighted first row lies right under it.
    const Color accent = currentControlPalette().accent;
    const auto lit = [&](double x, double y) {
        const auto p = shot->pixelAt(int(origin->x + x), int(origin->y + y));
        return p && std::abs(p->r - accent.red() * 255) < 12 && std::abs(p->g - accent.green() * 255) < 12 &&
               std::abs(p->b - accent.blue() * 255) < 12;
    };
    EXPECT_TRUE(lit(at->x - editTitle.width() / 2 + 5, at->y));
    int litBelow = 0;
    for (int dy = 20; dy < 80; ++dy) litBelow += lit(at->x - editTitle.width() / 2 + 20, at->y + dy);
    EXPECT_GT(litBelow, 5);
}

TEST_F(GtkHostFacility, SavePanelHandsBackTheChosenPlaceAndTheFileIsWritten) {
    TemporaryFolder folder("gtk-save-panel");
    Window window(Rect(0, 0, 240, 120));
    window.title = "Main";
    window.setContentView(std::make_shared<View>(Rect(0, 0, 240, 120)));
    show(window);

    SavePanel panel;
    panel.message = "Export the loudness report";
    panel.directory = folder.path();
    panel.nameFieldStringValue = "Mix-20261217-0930.txt";
    panel.allowedExtensions = {"txt"};
    // The name field starts with the proposed name selected; typing replaces it.
    int typed = -1, confirmed = -1;
    std::thread user([&] {
        typed = runTool({"xdotool", "search", "--sync", "--name", "^Export the loudness report$", "windowfocus",
                         "--sync", "sleep", "1", "key", "ctrl+a", "type", "--delay", "20", "Report"});
        confirmed = runTool({"xdotool", "sleep", "0.5", "key", "Return"});
    });
    const bool chosen = panel.runModal(&window);
    user.join();
    EXPECT_EQ(typed, 0);
    EXPECT_EQ(confirmed, 0);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(panel.url().has_value());
    // Typed without an extension: the allowed one is added.
    EXPECT_EQ(*panel.url(), folder.path() / "Report.txt");
    std::ofstream(*panel.url()) << "Integrated -14.0 LUFS\n";
    std::ifstream back(folder.path() / "Report.txt");
    std::string line;
    std::getline(back, line);
    EXPECT_EQ(line, "Integrated -14.0 LUFS");

    // Cancelling hands back nothing.
    // (After a pause, so the search cannot find the first chooser going away.)
    std::thread cancel([&] {
        runTool({"xdotool", "sleep", "1", "search", "--sync", "--name", "^Export the loudness report$",
                 "windowfocus", "--sync", "sleep", "1", "key", "Escape"});
    });
    EXPECT_FALSE(panel.runModal(&window));
    cancel.join();
    EXPECT_FALSE(panel.url().has_value());
}

TEST_F(GtkHostFacility, PopoverOpensBelowItsAnchorAndClosesOnEscapeOrAClickOutside) {
    Window window(Rect(0, 0, 480, 420));
    window.title = "Tiles";
    auto content = std::make_shared<View>(Rect(0, 0, 480, 420));
    // Room above and below, so the desktop has no reason to flip it.
    auto anchor = std::make_shared<Button>(Rect(60, 200, 80, 28), "FX");
    content->addSubview(anchor);
    window.setContentView(content);
    show(window);

    Popover popover;
    popover.behavior = Popover::Behavior::transient;
    popover.contentSize = {200, 150};
    auto canvas = std::make_shared<View>(Rect(0, 0, 200, 150));
    auto inside = std::make_shared<Button>(Rect(20, 60, 160, 26), "All Off");
    canvas->addSubview(inside);
    popover.contentView = canvas;
    int closes = 0;
    popover.onDidClose = [&](Popover&) { ++closes; };

    const auto open = [&] {
        popover.show(anchor->bounds(), *anchor, Popover::Edge::maxY);  // below a flipped view
        return waitFor([&] {
            return popover.window() && popover.window()->backing().pixelWidth() > 0 &&
                   host->nativeWindowId(*popover.window());
        });
    };
    ASSERT_TRUE(open());
    host->runUntil([] { return false; }, 0.5);
    const auto popoverOrigin = screenOrigin(std::to_string(*host->nativeWindowId(*popover.window())));
    const auto anchorBottom = onScreen(window, anchor->convertTo(Point{0, 28}, nullptr));
    ASSERT_TRUE(popoverOrigin && anchorBottom);
    // Below the anchor (the popover's window also holds its arrow and
    // shadow), centred across it.
    EXPECT_LE(popoverOrigin->y, anchorBottom->y + 30);
    const auto contentTopLeft = onScreen(*popover.window(), {0, 150});
    ASSERT_TRUE(contentTopLeft.has_value());
    EXPECT_GE(contentTopLeft->y, anchorBottom->y);
    EXPECT_NEAR(contentTopLeft->x + 100, anchorBottom->x + 40, 25);
    keepScreenCapture("popover-open");

    xdotool({"key", "Escape"});
    EXPECT_TRUE(waitFor([&] { return !popover.isShown(); }));
    EXPECT_EQ(closes, 1);

    // A transient popover also goes when the user clicks elsewhere.
    ASSERT_TRUE(open());
    host->runUntil([] { return false; }, 0.5);
    clickAt(window, {400, 60});
    EXPECT_TRUE(waitFor([&] { return !popover.isShown(); }));
    EXPECT_EQ(closes, 2);
}

TEST_F(GtkHostFacility, TableSelectsAndScrollsWithArrowKeys) {
    Window window(Rect(0, 0, 320, 240));
    window.title = "Devices";
    auto content = std::make_shared<View>(Rect(0, 0, 320, 240));
    auto scroll = std::make_shared<ScrollView>(Rect(10, 10, 300, 220));
    scroll->hasVerticalScroller = true;
    auto table = std::make_shared<TableView>();
    scroll->setDocumentView(table);
    table->addTableColumn({"name", "Device", 200});
    table->addTableColumn({"state", "State", 80});
    table->rowHeight = 30;
    table->usesAlternatingRowBackgroundColors = true;
    table->numberOfRows = [] { return 40; };
    table->viewFor = [](const TableColumn* column, int row) -> std::shared_ptr<View> {
        return TextField::label(column->identifier == "name" ? "Loopback " + std::to_string(row + 1)
                                                             : (row % 3 == 0 ? "In use" : "Idle"));
    };
    table->reloadData();
    content->addSubview(scroll);
    window.setContentView(content);
    show(window);

    // A click on the second row selects it and gives the table the keys.
    window.layoutIfNeeded();
    const Rect second = table->rectOfRow(1);
    clickAt(window, table->convertTo(Point{second.midX(), second.midY()}, nullptr));
    ASSERT_TRUE(waitFor([&] { return table->selectedRow() == 1; }));
    std::vector<std::string> keys{"key", "--delay", "40"};
    for (int i = 0; i < 10; ++i) keys.push_back("Down");
    xdotool(keys);
    EXPECT_TRUE(waitFor([&] { return table->selectedRow() == 11; })) << table->selectedRow();
    EXPECT_GT(scroll->documentVisibleRect().minY(), 0);
    const Rect visible = scroll->documentVisibleRect();
    EXPECT_LE(table->rectOfRow(11).maxY(), visible.maxY() + 1e-9);
    host->runUntil([] { return false; }, 0.3);
    keepScreenCapture("table-after-arrows");
    xdotool({"key", "Up", "Up"});
    EXPECT_TRUE(waitFor([&] { return table->selectedRow() == 9; }));
    xdotool({"key", "End"});
    EXPECT_TRUE(waitFor([&] { return table->selectedRow() == 39; }));
    EXPECT_NEAR(scroll->documentVisibleRect().maxY(), table->frame().height(), 1e-9);
}

TEST_F(GtkHostFacility, NativeLabelIsShownAtItsSlotsFrameAndFollowsIt) {
    Window window(Rect(0, 0, 400, 260));
    window.title = "Desk";
    window.backgroundColor = Color::white();
    auto content = std::make_shared<View>(Rect(0, 0, 400, 260));
    auto holder = std::make_shared<View>(Rect(0, 0, 400, 260));
    auto slot = std::make_shared<NativeChildView>(Rect(40, 150, 220, 60));
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), "<span size='xx-large' weight='bold'>NATIVE</span>");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    g_object_ref_sink(label);
    slot->setNativeWidget(label);
    holder->addSubview(slot);
    content->addSubview(holder);
    window.setContentView(content);
    show(window);

    // Where GTK put the label, against where the slot is.
    const auto labelAt = [&]() -> std::optional<Point> {
        if (!gtk_widget_get_mapped(label)) return std::nullopt;
        GtkWidget* root = GTK_WIDGET(gtk_widget_get_root(label));
        graphene_rect_t bounds;
        if (!gtk_widget_compute_bounds(label, root, &bounds)) return std::nullopt;
        double nx = 0, ny = 0;
        gtk_native_get_surface_transform(GTK_NATIVE(root), &nx, &ny);
        return Point{bounds.origin.x + nx, bounds.origin.y + ny};
    };
    const auto slotAt = [&] { return host->toplevelPoint(window, slot->convertTo(Point{0, slot->bounds().maxY()}, nullptr)); };
    ASSERT_TRUE(waitFor([&] { return labelAt().has_value(); }));
    host->runUntil([] { return false; }, 0.3);
    ASSERT_TRUE(slotAt().has_value());
    EXPECT_NEAR(labelAt()->x, slotAt()->x, 0.5);
    EXPECT_NEAR(labelAt()->y, slotAt()->y, 0.5);

    // The label's dark pixels lie inside the slot's frame on the screen.
    const auto shot = keepScreenCapture("native-label");
    const auto frameTopLeft = onScreen(window, slot->convertTo(Point{0, 60}, nullptr));
    ASSERT_TRUE(shot && frameTopLeft);
    int inside = 0, outsideBelow = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 220; ++x) {
            const auto p = shot->pixelAt(int(frameTopLeft->x) + x, int(frameTopLeft->y) + y);
            inside += p && p->r < 100 && p->g < 100 && p->b < 100;
            const auto below = shot->pixelAt(int(frameTopLeft->x) + x, int(frameTopLeft->y) + 70 + y);
            outsideBelow += below && below->r < 100 && below->g < 100 && below->b < 100;
        }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outsideBelow, 0);

    // Moving an ancestor moves the widget; hiding it hides the widget.
    holder->setFrameOrigin({60, -40});
    EXPECT_TRUE(waitFor([&] {
        const auto l = labelAt(), s = slotAt();
        return l && s && std::abs(l->x - s->x) < 0.5 && std::abs(l->y - s->y) < 0.5;
    }));
    holder->setHidden(true);
    EXPECT_TRUE(waitFor([&] { return !gtk_widget_get_mapped(label); }));
    holder->setHidden(false);
    EXPECT_TRUE(waitFor([&] { return gtk_widget_get_mapped(label) != 0; }));
    window.orderOut();
    EXPECT_TRUE(waitFor([&] { return !gtk_widget_get_mapped(label); }));
    slot->setNativeWidget(nullptr);
    g_object_unref(label);
}

}  // namespace
