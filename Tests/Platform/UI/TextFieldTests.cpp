/*
 * Tests the single-line field editor on its own and the text field that hosts it inside a window.
 * FieldEditor cases run selectors and insertions and check the text and the selection, measured in
 * bytes. The TextField tests go through the Form fixture, a window whose first field is focused
 * with its whole value selected. They send key and mouse events, then check the value, the
 * delegate's log, the count of actions, the clipboard held by the application's host, and pixels
 * of the drawn window. The marked-text tests check that a composition is shown and drawn but joins
 * the value only when it is inserted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/FieldEditor.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/KeyCode.h"
#include "Platform/UI/StandardControlLook.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

using namespace zevro::platform::ui;

namespace {

TEST(FieldEditor, EditsMoveOverWholeCharactersAndKeepOneLine) {
    struct Case {
        const char* start;
        std::vector<std::string> commands;  // "+text" inserts, otherwise a selector
        const char* text;
        std::size_t selStart, selLength;
    };
    // Offsets are bytes. In "héllo", two moveRight steps from the start land after the accented
    // letter at byte 3, and deleteBackward removes all of its bytes, leaving "hllo" with the caret
    // at 1. Newline and tab are inserted as spaces, so "abc" + "1 2 3" leaves the caret at 8. Two
    // extending left moves from the end of "abc" select bytes 1 to 3.
    const Case cases[] = {
        {"héllo", {"moveToBeginningOfLine:", "moveRight:", "moveRight:", "deleteBackward:"}, "hllo", 1, 0},
        {"héllo", {"moveToBeginningOfLine:", "moveRight:", "deleteForward:"}, "hllo", 1, 0},
        {"abc", {"moveLeftAndModifySelection:", "moveLeftAndModifySelection:"}, "abc", 1, 2},
        {"abc", {"selectAll:", "+x"}, "x", 1, 0},
        {"abc", {"+1\n2\t3"}, "abc1 2 3", 8, 0},
        {"abc", {"selectAll:", "moveLeft:", "+>"}, ">abc", 1, 0},
        {"abc", {"moveToBeginningOfLine:", "deleteBackward:"}, "abc", 0, 0},
        {"abc", {"moveToBeginningOfLineAndModifySelection:", "deleteForward:"}, "", 0, 0},
    };
    for (const auto& c : cases) {
        // A new editor's caret sits at the end of its text, as the inserted-text case shows by
        // appending there.
        FieldEditor editor(c.start);
        for (const auto& command : c.commands) {
            // A leading '+' marks literal text to insert; anything else must be a selector the
            // editor accepts.
            if (command[0] == '+') editor.insertText(command.substr(1));
            else EXPECT_TRUE(editor.doCommand(command)) << command;
        }
        EXPECT_EQ(editor.text(), c.text) << c.start;
        EXPECT_EQ(editor.selectionStart(), c.selStart) << c.text;
        EXPECT_EQ(editor.selectionLength(), c.selLength) << c.text;
    }
    FieldEditor editor;
    // The editor reports that it did not handle insertNewline:, so a caller such as the text field
    // can handle Return itself.
    EXPECT_FALSE(editor.doCommand("insertNewline:"));
}

// Consecutive insertions merge into one undo step and the deletion forms its own step, so undo
// goes abcd → abcde → ab. Redo restores abcde, and any new edit then clears the redo stack.
TEST(FieldEditor, UndoTakesBackATypingRunAtOnceThenRedoes) {
    FieldEditor editor("ab");
    for (const char* ch : {"c", "d", "e"}) editor.insertText(ch);
    editor.deleteBackward();
    EXPECT_EQ(editor.text(), "abcd");
    editor.undo();
    EXPECT_EQ(editor.text(), "abcde");
    editor.undo();
    EXPECT_EQ(editor.text(), "ab");
    EXPECT_FALSE(editor.canUndo());
    editor.redo();
    EXPECT_EQ(editor.text(), "abcde");
    editor.insertText("f");
    EXPECT_FALSE(editor.canRedo());
}

TEST(FieldEditor, ClipboardGoesThroughTheHost) {
    FieldEditor editor("one two");
    // Byte 5 lies inside "two" (bytes 4 to 7), so the whole word is selected.
    editor.selectWordAt(5);
    EXPECT_EQ(editor.selectedText(), "two");
    editor.cut();
    EXPECT_EQ(Application::shared().host().clipboardString(), "two");
    EXPECT_EQ(editor.text(), "one ");
    // Judging by the "twoone " result, moveToEnd with -1 puts the caret at the start without
    // extending the selection, so the paste goes in front.
    editor.moveToEnd(-1, false);
    editor.paste();
    EXPECT_EQ(editor.text(), "twoone ");
    Application::shared().host().setClipboardString("a\r\nb");
    editor.selectAll();
    // The pasted "\r\n" pair becomes a single space, keeping the text on one line.
    editor.paste();
    EXPECT_EQ(editor.text(), "a b");
}

// Delegate that logs begin, change and end notifications along with the field's value. It takes
// over only the selector named in swallow and returns false for every other one, so the field
// handles those itself.
struct Recorder : TextFieldDelegate {
    void controlTextDidBeginEditing(TextField&) override { log.push_back("begin"); }
    void controlTextDidChange(TextField& f) override { log.push_back("change " + f.stringValue()); }
    void controlTextDidEndEditing(TextField& f) override { log.push_back("end " + f.stringValue()); }
    bool doCommand(TextField&, std::string_view selector) override {
        if (selector != swallow) return false;
        log.push_back("did " + std::string(selector));
        return true;
    }
    std::string swallow;
    std::vector<std::string> log;
};

/// A key window with two editable fields, the first focused.
struct Form {
    // The content view is a TextField used only as a container. Each field gets an action that
    // counts commits, and only the first field reports to the recorder. Making field 0 first
    // responder starts editing it with its whole value selected.
    Form() : window(Rect(100, 100, 300, 100)) {
        auto content = std::make_shared<TextField>(Rect(0, 0, 300, 100));
        window.setContentView(content);
        for (int i = 0; i < 2; ++i) {
            auto f = std::make_shared<TextField>(Rect(10, 10 + 40.0 * i, 200, 24));
            f->isEditable = f->isBezeled = true;
            f->setStringValue(i == 0 ? "Main" : "Other");
            f->action = [this](Control&) { ++actions; };
            content->addSubview(f);
            fields.push_back(f);
        }
        fields[0]->delegate = &recorder;
        window.makeKeyAndOrderFront();
        window.makeFirstResponder(fields[0].get());
    }
    ~Form() { window.orderOut(); }
    // Sends one key-down per character, using code 0 when the character has no key.
    void type(const std::string& text) {
        for (char c : text) {
            const auto code = keyCodeForCharacter(c).value_or(0);
            window.sendEvent(Event::key(EventType::keyDown, code, std::string(1, c)));
        }
    }
    void key(std::uint16_t code, ModifierFlags flags = {}, std::string characters = {}) {
        window.sendEvent(Event::key(EventType::keyDown, code, std::move(characters), flags));
    }
    // A point 12 points down in the field at the given x, in window coordinates for mouse events.
    Point at(const TextField& f, double x) const { return f.convertTo(Point{x, 12}, nullptr); }
    Window window;
    std::vector<std::shared_ptr<TextField>> fields;
    Recorder recorder;
    int actions = 0;
};

// Focus selects all four bytes of "Main", so typing replaces them. Return commits, runs the action
// once and selects the committed text. The delegate sees begin, one change per key and end.
TEST(TextField, TypingReplacesTheSelectionAndReturnCommits) {
    Form form;
    TextField& f = *form.fields[0];
    ASSERT_NE(f.currentEditor(), nullptr);
    EXPECT_EQ(f.currentEditor()->selectionLength(), 4u);
    form.type("ab");
    EXPECT_EQ(f.stringValue(), "ab");
    form.key(KeyCode::returnKey, {}, "\r");
    EXPECT_EQ(form.actions, 1);
    EXPECT_EQ(f.currentEditor()->selectionLength(), 2u);
    EXPECT_EQ((form.recorder.log), (std::vector<std::string>{"begin", "change a", "change ab", "end ab"}));
}

// Right collapses the selection to the end of "Main"; typing "s" and deleting twice leaves "Mai",
// and one command-Z brings back "Main". Escape then throws away the typed "x", restoring the value
// editing began with, and runs no action.
TEST(TextField, EscapeRestoresTheStartAndUndoStepsBack) {
    Form form;
    TextField& f = *form.fields[0];
    form.key(KeyCode::right);
    form.type("s");
    form.key(KeyCode::deleteKey);
    form.key(KeyCode::deleteKey);
    EXPECT_EQ(f.stringValue(), "Mai");
    ModifierFlags command;
    command.command = true;
    form.key(*keyCodeForCharacter('z'), command, "z");
    EXPECT_EQ(f.stringValue(), "Main");
    form.type("x");
    form.key(KeyCode::escape);
    EXPECT_EQ(f.stringValue(), "Main");
    EXPECT_EQ(form.actions, 0);
}

// With insertNewline: swallowed, Return goes to the delegate and the field runs no action.
TEST(TextField, DelegateCanTakeOverCommands) {
    Form form;
    form.recorder.swallow = "insertNewline:";
    form.type("z");
    form.key(KeyCode::returnKey);
    EXPECT_EQ(form.actions, 0);
    EXPECT_EQ(form.recorder.log.back(), "did insertNewline:");
}

// Command-C puts the selected "Main" on the host clipboard. Tab ends editing of the first field
// without an action because its text is unchanged. In the second field, right moves to the end and
// command-V appends "Main". Tab with the first modifier flag goes back and commits the changed
// second field, so one action runs. The second field has no delegate, so the log still ends with
// the first field's "end Main".
TEST(TextField, TabCommitsAndMovesOnAndCopyPasteUseTheHost) {
    Form form;
    TextField& first = *form.fields[0];
    TextField& second = *form.fields[1];
    ModifierFlags command;
    command.command = true;
    form.key(*keyCodeForCharacter('c'), command);
    form.key(KeyCode::tab);
    EXPECT_EQ(form.window.firstResponder(), &second);
    EXPECT_EQ(first.currentEditor(), nullptr);
    EXPECT_EQ(form.actions, 0);  // unchanged text runs no action
    form.key(KeyCode::right);
    form.key(*keyCodeForCharacter('v'), command);
    EXPECT_EQ(second.stringValue(), "OtherMain");
    form.key(KeyCode::tab, {true, false, false, false});
    EXPECT_EQ(form.window.firstResponder(), &first);
    EXPECT_EQ(form.actions, 1);
    EXPECT_EQ(form.recorder.log.back(), "end Main");
}

TEST(TextField, MouseSetsCaretSelectsByDragAndWords) {
    Form form;
    TextField& f = *form.fields[1];
    f.setStringValue("alpha beta");
    // Clicking 0.4 points past offset 3 still puts the caret at 3, and dragging to just left of
    // offset 8 selects bytes 3 to 8, "ha be". A double click selects the word "beta", and a click
    // at 3 with the first modifier flag then selects from the click to the start of "beta".
    const double x3 = f.xForOffset(3), x8 = f.xForOffset(8);
    form.window.sendEvent(Event::mouse(EventType::leftMouseDown, form.at(f, x3 + 0.4)));
    ASSERT_EQ(form.window.firstResponder(), &f);
    EXPECT_EQ(f.currentEditor()->caret(), 3u);
    EXPECT_TRUE(f.showsCaret());
    form.window.sendEvent(Event::mouse(EventType::leftMouseDragged, form.at(f, x8 - 0.4)));
    form.window.sendEvent(Event::mouse(EventType::leftMouseUp, form.at(f, x8)));
    EXPECT_EQ(f.currentEditor()->selectedText(), "ha be");
    form.window.sendEvent(Event::mouse(EventType::leftMouseDown, form.at(f, x8), 2));
    EXPECT_EQ(f.currentEditor()->selectedText(), "beta");
    form.window.sendEvent(Event::mouse(EventType::leftMouseUp, form.at(f, x8), 2));
    form.window.sendEvent(Event::mouse(EventType::leftMouseDown, form.at(f, x3), 1, {true, false, false, false}));
    EXPECT_EQ(f.currentEditor()->selectedText(), "ha ");
}

// Sixty w's are wider than the field, so the text scrolls to keep the caret inside the text rect,
// pushing offset 0 off its left edge. Home scrolls back until offset 0 meets that edge.
TEST(TextField, LongTextScrollsToKeepTheCaretInside) {
    Form form;
    TextField& f = *form.fields[0];
    form.type(std::string(60, 'w'));
    const Rect inside = f.textRect();
    EXPECT_LE(f.xForOffset(f.currentEditor()->caret()), inside.maxX() + 1e-9);
    EXPECT_LT(f.xForOffset(0), inside.minX());
    form.key(KeyCode::home);
    EXPECT_DOUBLE_EQ(f.xForOffset(0), inside.minX());
}

// A label refuses focus and is as wide as its text plus labelInset on each side, rounded up. Once
// made selectable and focused, copy puts "Output" on the host clipboard, while paste is refused,
// typing changes nothing and no caret shows.
TEST(TextField, LabelsFitTheirTextAndSelectableLabelsOnlyCopy) {
    auto label = TextField::label("Output");
    EXPECT_FALSE(label->acceptsFirstResponder());
    EXPECT_EQ(label->frame().size.width,
              std::ceil(label->attributedStringValue(Color::black()).size().width + 2 * TextField::labelInset));
    Form form;
    label->isSelectable = true;
    form.window.contentView()->addSubview(label);
    ASSERT_TRUE(form.window.makeFirstResponder(label.get()));
    Application::shared().host().setClipboardString("x");
    EXPECT_TRUE(label->doCommand("copy:"));
    EXPECT_EQ(Application::shared().host().clipboardString(), "Output");
    EXPECT_FALSE(label->doCommand("paste:"));
    form.type("q");
    EXPECT_EQ(label->stringValue(), "Output");
    EXPECT_FALSE(label->showsCaret());
}

// Renders the form at scales 1 and 2 and samples pixels. pixel converts a field point to window
// points, flips y against the window's 100-point height and scales the result to backing pixels.
TEST(TextField, LooksDrawBezelSelectionCaretAndPlaceholder) {
    for (double scale : {1.0, 2.0}) {
        Form form;
        form.window.setBackingScaleFactor(scale);
        const auto p = ControlPalette::light();
        TextField& f = *form.fields[0];
        TextField& g = *form.fields[1];
        g.setStringValue("");
        g.placeholderString = "████";
        form.window.display();
        const Bitmap& out = form.window.backing();
        const int k = static_cast<int>(scale);
        auto pixel = [&](const TextField& field, double x, double y) {
            const Point w = field.convertTo(Point{x, y}, nullptr);
            return *out.colorAt(static_cast<int>(w.x * k), static_cast<int>((100 - w.y) * k));
        };
        // Selected "Main": selection fill at the start of the text rect.
        const Color selection = pixel(f, f.xForOffset(0) + 0.5, 5);
        EXPECT_NEAR(selection.blue(), p.selection.blue(), 0.02);
        EXPECT_NEAR(selection.red(), p.selection.red(), 0.02);
        // Focused border is the accent, the other field's the plain border.
        EXPECT_NEAR(pixel(f, 100, 0.5).blue(), p.accent.blue(), 0.05);
        EXPECT_NEAR(pixel(g, 100, 0.5).red(), p.border.red(), 0.05);
        // The placeholder's ink is the placeholder grey.
        double darkest = 1;
        // The darkest red value across the placeholder's span at mid-height must match the
        // palette's placeholder colour.
        for (double x = 5; x < 40; x += 0.5) darkest = std::min(darkest, pixel(g, x, 12).red());
        EXPECT_NEAR(darkest, p.placeholder.red(), 0.05);
        // Caret after moving right: a text-coloured column at the end of "Main".
        form.key(KeyCode::right);
        form.window.display();
        // The caret column sits at the rounded x of offset 4; three points to its right the
        // background is light.
        EXPECT_LT(pixel(f, std::round(f.xForOffset(4)) + 0.25, 12).red(), 0.3);
        EXPECT_GT(pixel(f, std::round(f.xForOffset(4)) + 3.25, 12).red(), 0.9);
    }
}

// Each case sets a selection by anchor and caret, then a composition with a cursor inside it. The
// shown text puts the composition at the selection's start and keeps the selection, and the shown
// caret is that start plus the cursor. For "abcd" with selection 1 to 3, "x" goes in at 1 giving
// "axbcd" with the caret at 2. A cursor of 9 in a one-byte composition is clamped to 1. The stored
// text, change callbacks and undo stay untouched.
TEST(FieldEditor, MarkedTextShowsAtTheInsertionPointUntilCommitted) {
    struct Case {
        const char* start;
        std::size_t anchor, caret;
        const char* marked;
        std::size_t cursor;
        const char* shown;
        std::size_t shownCaret;
    };
    const Case cases[] = {
        {"abc", 3, 3, "xy", 2, "abcxy", 5},
        {"abc", 1, 1, "xy", 1, "axybc", 2},
        // A selection stays; the composition sits where the commit will go.
        {"abcd", 3, 1, "x", 1, "axbcd", 2},
        // A cursor inside a character snaps back to its start; past the end
        // it is clamped.
        {"a", 1, 1, "\xC3\xA9", 1, "a\xC3\xA9", 1},
        {"a", 0, 0, "z", 9, "za", 1},
        // Line breaks cannot be shown in one line either.
        {"", 0, 0, "p\nq", 3, "p q", 3},
    };
    for (const auto& c : cases) {
        FieldEditor editor(c.start);
        editor.setSelection(c.anchor, c.caret);
        int changes = 0;
        editor.onChange = [&] { ++changes; };
        editor.setMarkedText(c.marked, c.cursor);
        EXPECT_TRUE(editor.hasMarkedText()) << c.shown;
        EXPECT_EQ(editor.shownText(), c.shown);
        EXPECT_EQ(editor.shownCaret(), c.shownCaret) << c.shown;
        EXPECT_EQ(editor.text(), c.start);
        EXPECT_EQ(changes, 0) << c.shown;
        EXPECT_FALSE(editor.canUndo()) << c.shown;
        // Offsets of the text move past the composition from its start on.
        const std::size_t start = editor.markedStart();
        if (start > 0) {
            EXPECT_EQ(editor.shownOffset(start - 1), start - 1);
        }
        EXPECT_EQ(editor.shownOffset(start), start + editor.markedText().size()) << c.shown;
    }

    // Inserting text while composing replaces both the composition and the selected "two" with
    // "2", as one step that undo takes back.
    FieldEditor editor("one two");
    editor.setSelection(4, 7);
    editor.setMarkedText("tw", 2);
    editor.insertText("2");
    EXPECT_FALSE(editor.hasMarkedText());
    EXPECT_EQ(editor.text(), "one 2");
    EXPECT_EQ(editor.shownText(), "one 2");
    editor.undo();
    EXPECT_EQ(editor.text(), "one two");

    // Cancelled: nothing of it stays, the text and caret are as before.
    editor.moveToEnd(1, false);
    editor.setMarkedText("zz", 1);
    editor.setMarkedText("", 0);
    EXPECT_FALSE(editor.hasMarkedText());
    EXPECT_EQ(editor.shownText(), "one two");
    EXPECT_EQ(editor.shownCaret(), 7u);
}

// Marked text "ab" is laid out after "Main" at shown offsets 4 to 6 and underlined, while the
// committed text has no underline. Committing adds it to the value with one change notification. A
// second composition, "cd", is drawn and then cancelled, leaving no ink and no change to the
// value.
TEST(TextField, ComposingTextIsDrawnUnderlinedAtTheCaretAndLeavesTheValueAlone) {
    for (double scale : {1.0, 2.0}) {
        Form form;
        form.window.setBackingScaleFactor(scale);
        TextField& f = *form.fields[0];
        form.key(KeyCode::right);  // caret after "Main"
        form.recorder.log.clear();
        f.setMarkedText("ab", 2);
        form.window.display();
        const Bitmap& out = form.window.backing();
        const int k = static_cast<int>(scale);
        auto pixel = [&](double x, double y) {
            const Point w = f.convertTo(Point{x, y}, nullptr);
            return *out.colorAt(static_cast<int>(w.x * k), static_cast<int>((100 - w.y) * k));
        };
        EXPECT_EQ(f.stringValue(), "Main");
        EXPECT_TRUE(form.recorder.log.empty());  // not a change of the text
        // Laid out in the line after the committed text.
        const double x4 = f.xForOffset(4), x6 = f.xForOffset(6);
        EXPECT_NEAR(x6 - x4, measure("ab", f.font()).width, 1e-6);
        EXPECT_NEAR(x4 - f.xForOffset(0), measure("Main", f.font()).width, 1e-6);
        // Underlined below the baseline, the committed text not.
        const double underline = std::round(f.textRect().minY() + f.font().ascender()) + 1.5;
        EXPECT_LT(pixel((x4 + x6) / 2, underline).red(), 0.3);
        EXPECT_GT(pixel(f.xForOffset(2), underline).red(), 0.9);
        // The caret follows the composition, not the text's end; above the
        // glyphs only the caret has ink.
        ASSERT_TRUE(f.showsCaret());
        // A point 1.5 below the text rect's top lies above the glyphs, so only the caret can be
        // dark there: at x6, not at x4.
        const double top = f.textRect().minY() + 1.5;
        EXPECT_LT(pixel(std::round(x6) + 0.25, top).red(), 0.3);
        EXPECT_GT(pixel(std::round(x4) + 0.25, top).red(), 0.9);

        // Committed: the value holds it and the underline is gone.
        f.insertText("ab");
        form.window.display();
        EXPECT_EQ(f.stringValue(), "Mainab");
        EXPECT_FALSE(f.currentEditor()->hasMarkedText());
        EXPECT_GT(pixel((x4 + x6) / 2, underline).red(), 0.9);
        ASSERT_FALSE(form.recorder.log.empty());
        EXPECT_EQ(form.recorder.log.back(), "change Mainab");

        // Cancelled: nothing is left of it on screen or in the value.
        f.setMarkedText("cd", 2);
        form.window.display();
        // x8 is read while "cd" is shown, so it marks that composition's end.
        const double x8 = f.xForOffset(8);
        EXPECT_LT(pixel((x6 + x8) / 2, underline).red(), 0.3);
        f.setMarkedText("", 0);
        form.window.display();
        EXPECT_GT(pixel((x6 + x8) / 2, underline).red(), 0.9);
        EXPECT_GT(pixel((x6 + x8) / 2, 12).red(), 0.9);
        EXPECT_EQ(f.stringValue(), "Mainab");
    }
}

// A click during a composition drops it and places the caret at the click, offset 2 of "Main",
// leaving the value unchanged. On a field that is not being edited, setMarkedText makes no editor
// and leaves the value alone.
TEST(TextField, AClickEndsACompositionWithoutCommittingIt) {
    Form form;
    TextField& f = *form.fields[0];
    form.key(KeyCode::right);
    f.setMarkedText("xyz", 3);
    ASSERT_TRUE(f.currentEditor()->hasMarkedText());
    const double x2 = f.xForOffset(2);
    form.window.sendEvent(Event::mouse(EventType::leftMouseDown, form.at(f, x2)));
    EXPECT_FALSE(f.currentEditor()->hasMarkedText());
    EXPECT_EQ(f.stringValue(), "Main");
    EXPECT_EQ(f.currentEditor()->caret(), 2u);
    // A field that is not being edited takes no composition.
    TextField& other = *form.fields[1];
    other.setMarkedText("q", 1);
    EXPECT_EQ(other.currentEditor(), nullptr);
    EXPECT_EQ(other.stringValue(), "Other");
}

}  // namespace
