#pragma once

#include <optional>

#include "Platform/UI/View.h"

namespace zevro::platform::ui {

/// A place in the view tree where a host shows one of its own widgets (for
/// the GTK host a `GtkWidget*`, e.g. a web view) over the window's drawing:
/// at the view's frame, clipped to the part of it in sight, following the
/// view when it or an ancestor moves, and hidden with the view or its
/// window. The layer draws nothing there itself.
class NativeChildView : public View {
public:
    NativeChildView() = default;
    explicit NativeChildView(const Rect& frame) : View(frame) {}
    ~NativeChildView() override;

    /// The host's widget, borrowed: the host holds its own reference while
    /// it shows it. Null removes it.
    void setNativeWidget(void* widget);
    void* nativeWidget() const { return widget_; }

    /// Where the host shows the widget, in the window's content from the
    /// top left (y down): the whole frame, and the part in sight (empty when
    /// clipped away).
    struct Placement {
        Rect frame;
        Rect visible;
        bool operator==(const Placement&) const = default;
    };
    /// Null while the view, an ancestor or its window is hidden, or the
    /// view is in no window.
    std::optional<Placement> placement() const;

private:
    void* widget_ = nullptr;
};

}  // namespace zevro::platform::ui
