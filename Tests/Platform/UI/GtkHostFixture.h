/*
 * Puts a real GtkHost on the shared X server session and gives the tests helpers that show windows
 * and drive them through xdotool. SetUp skips the test when there is no server, no working xdotool
 * or no GTK display, and otherwise hands the new host to Application; TearDown puts a HeadlessHost
 * back. Call show before any pointer helper, because show stores the shown window's X id in `id`
 * and pointerAt, clickAt and the test's own xdotool commands aim at that id. RecordingView keeps
 * every mouse, wheel and key event it gets, so a test can check them after the main loop has run.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/GtkHost.h"
#include "Platform/UI/HeadlessHost.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"
#include "XServerSession.h"

// The fixture of the tests that show windows on the private X server and
// drive them with xdotool.
namespace {

using namespace zevro::platform::ui;
using zevro::testing_support::runTool;
using zevro::testing_support::XServerSession;

/// Records what reaches it.
class RecordingView final : public View {
public:
    using View::View;
    // Returning true lets a window make this view first responder, which is how the key tests
    // route keyDown and keyUp here.
    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(const Event& e) override { events.push_back(e); }
    void mouseUp(const Event& e) override { events.push_back(e); }
    void mouseDragged(const Event& e) override { events.push_back(e); }
    void rightMouseDown(const Event& e) override { events.push_back(e); }
    void scrollWheel(const Event& e) override { events.push_back(e); }
    void keyDown(const Event& e) override { events.push_back(e); }
    void keyUp(const Event& e) override { events.push_back(e); }
    // Returns copies of the recorded events of one type, in the order they arrived; the result is
    // empty when none came.
    std::vector<Event> of(EventType type) const {
        std::vector<Event> found;
        for (const auto& e : events)
            if (e.type == type) found.push_back(e);
        return found;
    }
    // Grows without limit; tests clear it between cases so each check sees only the events from
    // its own step.
    std::vector<Event> events;
};

// `host` does not own the host, because Application owns it after setHost; `id` holds the decimal
// X window id of the window shown last.
struct GtkHostTest : ::testing::Test {
    GtkHost* host = nullptr;
    std::string id;

    // The checks run in order: server, then xdotool, then GTK. A skip returns from SetUp while
    // `host` is still null.
    void SetUp() override {
        XServerSession* server = XServerSession::shared();
        if (!server) GTEST_SKIP() << "no X server for the GTK host: " << XServerSession::failure();
        if (runTool({"xdotool", "version"}) != 0) GTEST_SKIP() << "xdotool cannot run (is the package installed?)";
        auto created = GtkHost::create();
        if (!created) GTEST_SKIP() << "GTK cannot open the display " << server->display();
        host = created.get();
        Application::shared().setHost(std::move(created));
        // Resets the application's modal script so that nothing set up by an earlier test carries
        // into this one.
        Application::shared().modalScript().reset();
    }
    void TearDown() override {
        // Runs only when SetUp got as far as installing the GTK host. Replacing it drops the
        // GtkHost, after which `host` no longer points at a live object.
        if (host) Application::shared().setHost(std::make_unique<HeadlessHost>());
    }

    /// Shows `window` and gives it the X input focus once it has drawn.
    void show(Window& window) {
        // Waits up to 10 s for the window to have a drawn backing and a native id. A failed ASSERT
        // returns only from show, not from the calling test.
        window.makeKeyAndOrderFront();
        ASSERT_TRUE(host->runUntil([&] { return window.backing().pixelWidth() > 0 && host->nativeWindowId(window); },
                                   10));
        id = std::to_string(*host->nativeWindowId(window));
        ASSERT_EQ(runTool({"xdotool", "windowfocus", "--sync", id}), 0);
        // The condition never holds, so this is a fixed 0.2 s pause during which events are still
        // processed, which lets the focus change take effect.
        host->runUntil([] { return false; }, 0.2);
    }
    // Converts a window base point into toplevel coordinates and rounds it, so 130.4 becomes 130.
    // If the conversion fails, the failure is recorded and the pointer goes to 0,0 of window `id`.
    std::vector<std::string> pointerAt(Window& window, Point locationInWindow) {
        const auto p = host->toplevelPoint(window, locationInWindow);
        EXPECT_TRUE(p.has_value());
        return {"mousemove", "--window", id, std::to_string(std::lround(p ? p->x : 0)),
                std::to_string(std::lround(p ? p->y : 0))};
    }
    void xdotool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "xdotool");
        ASSERT_EQ(runTool(arguments), 0);
    }
    // Button 1 is the left button; the tests also pass 3 for a right click and 4 or 5 for wheel
    // steps.
    void clickAt(Window& window, Point locationInWindow, int button = 1) {
        auto arguments = pointerAt(window, locationInWindow);
        arguments.insert(arguments.end(), {"click", std::to_string(button)});
        xdotool(arguments);
    }
    // Processes events until the condition holds or 10 s pass, and returns whether it held.
    bool waitFor(const std::function<bool()>& condition) { return host->runUntil(condition, 10); }
    /// An X window's top left corner on the screen and its size
    /// (decorations included), as the X server reports them.
    static std::optional<Rect> screenGeometry(const std::string& xid) {
        // The shell form prints KEY=value lines. Each value is read from just after "KEY=" and
        // stol stops at the line break, so "X=150" gives 150.
        const auto out = zevro::testing_support::toolOutput({"xdotool", "getwindowgeometry", "--shell", xid});
        if (!out) return std::nullopt;
        const auto value = [&](const std::string& key) -> std::optional<double> {
            const auto at = out->find(key + "=");
            if (at == std::string::npos) return std::nullopt;
            return double(std::stol(out->substr(at + key.size() + 1)));
        };
        const auto x = value("X"), y = value("Y"), w = value("WIDTH"), h = value("HEIGHT");
        // A missing key or a failed tool run gives nullopt rather than a partial rectangle.
        if (!x || !y || !w || !h) return std::nullopt;
        return Rect(*x, *y, *w, *h);
    }
    static std::optional<Point> screenOrigin(const std::string& xid) {
        const auto geometry = screenGeometry(xid);
        return geometry ? std::optional(geometry->origin) : std::nullopt;
    }
    static std::optional<Size> screenSize(const std::string& xid) {
        const auto geometry = screenGeometry(xid);
        return geometry ? std::optional(geometry->size) : std::nullopt;
    }
    /// Shows `window` with one editable field and clicks into it, so it is
    /// being edited (check `currentEditor`).
    std::shared_ptr<TextField> showEditing(Window& window);
};

// Takes the midpoint of the view's own bounds into window base coordinates (a nullptr target means
// the window), which is the point the tests click or hover.
inline Point centre(const View& view) { return view.convertTo(Point{view.bounds().midX(), view.bounds().midY()}, nullptr); }

}  // namespace
