#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/RealTime/UnfairLock.h"
#include "ZevroCore/DSP/PlanError.h"
#include "ZevroCore/DSP/BMConfig.h"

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
    std::vector<int> channels() const;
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
    void configure(const std::vector<OutputBassManagementTarget>& targets, double sampleRate, int outputChannels,
                   std::uint64_t forceResetChannels);
    void clear(bool retainPublication);

    bool isAuthoritative() const noexcept { return publication_.load() != 0; }
    std::vector<OutputBassManagementTarget> targets();
    std::map<std::string, std::string> errors();
    std::uint64_t ownedChannels() const noexcept { return ownership_.load(); }

    /// Audio side: returns every channel it silenced.
    std::uint64_t processOutcome(float* interleaved, int frames, int channels) noexcept;
    void process(float* interleaved, int frames, int channels) noexcept {
        (void)processOutcome(interleaved, frames, channels);
    }

private:
    struct Entry;
    using Entries = std::vector<std::shared_ptr<Entry>>;

    std::mutex writers_;
    platform::UnfairLock gate_;
    Entries entries_;
    std::uint64_t silentMask_ = 0;
    std::optional<std::string> planError_;
    double rate_ = 0.0;
    int width_ = 0;
    MaskWord ownership_;
    MaskWord publication_;
    const int maximumTargets_;
};

}  // namespace zevro
