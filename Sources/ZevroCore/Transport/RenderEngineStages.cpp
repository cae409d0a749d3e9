// The render engine's use of the per-output stage sets, kept in one place:
// their preparation at start and their steps of the pull.
#include <exception>

#include "Platform/Foundation/PlatformException.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroCore/DSP/OutputBassManagementTargets.h"
#include "ZevroCore/DSP/OutputHeadphoneEQTargets.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"
#include "ZevroCore/Transport/RenderEngine.h"

namespace zevro {
namespace {

/// Stage preparation errors that do not refuse a start stay with the stage.
template <typename Work>
void dropErrors(Work&& work) {
    // Only std::exception types are swallowed; anything else still propagates.
    try {
        work();
    } catch (const std::exception&) {
    }
}

}  // namespace

// Configures each present stage from plans_ for the new rate and width. Only two failures refuse
// the start, both by calling stop() and throwing: a main-rack error recorded for the primary ID,
// and any exception from the single audioUnitRack; every other preparation error is dropped.
void RenderEngine::prepareStages(double sampleRate, std::int64_t channels) {
    const StagedPlans& plans = plans_;
    const auto width = static_cast<int>(channels);
    auto& mainRacks = stages_.mainAudioUnitRacks;
    // A staged main plan uses the per-output main racks; otherwise the single rack is configured
    // and the main racks are cleared.
    if (plans.mainAudioUnitPlanStaged) {
        if (mainRacks) {
            dropErrors([&] {
                mainRacks->configure(plans.mainAudioUnitConfiguration, sampleRate, channels,
                                     plans.mainAudioUnitPrimaryID);
            });
        }
        if (plans.mainAudioUnitPrimaryID) {
            // Exceptions from configure were dropped, so the primary failure is judged from
            // errors(); with no main racks the map is empty and nothing fails.
            const auto errors = mainRacks ? mainRacks->errors() : std::map<std::string, std::string>{};
            if (const auto found = errors.find(*plans.mainAudioUnitPrimaryID); found != errors.end()) {
                stop();
                // The error's description is the rack's recorded message for the primary ID.
                throw platform::PlatformErrorException(platform::PlatformError{"FENTO.MainAudioUnit", 1, found->second});
            }
        }
    } else {
        if (stages_.audioUnitRack) {
            try {
                stages_.audioUnitRack->configure(plans.audioUnitConfiguration, sampleRate, channels);
            } catch (...) {
                stop();
                throw;
            }
        }
        if (mainRacks) mainRacks->clear(false);
    }
    if (stages_.cueAudioUnitRacks) {
        dropErrors([&] {
            stages_.cueAudioUnitRacks->configure(plans.cueAudioUnitConfiguration, sampleRate, channels, std::nullopt);
        });
    }

    // An unstaged plan clears the stage instead of keeping its previous configuration.
    if (auto& headphones = stages_.outputHeadphoneEQ) {
        if (plans.outputHeadphoneEQPlanStaged) {
            dropErrors([&] { headphones->configure(plans.outputHeadphoneEQConfiguration, sampleRate, width, 0); });
        } else {
            headphones->clear(false);
        }
    }

    if (auto& mainBM = stages_.mainBassManagement) {
        if (plans.mainBassManagementPlanStaged) {
            dropErrors([&] { mainBM->configure(plans.mainBassManagementConfiguration, sampleRate, width, 0); });
        } else {
            mainBM->clear(false);
        }
    }
    if (auto& cueBM = stages_.cueBassManagement) {
        // Cue bass management has no staged flag and is configured whenever present.
        dropErrors([&] { cueBM->configure(plans.cueBassManagementConfiguration, sampleRate, width, 0); });
    }

    // Alignment is prepared last because its targets are refreshed from the latencies the
    // just-configured main and cue racks report.
    if (auto& alignment = stages_.outputLatencyCompensation) {
        if (plans.outputLatencyPlanStaged) {
            const auto main = mainRacks ? mainRacks->latencyByTarget() : std::map<std::string, double>{};
            const auto cue = stages_.cueAudioUnitRacks ? stages_.cueAudioUnitRacks->latencyByTarget()
                                                       : std::map<std::string, double>{};
            const auto targets = OutputLatencyTarget::refreshed(plans.outputLatencyConfiguration, main, cue);
            // The weak pointer keeps the callback from holding the faults record alive; only
            // nonzero reset masks are forwarded.
            std::weak_ptr<SourceOutputFaults> faults = stages_.sourceOutputFaults;
            dropErrors([&] {
                alignment->configure(targets, sampleRate, width, 0, [faults](std::uint64_t reset) {
                    if (auto record = faults.lock(); record && reset != 0) record->requestHistoryReset(reset);
                });
            });
        } else {
            alignment->clear();
        }
    }
}

std::uint64_t RenderEngine::runBassManagement(float* buffer, std::int64_t frames, std::int64_t channels) noexcept {
    // Frames and channels are narrowed to int for the processors.
    const auto n = static_cast<int>(frames);
    const auto c = static_cast<int>(channels);
    std::uint64_t cut = 0;
    // An authoritative main stage replaces the single bassManagement stage; cue runs after either,
    // and their cut masks are ORed.
    if (stages_.mainBassManagement && stages_.mainBassManagement->isAuthoritative()) {
        cut |= stages_.mainBassManagement->processOutcome(buffer, n, c);
    } else if (stages_.bassManagement) {
        cut |= stages_.bassManagement->processOutcome(buffer, n, c);
    }
    if (stages_.cueBassManagement) cut |= stages_.cueBassManagement->processOutcome(buffer, n, c);
    return cut;
}

std::uint64_t RenderEngine::runOutputEffects(float* buffer, std::int64_t frames, std::int64_t channels) noexcept {
    std::uint64_t cut = 0;
    // Same precedence as bass management: authoritative main racks, else the single rack, then the
    // cue racks.
    if (stages_.mainAudioUnitRacks && stages_.mainAudioUnitRacks->isAuthoritative()) {
        cut |= stages_.mainAudioUnitRacks->processOutcome(buffer, frames, channels);
    } else if (stages_.audioUnitRack) {
        cut |= stages_.audioUnitRack->processOutcome(buffer, frames, channels, std::nullopt);
    }
    if (stages_.cueAudioUnitRacks) cut |= stages_.cueAudioUnitRacks->processOutcome(buffer, frames, channels);
    return cut;
}

std::uint64_t RenderEngine::runLatencyAlignment(float* buffer, std::int64_t frames, std::int64_t channels,
                                                std::uint64_t upstreamCut) noexcept {
    // Without the stage no channel is aligned or cut.
    if (!stages_.outputLatencyCompensation) return 0;
    return stages_.outputLatencyCompensation->processOutcome(buffer, static_cast<int>(frames),
                                                             static_cast<int>(channels), std::nullopt, upstreamCut);
}

void RenderEngine::runHeadphoneCorrection(float* buffer, std::int64_t frames, std::int64_t channels) noexcept {
    const auto n = static_cast<int>(frames);
    const auto c = static_cast<int>(channels);
    // Authoritative per-output headphone EQ wins over the single headphoneEQ; this step reports no
    // cut mask.
    if (stages_.outputHeadphoneEQ && stages_.outputHeadphoneEQ->isAuthoritative()) {
        stages_.outputHeadphoneEQ->process(buffer, n, c);
    } else if (stages_.headphoneEQ) {
        stages_.headphoneEQ->process(buffer, n, c);
    }
}

}  // namespace zevro
