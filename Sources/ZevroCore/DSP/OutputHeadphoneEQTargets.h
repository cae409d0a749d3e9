#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/PlanError.h"
#include "ZevroCore/DSP/HeadphoneEQConfig.h"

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
    void configure(const std::vector<OutputHeadphoneEQTarget>& targets, double sampleRate, int outputChannels,
                   std::uint64_t forceResetChannels);
    void clear(bool retainPublication);

    /// Render thread.
    void process(float* interleaved, int frames, int channels) noexcept;

    std::optional<HeadphoneEQStatus> status(const std::string& id);
    std::vector<OutputHeadphoneEQTarget> targets();
    std::optional<std::string> error();
    bool isAuthoritative() const noexcept { return publication_.load() != 0; }

private:
    struct Entry;
    using Entries = std::vector<std::shared_ptr<Entry>>;

    std::mutex writers_;
    platform::UnfairLock gate_;
    Entries entries_;
    double rate_ = 0.0;
    int width_ = 0;
    std::optional<std::string> planError_;
    MaskWord publication_;
};

}  // namespace zevro
