#pragma once

#include "ZevroCore/DSP/PlanError.h"

namespace zevro {

/// Why an output rack set refused a plan.
enum class OutputAudioUnitPlanErrorCase { invalidPlan, invalidFormat };
const char* describe(OutputAudioUnitPlanErrorCase which) noexcept;
using OutputAudioUnitPlanError = PlanError<OutputAudioUnitPlanErrorCase>;

}  // namespace zevro
