#pragma once

#include "ZevroCore/DSP/PlanError.h"

namespace zevro {

/// Why the source racks refused a plan or a latency.
enum class SourceAudioUnitPlanErrorCase { invalidPlan, invalidFormat, invalidLatency };
const char* describe(SourceAudioUnitPlanErrorCase which) noexcept;
using SourceAudioUnitPlanError = PlanError<SourceAudioUnitPlanErrorCase>;

}  // namespace zevro
