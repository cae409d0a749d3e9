/*
 * Appends an entry for each element drawn while active is set, converting its rectangle to device
 * pixels through the current graphics context. A call with no context, with an unknown bitmap
 * height, or with a height other than deviceHeight adds nothing.
 */
#include "ZevroMonitorApp/Look/LayoutRecorder.h"

#include "Platform/UI/GraphicsContext.h"

namespace zevro {

std::vector<LayoutRecorder::Entry> LayoutRecorder::entries;
bool LayoutRecorder::active = false;
double LayoutRecorder::deviceHeight = 0;

void LayoutRecorder::record(std::string_view kind, std::string_view owner, const platform::ui::Rect& rect,
                            double radius) {
    if (!active) return;
    const auto* context = platform::ui::GraphicsContext::current();
    if (!context) return;
    const auto height = context->bitmapPixelHeight();
    if (!height || static_cast<double>(*height) != deviceHeight) return;
    const platform::ui::Rect device = context->userToDevice(rect);
    entries.push_back({std::string(kind), std::string(owner), device.minX(), device.minY(), device.width(),
                       device.height(), radius});
}

}  // namespace zevro
