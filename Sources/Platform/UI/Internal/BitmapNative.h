#pragma once

#include <cairo.h>

#include "Platform/UI/Bitmap.h"

namespace zevro::platform::ui {

/// An ARGB32 image surface (premultiplied, native byte order), owned.
struct Bitmap::Native {
    explicit Native(cairo_surface_t* adopted) : surface(adopted) {}
    ~Native() { cairo_surface_destroy(surface); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    /// Null for a moved-from bitmap.
    static cairo_surface_t* of(const Bitmap& bitmap) { return bitmap.native_ ? bitmap.native_->surface : nullptr; }

    cairo_surface_t* const surface;
};

}  // namespace zevro::platform::ui
