#pragma once

#include <memory>

#include "Platform/UI/View.h"

namespace zevro {

/// A page with one of each control of the widget kit, live, for a person
/// to try on the desktop: a theme and an accent pop-up redraw it in every
/// look, and a line at the bottom says what the last control did.
std::shared_ptr<platform::ui::View> makeWidgetGallery();

}  // namespace zevro
