/*
 * Draws a view on the CPU into a cached bitmap and hands an image of it to the layer. updateLayer
 * sizes the bitmap to the bounds at the current scale. It reallocates only when the pixel size or
 * scale changes and clears the old bitmap otherwise, then runs draw inside a context that is
 * current for that scope.
 */
#include "ZevroMonitorApp/Look/CPULayerView.h"

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Image.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/LayoutRecorder.h"

namespace zevro {

using platform::ui::Bitmap;
using platform::ui::GraphicsContext;

CPULayerView::CPULayerView() { wantsLayer = true; }

CPULayerView::CPULayerView(const platform::ui::Rect& frame) : View(frame) { wantsLayer = true; }

bool CPULayerView::wantsUpdateLayer() const { return !LayoutRecorder::active; }

void CPULayerView::updateLayer() {
    const platform::ui::Rect b = bounds();
    // A sliver draws nothing; the layer keeps what it showed.
    if (!wantsLayer || b.width() < 1 || b.height() < 1) return;
    // Without a window, the layer's previous scale is reused.
    const double scale = window() ? window()->backingScaleFactor() : layer.contentsScale;
    const auto [width, height] = Bitmap::pixelDimensions(b.size, scale);
    if (!bitmap_ || bitmap_->pixelWidth() != width || bitmap_->pixelHeight() != height || bitmap_->scale() != scale)
        bitmap_ = std::make_unique<Bitmap>(width, height, scale);
    else
        bitmap_->clear();
    {
        GraphicsContext context(*bitmap_, isFlipped());
        GraphicsContext::Scope scope(context);
        // The bounds' visual top sits on the bitmap's first row.
        const double spare = isFlipped() ? 0 : bitmap_->pointSize().height - b.height();
        context.translate(-b.minX(), -b.minY() + spare);
        draw(b);
    }
    layer.contentsScale = scale;
    layer.contents = platform::ui::Image::fromBitmap(bitmap_->copy());
}

}  // namespace zevro
