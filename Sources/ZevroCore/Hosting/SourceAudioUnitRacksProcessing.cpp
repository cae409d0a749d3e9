// The capture-thread half of the source racks: nothing here allocates,
// waits or throws.
#include <cmath>
#include <limits>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/Hosting/SourceAudioUnitRacks.h"

namespace zevro {
namespace {

// The largest finite 32-bit float; a programme sum beyond it could not be stored back into the
// float destination.
constexpr double kLargestSample = 3.4028234663852886e38;

/// Frame f of a send: the weighted sum of the source's local channels, in
/// 64-bit or, when not precise, with every product and partial sum in 32-bit.
inline double sendSum(const float* scratch, std::int64_t n, std::int64_t f, const std::vector<float>& weights,
                      bool precise) noexcept {
    // Scratch is interleaved with n samples per frame, so frame f starts at f * n.
    const float* frame = scratch + f * n;
    if (precise) {
        double sum = 0.0;
        for (std::int64_t k = 0; k < n; ++k) {
            sum += static_cast<double>(frame[k]) * static_cast<double>(weights[static_cast<std::size_t>(k)]);
        }
        return sum;
    }
    // The 32-bit path rounds each product and each partial sum to float, in channel order.
    float sum = 0.0f;
    for (std::int64_t k = 0; k < n; ++k) {
        const float product = frame[k] * weights[static_cast<std::size_t>(k)];
        sum = sum + product;
    }
    return static_cast<double>(sum);
}

}  // namespace

SourceAudioUnitMixOutcome SourceAudioUnitRacks::processAdd(const float* const* planar, std::int64_t sourceChannels,
                                                           std::int64_t frames, float* destination,
                                                           std::int64_t destinationChannels,
                                                           std::int64_t destinationCapacity, bool precise,
                                                           const SourceAudioUnitRendererConsumer* rendererConsumer) noexcept {
    SourceAudioUnitMixOutcome outcome;
    // Any out-of-range dimension holds every owned channel through the fault fallback and
    // processes nothing; destination must hold frames × destinationChannels samples, e.g. 512
    // frames of 8 channels need 4096.
    if (planar == nullptr || destination == nullptr || sourceChannels < 1 || sourceChannels > 64 ||
        destinationChannels < 1 || destinationChannels > 64 || frames < 1 || frames > frameCapacity ||
        destinationCapacity < frames * destinationChannels) {
        outputFaults_.holdForInvalidDimensions();
        outcome.rejectedDimensions = true;
        return outcome;
    }
    // While a latency change is pending, no source is processed, destination is left as it is and
    // every owned source is reported silenced.
    if (latencyChanges_ && latencyChanges_->isPending()) {
        outcome.silencedSources = set_.ownership().load();
        outcome.publicationUnavailable = true;
        return outcome;
    }
    // The header says the capture thread only tries the plan lock; when it is busy the lambda does
    // not run and ran is false.
    const bool ran = set_.tryRender([&](const Set::Plan& plan) {
        platform::DenormalGuard denormals;
        // A refused plan, or a programme width other than the plan's, faults all physically owned
        // channels and silences refused and owned sources alike.
        if (plan.error || destinationChannels != plan.width) {
            outputFaults_.report(plan.extras.physicalOwnership, 0, 0);
            outcome.silencedSources = plan.extras.rejectedSources | set_.ownership().load();
        } else if (plan.entries.empty()) {
            outputFaults_.report(0, 0, 0);
            outcome.silencedSources = plan.extras.rejectedSources;
        } else {
            outcome.silencedSources = processSources(plan, planar, sourceChannels, frames, destination,
                                                     destinationChannels, precise, rendererConsumer,
                                                     outcome.processedSources);
        }
    });
    if (!ran) {
        outputFaults_.holdForContention();
        outcome.silencedSources = set_.ownership().load();
        outcome.publicationUnavailable = true;
    }
    return outcome;
}

std::uint64_t SourceAudioUnitRacks::processSources(const Set::Plan& plan, const float* const* planar, std::int64_t sourceChannels,
                                                   std::int64_t frames, float* destination,
                                                   std::int64_t destinationChannels, bool precise,
                                                   const SourceAudioUnitRendererConsumer* rendererConsumer,
                                                   std::int64_t& processed) noexcept {
    // The mix runs in double: destination is copied into the accumulator first, so each send adds
    // onto the existing programme.
    const std::int64_t programmeSamples = frames * destinationChannels;
    double* accumulator = accumulator_.data();
    for (std::int64_t i = 0; i < programmeSamples; ++i) accumulator[i] = static_cast<double>(destination[i]);

    // Bits here are plan indices, bit i for entry i, starting from the sources held silent by a
    // refused plan.
    std::uint64_t silenced = plan.extras.rejectedSources;
    std::uint64_t written = 0;
    const auto count = static_cast<std::int64_t>(plan.entries.size());
    for (std::int64_t i = 0; i < count; ++i) {
        Entry& entry = *plan.entries[static_cast<std::size_t>(i)];
        const std::uint64_t bit = interleaved::channelBit(i);
        const SourceAudioUnitTarget& target = entry.target;
        // Input flagged as rejected by an earlier call silences the source without running its
        // rack.
        if (entry.latencyError || entry.inputRejected.load(std::memory_order_relaxed)) {
            silenced |= bit;
            continue;
        }
        const auto n = static_cast<std::int64_t>(target.inputChannels.size());
        bool inside = true;
        // Every capture channel of the source must exist in this call; one out of range flags the
        // source as rejected.
        for (const std::int64_t c : target.inputChannels) inside = inside && c < sourceChannels;
        if (!inside) {
            entry.inputRejected.store(true);
            silenced |= bit;
            continue;
        }

        float* scratch = entry.storage->pcm.data();
        bool finite = true;
        // Copies planar capture channels into the entry's interleaved scratch: local channel k of
        // frame f goes to f * n + k, e.g. n = 2, f = 3, k = 1 gives index 7.
        for (std::int64_t k = 0; k < n; ++k) {
            const float* channel = planar[target.inputChannels[static_cast<std::size_t>(k)]];
            for (std::int64_t f = 0; f < frames; ++f) {
                const float x = channel[f];
                finite = finite && std::isfinite(x);
                scratch[f * n + k] = x;
            }
        }
        // A NaN or infinity in any input sample rejects the source before it reaches its plug-ins.
        if (!finite) {
            entry.inputRejected.store(true);
            silenced |= bit;
            continue;
        }

        // A nonzero rack outcome silences the source for this call only; unlike bad input it does
        // not set inputRejected.
        if (entry.rack->processOutcome(scratch, frames, n, std::span<const std::int64_t>(entry.localChannels)) != 0) {
            silenced |= bit;
            continue;
        }
        // Sources faster than the slowest one pass through their delay line so that all of them
        // arrive aligned.
        if (entry.compensation) entry.compensation->process(scratch, frames);

        // A dry pass checks each send's sum against the current accumulator before anything is
        // added, so a source adds either all its sends or none.
        bool overflow = false;
        for (const auto& send : target.sends) {
            for (std::int64_t f = 0; f < frames; ++f) {
                const double value =
                    accumulator[f * destinationChannels + send.outputChannel] + sendSum(scratch, n, f, send.weights, precise);
                if (!std::isfinite(value) || std::fabs(value) > kLargestSample) overflow = true;
            }
        }
        if (overflow) {
            entry.inputRejected.store(true);
            silenced |= bit;
            continue;
        }

        // A missing consumer or a false return marks the renderer rejected, which below faults
        // only the renderer's channels, not the whole source.
        if (target.rendererOutput) {
            const bool accepted = rendererConsumer != nullptr && rendererConsumer->function != nullptr &&
                                  rendererConsumer->function(rendererConsumer->context, *target.rendererOutput, scratch,
                                                             n, frames, destination, destinationChannels);
            entry.rendererRejected = !accepted;
        }

        for (const auto& send : target.sends) {
            written |= interleaved::channelBit(send.outputChannel);
            for (std::int64_t f = 0; f < frames; ++f) {
                double& slot = accumulator[f * destinationChannels + send.outputChannel];
                const double sum = sendSum(scratch, n, f, send.weights, precise);
                // The precise path adds in double; otherwise the slot and the sum are each rounded
                // to float and added in float.
                if (precise) {
                    slot += sum;
                } else {
                    slot = static_cast<double>(static_cast<float>(slot) + static_cast<float>(sum));
                }
            }
        }
        ++processed;
    }

    // Turns silenced plan indices into programme channel masks; newlyFailed carries masks not yet
    // reported, so a reset starts even when the failed set is unchanged.
    std::uint64_t failed = 0;
    std::uint64_t healthy = 0;
    std::uint64_t newlyFailed = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const Entry& entry = *plan.entries[static_cast<std::size_t>(i)];
        if (silenced & interleaved::channelBit(i)) {
            failed |= entry.failureMask;
            if (!entry.reportedFault) newlyFailed |= entry.failureMask;
        } else if (entry.rendererRejected) {
            failed |= entry.rendererFailureMask;
            if (!entry.reportedRendererFault) newlyFailed |= entry.rendererFailureMask;
            // Channels of a renderer-rejected source that the renderer does not hold still count
            // as healthy.
            healthy |= entry.failureMask & ~entry.rendererFailureMask;
        } else {
            healthy |= entry.failureMask;
        }
    }
    // Reported flags change only when the report got the gate; on false the fallback holds all
    // owned channels and the next call reports these failures as new again.
    if (outputFaults_.report(failed, healthy, newlyFailed)) {
        for (std::int64_t i = 0; i < count; ++i) {
            Entry& entry = *plan.entries[static_cast<std::size_t>(i)];
            entry.reportedFault = (silenced & interleaved::channelBit(i)) != 0;
            entry.reportedRendererFault = entry.rendererRejected;
        }
    }

    // Only channels written by a send are copied back, so every other channel keeps its
    // destination samples; the 64 limit matches the width of the written mask.
    for (std::int64_t c = 0; c < destinationChannels && c < 64; ++c) {
        if (((written >> c) & 1) == 0) continue;
        for (std::int64_t f = 0; f < frames; ++f) {
            destination[f * destinationChannels + c] = static_cast<float>(accumulator[f * destinationChannels + c]);
        }
    }
    // Returns plan-index bits, not programme channels.
    return silenced;
}

}  // namespace zevro
