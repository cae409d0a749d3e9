/*
 * Builds the top-left-origin container, with no frame or with a given frame that is passed on to
 * View.
 */
#include "ZevroMonitorApp/Look/Widgets/FlippedView.h"

namespace zevro {

FlippedView::FlippedView() = default;

FlippedView::FlippedView(const platform::ui::Rect& frame) : View(frame) {}

}  // namespace zevro
