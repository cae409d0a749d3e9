#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/DSP/HeadphoneEQConfig.h"
#include "ZevroCore/DSP/PlanError.h"
#include "ZevroCore/DSP/TargetSet.h"

namespace zevro {

class HeadphoneEQProcessor;

/// One physical headphone pair and its curve.
struct OutputHeadphoneEQTarget {
    std::string id;
    std::string ownerIdentity;
    HeadphoneEQConfig configuration;

    bool operator==(const OutputHeadphoneEQTarget&) const = default;
};

enum class OutputHeadphoneEQPlanErrorCase { invalidPlan, invalidFormat };
const char* describe(OutputHeadphoneEQPlanErrorCase which) noexcept;
using OutputHeadphoneEQPlanError = PlanError<OutputHeadphoneEQPlanErrorCase>;

/// Headphone correction for every physical pair of the output at once. An
/// unchanged target keeps its processor and history; a changed curve
/// cross-fades on the same processor.
class OutputHeadphoneEQTargets final {
public:
    static constexpr int maximumTargets = 32;

    OutputHeadphoneEQTargets();
    ~OutputHeadphoneEQTargets();
    OutputHeadphoneEQTargets(const OutputHeadphoneEQTargets&) = delete;
    OutputHeadphoneEQTargets& operator=(const OutputHeadphoneEQTargets&) = delete;

    /// Throws OutputHeadphoneEQPlanError.
    void configure(const std::vector<OutputHeadphoneEQTarget>& targets, double sampleRate,
                   std::int64_t outputChannels, std::uint64_t forceResetChannels);
    void clear(bool retainPublication);

    /// Render thread.
    void process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;

    // Pollers read the published view and never take the render gate.
    std::optional<HeadphoneEQStatus> status(const std::string& id) const;
    std::vector<OutputHeadphoneEQTarget> targets() const;
    std::optional<std::string> error() const;
    bool isAuthoritative() const noexcept { return set_.publication().load() != 0; }

private:
    struct Entry;
    /// Owns no channels: a busy gate leaves the block unequalised.
    using Set = TargetSet<Entry>;

    Set set_;
};

}  // namespace zevro
