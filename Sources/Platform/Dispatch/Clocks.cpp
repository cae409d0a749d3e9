/*
 * Gives timer code one Clocks object: its monotonic time comes from the installed Clock, so a
 * VirtualClock drives it, while wall time always reads system_clock.
 */
#include "Platform/Dispatch/Clocks.h"

#include <chrono>

#include "Platform/Dispatch/Clock.h"

namespace zevro::platform {
namespace {

class SystemClocks final : public Clocks {
public:
    double monotonicNow() override { return Clock::now(); }
    double wallNow() override {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

std::shared_ptr<Clocks> Clocks::system() {
    // One shared instance, built once on first call.
    static const std::shared_ptr<Clocks> clocks = std::make_shared<SystemClocks>();
    return clocks;
}

}  // namespace zevro::platform
