#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ZevroMonitorApp/Remote/OSC.h"

namespace zevro {

/// What the OSC server needs of the application it controls. Every call
/// comes on the main thread.
class OSCApplication {
public:
    virtual ~OSCApplication() = default;

    /// The current value of every state address, in publication order.
    virtual std::vector<OSCMessage> snapshot() = 0;
    /// One packet's messages are applied between these two calls; edits that
    /// would re-apply routing do it once, at `endBatch`.
    virtual void beginBatch() = 0;
    virtual void apply(const OSCMessage& message, const std::string& owner) = 0;
    virtual void endBatch() = 0;
    /// The value a query of `address` answers with, if any.
    virtual std::optional<OSCArg> value(std::string_view address) = 0;
    /// Holds or releases talkback for a remote owner; false when refused or
    /// when no talkback control is available.
    virtual bool setTalkbackHeld(bool held, const std::string& owner) = 0;
    /// The owners talkback currently holds; none when no talkback control is
    /// available.
    virtual std::optional<std::set<std::string>> talkbackHolders() = 0;
};

}  // namespace zevro
