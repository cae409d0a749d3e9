#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/Application.h"
#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro::testing_support {

/// The built-in themes every widget is drawn in, and the accents.
inline std::vector<std::string> allThemeIDs() {
    std::vector<std::string> ids;
    for (const auto& p : ThemePalette::all()) ids.push_back(p.id);
    return ids;
}

inline constexpr DeskAccent kAccents[] = {DeskAccent::default_, DeskAccent::blue, DeskAccent::green, DeskAccent::teal,
                                          DeskAccent::violet};

/// Draws with a built-in theme and accent (no preferences store touched);
/// puts the previous palette back at the end of the scope.
class ThemeScope {
public:
    explicit ThemeScope(std::string_view id, DeskAccent accent = DeskAccent::default_)
        : previous_(Theme::base()), previousAccent_(Theme::accent()) {
        Theme::setAccent(accent);
        Theme::setBase(ThemePalette::named(id)->applying(accent));
    }
    ~ThemeScope() {
        Theme::setAccent(previousAccent_);
        Theme::setBase(previous_);
    }
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    ThemePalette previous_;
    DeskAccent previousAccent_;
};

/// A flipped content view that notes what reaches it: presses that fall
/// through a control and keys a control passes on.
class RecordingContent : public platform::ui::View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
    void mouseDown(const platform::ui::Event&) override { ++presses; }
    void keyDown(const platform::ui::Event& e) override { keys.push_back(e.keyCode); }
    int presses = 0;
    std::vector<std::uint16_t> keys;
};

/// A key window (headless) with a flipped content view, driven by real
/// events in view coordinates.
class WidgetHarness {
public:
    explicit WidgetHarness(platform::ui::Size size = {240, 120}, double scale = 1)
        : window(std::make_unique<platform::ui::Window>(platform::ui::Rect(0, 0, size.width, size.height))),
          content(std::make_shared<RecordingContent>(platform::ui::Rect(0, 0, size.width, size.height))) {
        window->setContentView(content);
        window->setBackingScaleFactor(scale);
        window->backgroundColor = platform::ui::Color::white();
        platform::ui::Application::shared().activate();
        window->makeKeyAndOrderFront();
    }
    ~WidgetHarness() { window->orderOut(); }

    template <class T>
    std::shared_ptr<T> add(std::shared_ptr<T> view, platform::ui::Point origin = {10, 10}) {
        view->setFrameOrigin(origin);
        content->addSubview(view);
        return view;
    }

    platform::ui::Event mouse(platform::ui::EventType type, const platform::ui::View& view, platform::ui::Point local,
                              int clicks = 1, platform::ui::ModifierFlags flags = {}) {
        return platform::ui::Event::mouse(type, view.convertTo(local, nullptr), clicks, flags);
    }
    void send(const platform::ui::Event& e) { window->sendEvent(e); }
    void down(const platform::ui::View& v, platform::ui::Point p, int clicks = 1, platform::ui::ModifierFlags f = {}) {
        send(mouse(platform::ui::EventType::leftMouseDown, v, p, clicks, f));
    }
    void drag(const platform::ui::View& v, platform::ui::Point p, platform::ui::ModifierFlags f = {}) {
        send(mouse(platform::ui::EventType::leftMouseDragged, v, p, 1, f));
    }
    void up(const platform::ui::View& v, platform::ui::Point p) { send(mouse(platform::ui::EventType::leftMouseUp, v, p)); }
    void click(const platform::ui::View& v, platform::ui::Point p, int clicks = 1) {
        down(v, p, clicks);
        up(v, p);
    }
    void moveTo(const platform::ui::View& v, platform::ui::Point p) { send(mouse(platform::ui::EventType::mouseMoved, v, p)); }
    void key(std::uint16_t code, platform::ui::ModifierFlags flags = {}, bool repeat = false) {
        send(platform::ui::Event::key(platform::ui::EventType::keyDown, code, "", flags, repeat));
    }
    void scroll(const platform::ui::View& v, double deltaY, bool precise, platform::ui::ModifierFlags flags = {}) {
        auto e = mouse(platform::ui::EventType::scrollWheel, v, {v.bounds().midX(), v.bounds().midY()}, 0, flags);
        e.scrollingDeltaY = deltaY;
        e.hasPreciseScrollingDeltas = precise;
        send(e);
    }

    /// The window drawn now, rows from the top.
    platform::ui::Bitmap render() {
        window->display();
        return window->backing().copy();
    }
    /// Colour at a point of `view` (own coordinates) in a render.
    static platform::ui::Pixel pixelAt(const platform::ui::Bitmap& bitmap, const platform::ui::View& view,
                                       platform::ui::Point local) {
        const auto base = view.convertTo(local, nullptr);
        const double s = bitmap.scale();
        const int x = static_cast<int>(std::floor(base.x * s));
        const int y = static_cast<int>(std::floor((bitmap.pointSize().height - base.y) * s));
        return *bitmap.pixelAt(x, y);
    }

    std::unique_ptr<platform::ui::Window> window;
    std::shared_ptr<RecordingContent> content;
};

/// Where rendered sheets go for a person to look at: $ZEVRO_CONTACT_SHEETS,
/// else a folder in the temporary directory.
inline std::filesystem::path sheetFolder() {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "zevro-widget-sheets";
    if (const char* chosen = std::getenv("ZEVRO_CONTACT_SHEETS")) folder = chosen;
    std::filesystem::create_directories(folder);
    return folder;
}

/// An opaque colour as an 8-bit pixel.
inline platform::ui::Pixel pixelOf(const platform::ui::Color& c) {
    const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
    return {channel(c.red()), channel(c.green()), channel(c.blue()), 255};
}

/// `top` at its alpha over an opaque `under`.
inline platform::ui::Color over(const platform::ui::Color& top, const platform::ui::Color& under) {
    const double a = top.alpha();
    return platform::ui::Color::srgb(a * top.red() + (1 - a) * under.red(), a * top.green() + (1 - a) * under.green(),
                                     a * top.blue() + (1 - a) * under.blue(), 1);
}

inline bool near(platform::ui::Pixel p, platform::ui::Pixel q, int tolerance = 2) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance &&
           std::abs(p.a - q.a) <= tolerance;
}

inline std::string describe(platform::ui::Pixel p) {
    return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ", " +
           std::to_string(p.a) + ")";
}

}  // namespace zevro::testing_support
