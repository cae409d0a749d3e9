/*
 * Turns an output plan refusal case into the readable message that a refused plan records. The
 * format message restates the limits that validFormat in the racks code enforces.
 */
#include "ZevroCore/Hosting/OutputAudioUnitPlanError.h"

namespace zevro {

const char* describe(OutputAudioUnitPlanErrorCase which) noexcept {
    switch (which) {
        case OutputAudioUnitPlanErrorCase::invalidPlan:
            return "Output AU targets require unique owners, nonoverlapping device channels, and supported target "
                   "capacity.";
        case OutputAudioUnitPlanErrorCase::invalidFormat:
            return "Output AU preparation requires 1–64 channels and a finite 8–384 kHz clock.";
    }
    return "";
}

}  // namespace zevro
