#include "ZevroCore/DSP/OutputLatencyCompensation.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/Hosting/SourceLatencyCompensation.h"
#include "ZevroCore/Hosting/SourceLatencyDelay.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

const char* describe(OutputLatencyPlanErrorCase which) noexcept {
    switch (which) {
    case OutputLatencyPlanErrorCase::invalidPlan:
        return "Output latency branches require unique owners and nonoverlapping physical channels.";
    case OutputLatencyPlanErrorCase::invalidFormat:
        return "Output latency preparation requires 1–64 channels and a finite 8–384 kHz clock.";
    case OutputLatencyPlanErrorCase::invalidLatency:
        return "Output latency must be finite whole samples within the compensation storage budget.";
    }
    return "";
}

/// A delay and its gather/scatter scratch; handed from entry to entry while
/// a branch's compensation is unchanged, so its history survives.
struct OutputLatencyCompensation::DelayLine {
    SourceLatencyDelay delay;
    std::vector<float> storage;

    DelayLine(std::int64_t frames, std::int64_t channels)
        : delay(frames, channels), storage(static_cast<std::size_t>(channels) * chunkFrames, 0.0f) {}
};

struct OutputLatencyCompensation::Entry {
    OutputLatencyTarget target;
    std::int64_t latencyFrames = 0;
    std::shared_ptr<DelayLine> line;
    std::uint64_t mask = 0;
    std::optional<std::string> error;
    bool inputRejected = false;  // written by the render thread under the gate

    void restart() noexcept {
        if (line) line->delay.invalidateHistory();
    }
};

namespace {

std::uint64_t maskOf(const std::vector<std::int64_t>& channels) noexcept {
    std::uint64_t mask = 0;
    for (std::int64_t c : channels) mask |= interleaved::channelBit(c);
    return mask;
}

std::optional<std::int64_t> latencyFrames(const OutputLatencyTarget& t, double rate) {
    const bool intrinsicKnown = t.intrinsicSampleRate ? *t.intrinsicSampleRate == rate
                                                      : t.intrinsicLatencySeconds == 0.0;
    if (!intrinsicKnown) return std::nullopt;
    const auto intrinsic = SourceLatencyCompensation::frames(t.intrinsicLatencySeconds, rate);
    const auto processing = SourceLatencyCompensation::frames(t.latencySeconds - t.intrinsicLatencySeconds, rate);
    const auto total = SourceLatencyCompensation::frames(t.latencySeconds, rate);
    if (!intrinsic || !processing || !total || *total < *intrinsic) return std::nullopt;
    return total;
}

}  // namespace

OutputLatencyCompensation::OutputLatencyCompensation() = default;
OutputLatencyCompensation::~OutputLatencyCompensation() = default;

std::uint64_t OutputLatencyCompensation::configure(const std::vector<OutputLatencyTarget>& targets,
                                                   double sampleRate, int outputChannels,
                                                   std::uint64_t forceResetChannels,
                                                   const std::function<void(std::uint64_t)>& beforePublication) {
    std::lock_guard writersGuard(writers_);
    Entries snapshot;
    std::vector<bool> snapshotRejected;
    double previousRate;
    int previousWidth;
    std::int64_t previousMaximum;
    std::vector<std::int64_t> previousSilent;
    {
        std::lock_guard gate(gate_);
        snapshot = entries_;
        for (const auto& e : snapshot) snapshotRejected.push_back(e->inputRejected);
        previousRate = rate_;
        previousWidth = width_;
        previousMaximum = maximum_;
        previousSilent = silentChannels_;
    }

    const bool formatValid = isSupportedPlanFormat(sampleRate, outputChannels);
    auto planValid = [&] {
        if (targets.size() > 64) return false;
        std::set<std::string> ids;
        std::set<std::int64_t> used;
        for (const OutputLatencyTarget& t : targets) {
            if (t.id.empty() || t.ownerIdentity.empty() || !ids.insert(t.id).second) return false;
            if (t.channels.empty() || t.channels.size() > 64) return false;
            for (std::int64_t c : t.channels) {
                if (c < 0 || c >= outputChannels || !used.insert(c).second) return false;
            }
        }
        return true;
    };
    std::uint64_t involved = 0;  // old entries, new targets and silent channels
    for (const auto& e : snapshot) involved |= e->mask;
    for (const OutputLatencyTarget& t : targets) involved |= maskOf(t.channels);
    involved |= maskOf(previousSilent);

    if (!formatValid || !planValid()) {
        const auto failure = formatValid ? OutputLatencyPlanError::Case::invalidPlan
                                         : OutputLatencyPlanError::Case::invalidFormat;
        std::vector<std::int64_t> silent;
        for (int c = 0; c < 64; ++c) {
            if ((involved >> c) & 1u) silent.push_back(c);
        }
        if (beforePublication) beforePublication(involved);
        ownership_.store(ownership_.load() | involved);
        Entries dropped;
        {
            std::lock_guard gate(gate_);
            dropped.swap(entries_);
            silentChannels_.swap(silent);
            planError_ = OutputLatencyPlanError::description(failure);
            rate_ = sampleRate;
            width_ = outputChannels;
            maximum_ = 0;
            timingScope_ = involved;
            ownership_.store(involved);
        }
        snapshot.clear();
        dropped.clear();
        throw OutputLatencyPlanError(failure);
    }

    std::vector<std::optional<std::int64_t>> frames;
    std::int64_t maximum = 0;
    for (const OutputLatencyTarget& t : targets) {
        frames.push_back(latencyFrames(t, sampleRate));
        if (frames.back()) maximum = std::max(maximum, *frames.back());
    }

    bool latencyRefused = false;
    std::int64_t budgetUsed = 0;
    Entries next;
    std::vector<std::pair<std::shared_ptr<Entry>, std::shared_ptr<Entry>>> handOver;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const OutputLatencyTarget& t = targets[i];
        auto entry = std::make_shared<Entry>();
        entry->target = t;
        entry->mask = maskOf(t.channels);
        const std::int64_t width = static_cast<std::int64_t>(t.channels.size());
        const std::int64_t compensation = frames[i] ? maximum - *frames[i] : 0;
        const std::int64_t need = compensation * width;
        if (!frames[i] || need > SourceLatencyCompensation::storageBudgetFloats - budgetUsed) {
            entry->latencyFrames = frames[i].value_or(0);
            entry->error = OutputLatencyPlanError::description(OutputLatencyPlanError::Case::invalidLatency);
            latencyRefused = true;
            next.push_back(std::move(entry));
            continue;
        }
        budgetUsed += need;
        entry->latencyFrames = *frames[i];

        std::shared_ptr<Entry> match;
        for (std::size_t s = 0; s < snapshot.size(); ++s) {
            if (snapshot[s]->target == t && !snapshotRejected[s] && !snapshot[s]->error) {
                match = snapshot[s];
                break;
            }
        }
        const bool keepable = match && sampleRate == previousRate && outputChannels == previousWidth &&
                              (entry->mask & forceResetChannels) == 0;
        if (keepable && compensation >= 1 && match->line && match->line->delay.frames() == compensation) {
            entry->line = match->line;
            handOver.emplace_back(entry, match);
        } else if (keepable && compensation == 0 && !match->line) {
            handOver.emplace_back(entry, match);
        } else if (compensation >= 1) {
            entry->line = std::make_shared<DelayLine>(compensation, width);
        }
        next.push_back(std::move(entry));
    }

    bool timingChanged;
    if (maximum != previousMaximum) {
        timingChanged = true;
    } else if (maximum == 0) {
        timingChanged = false;
    } else if (sampleRate != previousRate || outputChannels != previousWidth) {
        timingChanged = true;
    } else {
        timingChanged = snapshot.size() != targets.size();
        for (std::size_t i = 0; !timingChanged && i < targets.size(); ++i) {
            timingChanged = !(snapshot[i]->target == targets[i]);
        }
    }
    if (timingChanged && beforePublication) beforePublication(involved);

    std::uint64_t newMask = 0;
    for (const auto& e : next) newMask |= e->mask;
    ownership_.store(ownership_.load() | newMask);
    std::vector<std::int64_t> noSilence;
    {
        std::lock_guard gate(gate_);
        for (auto& [fresh, old] : handOver) fresh->inputRejected = old->inputRejected;
        entries_.swap(next);
        silentChannels_.swap(noSilence);
        planError_.reset();
        rate_ = sampleRate;
        width_ = outputChannels;
        maximum_ = maximum;
        timingScope_ = timingChanged ? involved : 0;
        ownership_.store(newMask);
    }
    handOver.clear();
    snapshot.clear();
    next.clear();  // the replaced entries, released outside the gate

    if (latencyRefused) throw OutputLatencyPlanError(OutputLatencyPlanError::Case::invalidLatency);
    return timingChanged ? involved : 0;
}

void OutputLatencyCompensation::clear() {
    std::lock_guard writersGuard(writers_);
    Entries dropped;
    std::vector<std::int64_t> silent;
    {
        std::lock_guard gate(gate_);
        dropped.swap(entries_);
        silent.swap(silentChannels_);
        planError_.reset();
        rate_ = 0.0;
        width_ = 0;
        maximum_ = 0;
        timingScope_ = 0;
        ownership_.store(0);
    }
}

std::uint64_t OutputLatencyCompensation::processOutcome(float* interleaved, int frames, int channels,
                                                        std::optional<std::int64_t> capacity,
                                                        std::uint64_t upstreamCUT) noexcept {
    const std::uint64_t owned = ownership_.load();
    if (owned == 0) return 0;
    // `invalidated` has one writer, this thread: a plain load, OR and store.
    if (interleaved == nullptr || channels < 1 || channels > 64 || !interleaved::acceptableBlock(frames, channels) ||
        (capacity && *capacity < static_cast<std::int64_t>(frames) * channels)) {
        invalidated_.store(invalidated_.load() | owned);
        return owned;
    }
    platform::DenormalGuard denormals;
    if (!gate_.tryLock()) {
        const std::uint64_t claimed = ownership_.load();
        invalidated_.store(invalidated_.load() | claimed);
        interleaved::silenceMask(interleaved, frames, channels, claimed);
        return claimed;
    }

    const std::uint64_t restart = invalidated_.load();
    invalidated_.store(0);
    std::uint64_t result = interleaved::silenceChannels(interleaved, frames, channels, silentChannels_);
    result |= maskOf(silentChannels_);
    for (const auto& entryPtr : entries_) {
        Entry& entry = *entryPtr;
        if ((entry.mask & restart) != 0) entry.restart();
        auto silenceEntry = [&] {
            entry.restart();
            interleaved::silenceChannels(interleaved, frames, channels, entry.target.channels);
            result |= entry.mask;
        };
        if (entry.error || entry.inputRejected || channels != width_ || (entry.mask & upstreamCUT) != 0) {
            silenceEntry();
            continue;
        }
        if (!entry.line) continue;
        const std::size_t width = entry.target.channels.size();
        float* storage = entry.line->storage.data();
        for (int start = 0; start < frames && !entry.inputRejected; start += chunkFrames) {
            const int chunk = std::min(chunkFrames, frames - start);
            bool finite = true;
            for (int f = 0; f < chunk; ++f) {
                const float* frame = interleaved + static_cast<std::size_t>(start + f) * channels;
                for (std::size_t c = 0; c < width; ++c) {
                    const float v = frame[entry.target.channels[c]];
                    finite = finite && std::isfinite(v);
                    storage[static_cast<std::size_t>(f) * width + c] = v;
                }
            }
            if (!finite) {
                entry.inputRejected = true;
                silenceEntry();
                break;
            }
            entry.line->delay.process(storage, chunk);
            for (int f = 0; f < chunk; ++f) {
                float* frame = interleaved + static_cast<std::size_t>(start + f) * channels;
                for (std::size_t c = 0; c < width; ++c) {
                    frame[entry.target.channels[c]] = storage[static_cast<std::size_t>(f) * width + c];
                }
            }
        }
    }
    gate_.unlock();
    return result;
}

std::vector<OutputLatencyTarget> OutputLatencyCompensation::targets() {
    std::lock_guard gate(gate_);
    std::vector<OutputLatencyTarget> out;
    for (const auto& e : entries_) out.push_back(e->target);
    return out;
}

std::pair<double, int> OutputLatencyCompensation::preparedFormat() {
    std::lock_guard gate(gate_);
    return {rate_, width_};
}

std::int64_t OutputLatencyCompensation::maximumLatencyFrames() {
    std::lock_guard gate(gate_);
    return maximum_;
}

std::uint64_t OutputLatencyCompensation::timingChangedChannels() {
    std::lock_guard gate(gate_);
    return timingScope_;
}

std::map<std::string, std::int64_t> OutputLatencyCompensation::compensationFramesByTarget() {
    std::lock_guard gate(gate_);
    std::map<std::string, std::int64_t> out;
    for (const auto& e : entries_) {
        if (e->error) continue;
        out[e->target.id] = e->line ? e->line->delay.frames() : 0;
    }
    return out;
}

std::map<std::string, std::string> OutputLatencyCompensation::errors() {
    std::lock_guard gate(gate_);
    std::map<std::string, std::string> out;
    if (planError_) out["plan"] = *planError_;
    for (const auto& e : entries_) {
        if (e->inputRejected) {
            out[e->target.id] = inputRejectedText;
        } else if (e->error) {
            out[e->target.id] = *e->error;
        }
    }
    return out;
}

}  // namespace zevro
