#include "ZevroCore/Hosting/SourceAudioUnitPlanError.h"

namespace zevro {

std::string SourceAudioUnitPlanError::describe(Kind kind) {
    switch (kind) {
        case Kind::invalidPlan:
            return "Source AU plans require unique logical owners, valid input maps and finite send matrices.";
        case Kind::invalidFormat:
            return "Source AU preparation requires 1–64 input/output channels and a finite 8–384 kHz clock.";
        case Kind::invalidLatency:
            return "Source plug-in latency must be finite whole samples within the compensation storage budget.";
    }
    return {};
}

}  // namespace zevro
