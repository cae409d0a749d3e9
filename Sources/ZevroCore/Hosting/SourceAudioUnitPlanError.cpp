/*
 * Maps each source-rack plan error case to its user-facing sentence; the format limits quoted
 * match the checks in validFormat of the source racks.
 */
#include "ZevroCore/Hosting/SourceAudioUnitPlanError.h"

namespace zevro {

const char* describe(SourceAudioUnitPlanErrorCase which) noexcept {
    switch (which) {
        case SourceAudioUnitPlanErrorCase::invalidPlan:
            return "Source AU plans require unique logical owners, valid input maps and finite send matrices.";
        case SourceAudioUnitPlanErrorCase::invalidFormat:
            return "Source AU preparation requires 1–64 input/output channels and a finite 8–384 kHz clock.";
        case SourceAudioUnitPlanErrorCase::invalidLatency:
            return "Source plug-in latency must be finite whole samples within the compensation storage budget.";
    }
    // Reached only for a value outside the three enumerators, such as one produced by a cast.
    return "";
}

}  // namespace zevro
