#include "ZevroCore/Hosting/OutputAudioUnitPlanError.h"

namespace zevro {

std::string OutputAudioUnitPlanError::describe(Kind kind) {
    switch (kind) {
        case Kind::invalidPlan:
            return "Output AU targets require unique owners, nonoverlapping device channels, and supported target "
                   "capacity.";
        case Kind::invalidFormat:
            return "Output AU preparation requires 1–64 channels and a finite 8–384 kHz clock.";
    }
    return {};
}

}  // namespace zevro
