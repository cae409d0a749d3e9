#pragma once

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <functional>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Rect.h"
#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Look/InterfaceFont.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro::testing_support {

/// Starts with no interface-font choice stored and puts the stored one
/// back at the end of the scope.
class InterfaceFontChoiceScope {
public:
    InterfaceFontChoiceScope() : previous_(defaults()->stringValue(InterfaceFont::preferencesKey)) {
        defaults()->removeObject(InterfaceFont::preferencesKey);
    }
    ~InterfaceFontChoiceScope() {
        if (previous_)
            defaults()->set(InterfaceFont::preferencesKey, platform::DefaultsValue(*previous_));
        else
            defaults()->removeObject(InterfaceFont::preferencesKey);
    }
    InterfaceFontChoiceScope(const InterfaceFontChoiceScope&) = delete;
    InterfaceFontChoiceScope& operator=(const InterfaceFontChoiceScope&) = delete;
    static std::shared_ptr<platform::UserDefaults> defaults() { return Theme::store().defaults; }

private:
    std::optional<std::string> previous_;
};

/// Draws with the built-in theme `id` as the current palette (without
/// touching any preferences store).
inline void useTheme(std::string_view id) { Theme::setBase(*ThemePalette::named(id)); }

struct Orientation {
    double scale;
    bool flipped;
};
inline constexpr Orientation kOrientations[] = {{1, true}, {1, false}, {2, true}, {2, false}};

/// Places rectangles by their visual top-left corner whatever the orientation.
struct Canvas {
    platform::ui::Size size;
    bool flipped;
    platform::ui::Rect place(const platform::ui::Rect& topLeft) const {
        if (flipped) return topLeft;
        return {topLeft.minX(), size.height - topLeft.maxY(), topLeft.width(), topLeft.height()};
    }
};

/// Renders `draw` into a fresh transparent bitmap, rows counted from the visual top.
inline platform::ui::Bitmap renderLook(platform::ui::Size points, Orientation o,
                                       const std::function<void(const Canvas&)>& draw) {
    platform::ui::Bitmap bitmap = platform::ui::Bitmap::forPoints(points, o.scale);
    platform::ui::GraphicsContext context(bitmap, o.flipped);
    platform::ui::GraphicsContext::Scope scope(context);
    draw(Canvas{points, o.flipped});
    return bitmap;
}

/// Largest difference of any premultiplied channel (colours of nearly
/// transparent edge pixels carry no weight) at one pixel.
inline int pixelDifference(platform::ui::Pixel p, platform::ui::Pixel q) {
    const auto weighed = [](int channel, int alpha) { return channel * alpha / 255; };
    int worst = std::abs(p.a - q.a);
    for (int d : {weighed(p.r, p.a) - weighed(q.r, q.a), weighed(p.g, p.a) - weighed(q.g, q.a),
                  weighed(p.b, p.a) - weighed(q.b, q.a)})
        worst = std::max(worst, std::abs(d));
    return worst;
}

inline int largestDifference(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) worst = std::max(worst, pixelDifference(*a.pixelAt(x, y), *b.pixelAt(x, y)));
    return worst;
}

/// How many pixels differ by more than `tolerance`.
inline int pixelsDiffering(const platform::ui::Bitmap& a, const platform::ui::Bitmap& b, int tolerance) {
    int count = 0;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (pixelDifference(*a.pixelAt(x, y), *b.pixelAt(x, y)) > tolerance) ++count;
    return count;
}

inline bool isBlank(const platform::ui::Bitmap& bitmap) {
    for (int y = 0; y < bitmap.pixelHeight(); ++y)
        for (int x = 0; x < bitmap.pixelWidth(); ++x)
            if (bitmap.pixelAt(x, y)->a != 0) return false;
    return true;
}

}  // namespace zevro::testing_support
