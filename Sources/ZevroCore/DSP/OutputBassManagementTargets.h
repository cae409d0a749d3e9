#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/DSP/BMConfig.h"
#include "ZevroCore/DSP/PlanError.h"
#include "ZevroCore/DSP/TargetSet.h"

namespace zevro {

class BassManagementProcessor;

/// One output's bass management inside a shared output buffer.
struct OutputBassManagementTarget {
    std::string id;  // owner: output id or cue target id, unique within a plan
    BMConfig configuration;
    std::optional<std::string> rejection;  // the planner already refused this target

    bool operator==(const OutputBassManagementTarget&) const = default;

    /// Channels the target owns: every channel entry, then every Sub that is
    /// assigned and not on one of the configuration's LFE channels.
    std::vector<std::int64_t> channels() const;
};

enum class OutputBassManagementPlanErrorCase { invalidFormat, invalidPlan };
const char* describe(OutputBassManagementPlanErrorCase which) noexcept;
using OutputBassManagementPlanError = PlanError<OutputBassManagementPlanErrorCase>;

/// Bass management for several outputs sharing one interleaved buffer. A plan
/// is validated as a whole and published without blocking the render thread;
/// a refused plan keeps every channel it or the previous plan touched silent.
class OutputBassManagementTargets final {
public:
    static constexpr const char* targetErrorText = "Invalid target BM configuration or clock; owned channels are CUT.";

    explicit OutputBassManagementTargets(int maximumTargets);
    ~OutputBassManagementTargets();
    OutputBassManagementTargets(const OutputBassManagementTargets&) = delete;
    OutputBassManagementTargets& operator=(const OutputBassManagementTargets&) = delete;

    /// Throws OutputBassManagementPlanError.
    void configure(const std::vector<OutputBassManagementTarget>& targets, double sampleRate,
                   std::int64_t outputChannels, std::uint64_t forceResetChannels);
    void clear(bool retainPublication);

    bool isAuthoritative() const noexcept { return set_.publication().load() != 0; }
    // Pollers read the published view and never take the render gate.
    std::vector<OutputBassManagementTarget> targets() const;
    std::map<std::string, std::string> errors() const;
    std::uint64_t ownedChannels() const noexcept { return set_.ownership().load(); }

    /// Audio side: returns every channel it silenced.
    std::uint64_t processOutcome(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept;
    void process(float* interleaved, std::int64_t frames, std::int64_t channels) noexcept {
        (void)processOutcome(interleaved, frames, channels);
    }

private:
    struct Entry;
    using Set = TargetSet<Entry>;

    Set set_;
    const int maximumTargets_;
};

}  // namespace zevro
