#pragma once

#include "Platform/UI/Font.h"

namespace zevro {

/// A custom view that sets its text in one font of its own (badges): the
/// interface-font re-fonting reads and replaces it, and the view then
/// invalidates its intrinsic size and redraws.
class Refontable {
public:
    virtual ~Refontable() = default;
    virtual const platform::ui::Font& refontableFont() const = 0;
    virtual void setRefontableFont(const platform::ui::Font& font) = 0;
};

}  // namespace zevro
