#pragma once

#include <optional>

#include "Platform/UI/Size.h"
#include "ZevroMonitorApp/Look/UIScaleChoice.h"

namespace zevro::platform::ui {
class Window;
}  // namespace zevro::platform::ui

namespace zevro {

/// A window whose whole interface is shown at the interface scale. Windows
/// of the scaled classes inherit it beside `platform::ui::Window`.
class UIScaledWindow {
public:
    virtual ~UIScaledWindow() = default;
    /// Whether an open window follows a later change of the scale (a window
    /// scaled only when it is created answers false).
    virtual bool followsUIScaleChanges() const { return true; }
    /// The logical canvas the content keeps while the frame is scaled; none
    /// scales the content's coordinate system instead.
    virtual std::optional<platform::ui::Size> fixedCanvas() const { return std::nullopt; }
};

/// The interface scale: windows are resized and their content view's
/// coordinate system scaled, so the views inside keep drawing in their own
/// unscaled points. Each window remembers the factor applied to it (a
/// window never scaled is at 1.0). Main thread only.
namespace UIScale {

/// Applies a choice to a window, relative to the factor it is at: sizes
/// and limits grow by the ratio, the top-left corner stays put, and the
/// content is laid out again.
void apply(UIScaleChoice choice, platform::ui::Window& window);
/// Applies a choice to every window of the application that follows changes.
void applyToAllOpenWindows(UIScaleChoice choice);
/// Gives a freshly built content view the window's current factor.
void reapplyAfterContentRebuild(platform::ui::Window& window);
/// What a scaled window's initialiser ends with: the stored choice,
/// unless a screenshot run bypasses it.
void applyStoredChoice(platform::ui::Window& window);

/// The factor applied to the window; none when nothing was applied yet.
std::optional<double> recordedFactor(const platform::ui::Window& window);

/// Set by screenshot runs so new windows ignore the stored preference.
bool bypassScaleForShot();
void setBypassScaleForShot(bool bypass);

}  // namespace UIScale
}  // namespace zevro
