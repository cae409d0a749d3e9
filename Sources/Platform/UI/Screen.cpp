/*
 * Builds a Screen from whatever screen info the shared application's host reports at the moment of
 * the call.
 */
#include "Platform/UI/Screen.h"

#include "Platform/UI/Application.h"

namespace zevro::platform::ui {

Screen Screen::main() { return Screen(Application::shared().host().screenInfo()); }

}  // namespace zevro::platform::ui
