/*
 * Draws a Box. A separator becomes a one-point line through the middle of its longer side; any
 * other box becomes a rounded rectangle that is filled, and also stroked when the border width is
 * positive.
 */
#include "Platform/UI/Box.h"

#include "Platform/UI/BezierPath.h"
#include "Platform/UI/GraphicsContext.h"

namespace zevro::platform::ui {

void Box::draw(const Rect&) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    const Rect b = bounds();
    if (boxType == Type::separator) {
        // Along the longer side, through the middle.
        gc->setFill(borderWidth > 0 ? borderColor : fillColor);
        gc->fillRect(b.size.width >= b.size.height ? Rect(b.minX(), b.midY() - 0.5, b.size.width, 1)
                                                   : Rect(b.midX() - 0.5, b.minY(), 1, b.size.height));
        return;
    }
    // Insetting by half the border keeps the stroke, which is centred on the path, inside the
    // bounds; for example a border of 2 on a box 100 wide gives a path 98 wide.
    const Rect inner = b.insetBy(borderWidth / 2, borderWidth / 2);
    auto path = BezierPath::roundedRect(inner, cornerRadius, cornerRadius);
    gc->setFill(fillColor);
    path.fill();
    if (borderWidth > 0) {
        path.setLineWidth(borderWidth);
        gc->setStroke(borderColor);
        path.stroke();
    }
}

}  // namespace zevro::platform::ui
