#pragma once

#include <memory>

#include "Platform/UI/Color.h"
#include "Platform/UI/Image.h"
#include "ZevroMonitorApp/Look/DeskAccent.h"

namespace zevro {

/// The colour that represents an accent in pickers: its dark-theme lamp, or
/// for the default accent the desk kit's "accent" colour (#EEC46E without one).
platform::ui::Color accentSwatch(DeskAccent accent);
/// The colour of lit keys for an accent: its dark-theme lamp, or for the
/// default accent the desk kit's sampled cyan lamp (the palette's cyan
/// without one).
platform::ui::Color accentKeyLamp(DeskAccent accent);
/// The 12 × 12 pt menu image of an accent; the default accent shows its key
/// lamp in the upper-left half.
std::shared_ptr<platform::ui::Image> accentMenuSwatch(DeskAccent accent);

}  // namespace zevro
