#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "ZevroCore/DSP/OutputLatencyTarget.h"
#include "ZevroCore/DSP/PlanError.h"
#include "ZevroCore/DSP/TargetSet.h"

namespace zevro {

enum class OutputLatencyPlanErrorCase { invalidPlan, invalidFormat, invalidLatency };
const char* describe(OutputLatencyPlanErrorCase which) noexcept;
using OutputLatencyPlanError = PlanError<OutputLatencyPlanErrorCase>;

/// Delays every output branch so all of them leave the device aligned to the
/// slowest one, and keeps misaligned audio from ever reaching the speakers:
/// while an alignment is published, after a refused preparation, after a
/// skipped pass and once a branch's input turns non-finite.
class OutputLatencyCompensation final {
public:
    static constexpr const char* inputRejectedText = "Output latency input rejected; reprepare required.";
    static constexpr std::int64_t chunkFrames = 4096;

    OutputLatencyCompensation();
    ~OutputLatencyCompensation();
    OutputLatencyCompensation(const OutputLatencyCompensation&) = delete;
    OutputLatencyCompensation& operator=(const OutputLatencyCompensation&) = delete;

    /// Control thread. Returns the channels whose timing changed (0 when it
    /// did not). Throws OutputLatencyPlanError; `invalidLatency` is thrown
    /// after the rest of the plan has been published.
    std::uint64_t configure(const std::vector<OutputLatencyTarget>& targets, double sampleRate,
                            std::int64_t outputChannels,
                            std::uint64_t forceResetChannels,
                            const std::function<void(std::uint64_t)>& beforePublication = {});
    void clear();

    /// Render thread: aligns in place and returns the channels the caller
    /// must silence. `capacity` is the buffer's size in samples when known.
    std::uint64_t processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels,
                                 std::optional<std::int64_t> capacity, std::uint64_t upstreamCUT) noexcept;

    // Pollers read the published view and never take the render gate.
    std::vector<OutputLatencyTarget> targets() const;
    std::pair<double, std::int64_t> preparedFormat() const;
    std::int64_t maximumLatencyFrames() const;
    std::uint64_t timingChangedChannels() const;
    std::map<std::string, std::int64_t> compensationFramesByTarget() const;
    std::map<std::string, std::string> errors() const;

private:
    struct DelayLine;
    struct Entry;
    struct Timing {
        std::int64_t maximumFrames = 0;
        std::uint64_t changedChannels = 0;
    };
    /// Never authoritative on its own: the publication word stays unused.
    using Set = TargetSet<Entry, Timing>;

    Set set_;
    MaskWord invalidated_;
};

}  // namespace zevro
