/*
 * Checks the table view by building a table of string rows inside a scroll view and a window, then
 * driving it with key and mouse events sent to the window. The tests look at row geometry, which
 * rows have cell views, selection, the click actions and type-to-select. The fixture's data source
 * and delegate closures capture the fixture itself, so a test can change `names` and call
 * `reloadData` and the table follows. `build` must run first: it attaches the table to the scroll
 * view and window, makes the table first responder and lays out, and events only reach the table
 * after that.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/KeyCode.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

// Builds a key-down event with a chosen timestamp; the type-to-select test uses these times to
// tell one typing run from the next after a pause.
Event key(std::uint16_t code, std::string characters = {}, double time = 0) {
    Event e = Event::key(EventType::keyDown, code, std::move(characters));
    e.timestamp = time;
    return e;
}

// A character with no key code is sent with code 0; the characters string still carries the letter
// typed.
Event typed(char c, double time) { return key(keyCodeForCharacter(c).value_or(0), std::string(1, c), time); }

/// A window with a table of `names` in a 300 × 200 scroll view.
struct TableFixture : ::testing::Test {
    // Row titles, read by the data source closures each time they are called, so resizing this
    // vector and reloading changes the row count.
    std::vector<std::string> names;
    Window window{Rect(0, 0, 300, 200)};
    std::shared_ptr<ScrollView> scroll = std::make_shared<ScrollView>(Rect(0, 0, 300, 200));
    std::shared_ptr<TableView> table = std::make_shared<TableView>();
    int selectionChanges = 0;
    // Counts cell views handed out by viewFor, so a test can check that only rows near the visible
    // area were given views.
    int made = 0;

    // Column widths are 200 and 80, so cells of the second column start at x = 200; every row is
    // 30 points tall and sits below the header.
    void build(std::vector<std::string> rows) {
        names = std::move(rows);
        scroll->hasVerticalScroller = true;
        scroll->setDocumentView(table);
        table->addTableColumn({"name", "Device", 200});
        table->addTableColumn({"channels", "Channels", 80});
        table->rowHeight = 30;
        table->numberOfRows = [this] { return static_cast<int>(names.size()); };
        table->viewFor = [this](const TableColumn* column, int row) -> std::shared_ptr<View> {
            ++made;
            // The second column shows the row number counted from one, so row 3 reads "4".
            return TextField::label(column->identifier == "name" ? names[row] : std::to_string(row + 1));
        };
        table->selectionDidChange = [this] { ++selectionChanges; };
        table->reloadData();
        auto content = std::make_shared<View>(Rect(0, 0, 300, 200));
        content->addSubview(scroll);
        window.setContentView(content);
        window.makeKeyAndOrderFront();
        // First responder status is what routes the window's key events to the table.
        window.makeFirstResponder(table.get());
        window.layoutIfNeeded();
    }
    void TearDown() override { window.orderOut(); }
    /// A click in the middle of a row, in window coordinates.
    Point rowCentre(int row) {
        // Lays out first so rectOfRow reflects current frames; converting to nullptr gives window
        // coordinates, which the mouse events sent to the window use.
        window.layoutIfNeeded();
        const Rect r = table->rectOfRow(row);
        return table->convertTo(Point{r.midX(), r.midY()}, nullptr);
    }
};

std::vector<std::string> numbered(int count) {
    std::vector<std::string> rows;
    for (int i = 0; i < count; ++i) rows.push_back("Device " + std::to_string(i));
    return rows;
}

TEST_F(TableFixture, RowsLieBelowTheHeaderAndOnlyRowsInSightHaveViews) {
    build(numbered(100));
    // Row 0 starts right below the header and spans the table's full width.
    EXPECT_EQ(table->rectOfRow(0), Rect(0, TableView::headerHeight, table->bounds().width(), 30));
    EXPECT_EQ(table->rectOfRow(2).minY(), TableView::headerHeight + 60);
    // The frame holds the header plus 100 rows of 30 points, headerHeight + 3000.
    EXPECT_DOUBLE_EQ(table->frame().height(), TableView::headerHeight + 100 * 30);
    // y = header + 45 falls in the second 30-point band, so row 1; the header itself and a point
    // past the last row both give -1.
    EXPECT_EQ(table->rowAt({10, TableView::headerHeight + 45}), 1);
    EXPECT_EQ(table->rowAt({10, 5}), -1);  // the header
    EXPECT_EQ(table->rowAt({10, TableView::headerHeight + 3000 + 1}), -1);
    // 200 points show about 6 rows; a few spare rows, never all 100.
    EXPECT_LE(made, 2 * 10);
    // Row 90 lies far below the 200-point view and has no cell view.
    EXPECT_NE(table->viewAt(0, 0, false), nullptr);
    EXPECT_EQ(table->viewAt(0, 90, false), nullptr);
    // Column 1, row 3 is the numbers column, showing 3 + 1 = 4, placed at the first column's width
    // of 200.
    auto* cell = dynamic_cast<TextField*>(table->viewAt(1, 3, false));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->stringValue(), "4");
    EXPECT_DOUBLE_EQ(cell->frame().minX(), 200);

    // Scrolling brings other rows in and the header along.
    scroll->scrollTo({0, 1500});
    window.layoutIfNeeded();
    // After scrolling to y = 1500 the first row in sight is found one point below the header,
    // which stays on top of the visible area.
    const int first = table->rowAt({10, 1500 + TableView::headerHeight + 1});
    ASSERT_GE(first, 0);
    EXPECT_NE(table->viewAt(0, first, false), nullptr);
    EXPECT_EQ(table->viewAt(0, 0, false), nullptr);
    // The header is the table's last subview and moves to the scrolled origin, y = 1500, so it
    // stays in sight.
    EXPECT_DOUBLE_EQ(table->subviews().back()->frame().minY(), 1500);
}

// Ten down presses from no selection: the first selects row 0, the other nine reach row 9, and
// each one changes the selection once, giving 10 notifications.
TEST_F(TableFixture, ArrowKeysMoveTheSelectionAndKeepItInSight) {
    build(numbered(30));
    using namespace KeyCode;
    window.sendEvent(key(down));
    EXPECT_EQ(table->selectedRow(), 0);
    for (int i = 0; i < 9; ++i) window.sendEvent(key(down));
    EXPECT_EQ(table->selectedRow(), 9);
    EXPECT_EQ(selectionChanges, 10);
    // Row 9 is in sight below the header.
    const Rect visible = scroll->documentVisibleRect();
    const Rect row = table->rectOfRow(9);
    // Row 9 ends at header + 300, below the 200-point view, so the table must have scrolled; the
    // row also has to lie under the header, not hidden behind it.
    EXPECT_GE(row.minY(), visible.minY() + TableView::headerHeight);
    EXPECT_LE(row.maxY(), visible.maxY() + 1e-9);
    EXPECT_GT(visible.minY(), 0);
    window.sendEvent(key(home));
    EXPECT_EQ(table->selectedRow(), 0);
    EXPECT_DOUBLE_EQ(scroll->documentVisibleRect().minY(), 0);
    // Up at row 0 leaves the selection on row 0.
    window.sendEvent(key(up));
    EXPECT_EQ(table->selectedRow(), 0);
    window.sendEvent(key(end));
    EXPECT_EQ(table->selectedRow(), 29);
    // End scrolls all the way down, so the visible rect's bottom meets the table's height.
    EXPECT_NEAR(scroll->documentVisibleRect().maxY(), table->frame().height(), 1e-9);
    window.sendEvent(key(pageUp));
    // Page up moves back by about a screenful of rows, landing between rows 21 and 28.
    EXPECT_LT(table->selectedRow(), 29);
    EXPECT_GT(table->selectedRow(), 20);
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    // The later presses would go past the end, but the selection stays on row 29.
    EXPECT_EQ(table->selectedRow(), 29);  // stops at the end
}

// Rows 0 and 3 are group rows 26 points tall that refuse selection; the others are 44 points tall.
TEST_F(TableFixture, RefusedAndGroupRowsAreSkippedAndSpanTheColumns) {
    build({"SETTINGS", "Preferences", "Hot Keys", "SOURCES", "Mic", "Disabled"});
    const auto isHeader = [this](int row) { return names[row] == "SETTINGS" || names[row] == "SOURCES"; };
    table->isGroupRow = isHeader;
    table->shouldSelectRow = [isHeader](int row) { return !isHeader(row); };
    table->heightOfRow = [isHeader](int row) { return isHeader(row) ? 26.0 : 44.0; };
    std::vector<const TableColumn*> asked;
    table->viewFor = [&](const TableColumn* column, int row) -> std::shared_ptr<View> {
        asked.push_back(column);
        return TextField::label(names[row]);
    };
    table->reloadData();
    window.layoutIfNeeded();
    // Row 1 starts after group row 0's 26 points.
    EXPECT_DOUBLE_EQ(table->rectOfRow(1).minY(), TableView::headerHeight + 26);
    EXPECT_DOUBLE_EQ(table->rectOfRow(3).height(), 26);
    ASSERT_NE(table->rowViewAt(0, false), nullptr);
    // A group row gets one cell that spans the whole width; a normal row gets one cell per column.
    ASSERT_EQ(table->rowViewAt(0, false)->subviews().size(), 1u);
    EXPECT_DOUBLE_EQ(table->rowViewAt(0, false)->subviews()[0]->frame().width(), table->bounds().width());
    EXPECT_EQ(table->rowViewAt(1, false)->subviews().size(), 2u);

    using namespace KeyCode;
    // Down from no selection skips group row 0 and lands on row 1; two more presses go to row 2
    // and then skip row 3 to reach row 4.
    window.sendEvent(key(down));
    EXPECT_EQ(table->selectedRow(), 1);
    window.sendEvent(key(down));
    window.sendEvent(key(down));
    EXPECT_EQ(table->selectedRow(), 4);  // over the "SOURCES" header
    table->selectRow(3);
    EXPECT_EQ(table->selectedRow(), 4);  // refused rows cannot be selected at all
    // Clicking the group row records it as the clicked row but leaves the selection on row 4.
    window.sendEvent(Event::mouse(EventType::leftMouseDown, rowCentre(0)));
    EXPECT_EQ(table->clickedRow(), 0);
    EXPECT_EQ(table->selectedRow(), 4);
}

TEST_F(TableFixture, ClicksSelectRunTheActionsAndEmptySpaceClears) {
    build(numbered(3));
    int actions = 0, doubles = 0;
    table->action = [&] { ++actions; };
    table->doubleAction = [&] { ++doubles; };
    // A single click selects the row, records it as clicked and runs action once.
    window.sendEvent(Event::mouse(EventType::leftMouseDown, rowCentre(1)));
    window.sendEvent(Event::mouse(EventType::leftMouseUp, rowCentre(1)));
    EXPECT_EQ(table->selectedRow(), 1);
    EXPECT_EQ(table->clickedRow(), 1);
    EXPECT_EQ(actions, 1);
    // A click with count 2 selects row 2 and runs doubleAction instead of action, so actions stays
    // at 1.
    window.sendEvent(Event::mouse(EventType::leftMouseDown, rowCentre(2), 2));
    EXPECT_EQ(table->selectedRow(), 2);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(actions, 1);
    // Below the last row: nothing clicked, the selection is cleared.
    const Point below = table->convertTo(Point{20, table->rectOfRow(2).maxY() + 20}, nullptr);
    window.sendEvent(Event::mouse(EventType::leftMouseDown, below));
    EXPECT_EQ(table->clickedRow(), -1);
    EXPECT_EQ(table->selectedRow(), -1);
    // The click on empty space still runs action, making two.
    EXPECT_EQ(actions, 2);
    // With empty selection disallowed, the same click on empty space keeps row 0 selected.
    table->allowsEmptySelection = false;
    table->selectRow(0);
    window.sendEvent(Event::mouse(EventType::leftMouseDown, below));
    EXPECT_EQ(table->selectedRow(), 0);
    // A reload keeps selected rows that still exist.
    names.resize(1);
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), 0);
    names.clear();
    table->reloadData();
    EXPECT_EQ(table->selectedRow(), -1);
}

// Type-select matches the typed prefix against row titles: "b" picks Bravo, "bri" picks Bristol,
// and "brid" picks the lowercase bridge.
TEST_F(TableFixture, TypingTheStartOfATitleSelectsItsRow) {
    build({"Alpha", "Bravo", "Bristol", "Charlie", "bridge"});
    window.sendEvent(typed('b', 0));
    EXPECT_EQ(table->selectedRow(), 1);
    window.sendEvent(typed('r', 0.2));
    window.sendEvent(typed('i', 0.4));
    EXPECT_EQ(table->selectedRow(), 2);
    window.sendEvent(typed('d', 0.6));
    EXPECT_EQ(table->selectedRow(), 4);  // case does not matter
    // After a pause typing starts afresh.
    window.sendEvent(typed('c', 3.0));
    EXPECT_EQ(table->selectedRow(), 3);
    window.sendEvent(typed('z', 3.1));
    EXPECT_EQ(table->selectedRow(), 3);
    // typeSelectString replaces the titles used for matching: row 0 now reads "Zulu", so after the
    // pause "z" selects row 0.
    table->typeSelectString = [](int row) -> std::optional<std::string> { return row == 0 ? "Zulu" : "x"; };
    window.sendEvent(typed('z', 9));
    EXPECT_EQ(table->selectedRow(), 0);
}

// Uniform resizing scales both columns to the clip view's width, so column 1 starts at width × 200
// / (200 + 80).
TEST_F(TableFixture, UniformResizingSharesTheWidthAndTheRowsShowSelection) {
    build(numbered(2));
    table->columnAutoresizingStyle = TableView::ColumnResizing::uniform;
    table->reloadData();
    window.layoutIfNeeded();
    const double width = table->bounds().width();
    EXPECT_DOUBLE_EQ(width, scroll->contentView().bounds().width());
    ASSERT_NE(table->viewAt(1, 0, false), nullptr);
    EXPECT_NEAR(table->viewAt(1, 0, false)->frame().minX(), width * 200 / 280, 1e-9);
    table->selectRow(1);
    EXPECT_TRUE(table->rowViewAt(1, false)->isSelected());
    EXPECT_FALSE(table->rowViewAt(0, false)->isSelected());
    // With highlight style none, the row views stop drawing the selection but still report that
    // they are selected.
    table->selectionHighlightStyle = TableView::SelectionHighlight::none;
    table->reloadData();
    window.layoutIfNeeded();
    EXPECT_FALSE(table->rowViewAt(1, false)->drawsSelection);
    EXPECT_TRUE(table->rowViewAt(1, false)->isSelected());
}

}  // namespace
