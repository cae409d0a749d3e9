/*
 * Holds the light and dark looks as single shared instances, plus a replaceable standard look that
 * starts as light.
 */
#include "Platform/UI/ControlLook.h"

#include "Platform/UI/StandardControlLook.h"

namespace zevro::platform::ui {

namespace {
std::shared_ptr<ControlLook>& standardLook() {
    // A function-local static, so the standard look is built on first use rather than during
    // static initialisation.
    static std::shared_ptr<ControlLook> look = ControlLook::light();
    return look;
}
}  // namespace

std::shared_ptr<ControlLook> ControlLook::light() {
    static const auto look = std::make_shared<StandardControlLook>(ControlPalette::light());
    return look;
}

std::shared_ptr<ControlLook> ControlLook::dark() {
    static const auto look = std::make_shared<StandardControlLook>(ControlPalette::dark());
    return look;
}

std::shared_ptr<ControlLook> ControlLook::standard() {
    return standardLook();
}

void ControlLook::setStandard(std::shared_ptr<ControlLook> look) {
    // Passing null restores the light look.
    standardLook() = look ? std::move(look) : light();
}

}  // namespace zevro::platform::ui
