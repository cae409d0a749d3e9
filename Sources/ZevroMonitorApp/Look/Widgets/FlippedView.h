#pragma once

#include "Platform/UI/View.h"

namespace zevro {

/// A plain container with its origin at the top left.
class FlippedView : public platform::ui::View {
public:
    FlippedView();
    explicit FlippedView(const platform::ui::Rect& frame);
    bool isFlipped() const override { return true; }
};

}  // namespace zevro
