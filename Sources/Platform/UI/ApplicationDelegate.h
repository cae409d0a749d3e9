#pragma once

#include <string_view>

namespace zevro::platform::ui {

struct ApplicationDelegate {
    virtual ~ApplicationDelegate() = default;
    /// Last stop of an action sent to no particular target.
    virtual bool performAction(std::string_view, void*) { return false; }
    virtual void applicationDidBecomeActive() {}
    virtual void applicationDidResignActive() {}
};

}  // namespace zevro::platform::ui
