#pragma once

#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/TargetSet.h"

namespace zevro {

/// Lets a test hold a target set's render gate, as a writer swapping a plan would.
struct TargetSetTestAccess {
    template <typename Entry, typename Extras>
    static platform::UnfairLock& gate(TargetSet<Entry, Extras>& set) {
        return set.gate_;
    }
};

}  // namespace zevro
