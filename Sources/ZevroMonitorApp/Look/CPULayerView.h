#pragma once

#include <memory>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/View.h"

namespace zevro {

/// Base of the controls that repaint often (meters, desk panels): renders
/// its ordinary drawing into a bitmap of its own at the window's pixel
/// density and shows that as its layer's contents. Subclasses override `draw`.
class CPULayerView : public platform::ui::View {
public:
    CPULayerView();
    explicit CPULayerView(const platform::ui::Rect& frame);

    /// True except while layout recording, when drawing goes straight into
    /// the capture so the recorder sees every call.
    bool wantsUpdateLayer() const override;
    void updateLayer() override;

    /// The reusable render target: none before the first update, replaced
    /// when the pixel size changes.
    const platform::ui::Bitmap* bitmap() const { return bitmap_.get(); }

private:
    std::unique_ptr<platform::ui::Bitmap> bitmap_;
};

}  // namespace zevro
