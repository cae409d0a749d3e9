#pragma once

#include "Platform/UI/Color.h"
#include "Platform/UI/View.h"

namespace zevro::platform::ui {

/// A filled, bordered rectangle, or a one-point separator line.
class Box : public View {
public:
    enum class Type { custom, separator };
    Box() = default;
    explicit Box(const Rect& frame, Type type = Type::custom) : View(frame), boxType(type) {}

    Type boxType = Type::custom;
    Color fillColor = Color::clear();
    Color borderColor = Color::clear();
    double borderWidth = 0;
    double cornerRadius = 0;

    void draw(const Rect& dirty) override;
};

}  // namespace zevro::platform::ui
