#pragma once

#include <cairo.h>

#include <functional>

#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/Rect.h"
#include "Platform/UI/Shadow.h"

namespace zevro::platform::ui {

/// The Cairo context behind a graphics context, owned, and the one entry
/// through which paths, gradients, images and text draw.
struct GraphicsContext::Native {
    using Draw = std::function<void(cairo_t*)>;

    explicit Native(cairo_t* adopted) : cr(adopted) {}
    ~Native() { cairo_destroy(cr); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    static cairo_t* cairo(const GraphicsContext& context) { return context.native_->cr; }
    /// Runs `draw` with the current compositing mode and, when a shadow is
    /// set, casts it first. `userBounds` bounds what `draw` marks, in user
    /// space.
    static void render(GraphicsContext& context, const Rect& userBounds, const Draw& draw);

    cairo_t* const cr;

private:
    static void castShadow(GraphicsContext& context, const Shadow& shadow, const Rect& userBounds, const Draw& draw);
};

}  // namespace zevro::platform::ui
