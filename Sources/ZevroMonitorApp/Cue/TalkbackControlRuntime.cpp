/*
 * Decides talkback state without touching the engine. `Health::reason` ranks a path report into
 * one code, `CaptureProgress::observe` tracks whether the microphone's sample counter is still
 * moving, and the runtime methods combine the latest report, the operator's permission, the latch
 * and the holders into a `Result`. The DIM rules work through `ownsDim` and `dimOverridden`, which
 * `publish` and `noteManualDim` keep between calls. A caller feeds each fresh report through
 * `reconcile` (or `takeIn` via a friend) before publishing, so a changed path ends talkback before
 * any DIM decision is made.
 */
#include "ZevroMonitorApp/Cue/TalkbackControlRuntime.h"

#include <cmath>

#include "Platform/Text/UnicodeText.h"

namespace zevro {
namespace {

bool isBlank(const std::string& text) { return platform::trimmingWhitespaceAndNewlines(text).empty(); }

// Absent, blank or "?" all count as no microphone identity.
bool isNoUID(const std::optional<std::string>& uid) { return !uid || isBlank(*uid) || *uid == "?"; }

bool isUsableRate(double rate) { return std::isfinite(rate) && rate > 0; }

// A target is bound only with a real UID, a nonzero device and two distinct channels within
// 0...63.
bool isUnbound(const TalkbackControlRuntime::Target& target) {
    const auto outside = [](int channel) { return channel < 0 || channel > 63; };
    return isBlank(target.uid) || target.uid == "?" || target.deviceID == 0 || outside(target.left) ||
           outside(target.right) || target.left == target.right;
}

}  // namespace

TalkbackControlRuntime::Health TalkbackControlRuntime::Health::stopped(std::uint64_t generation) {
    Health report;
    report.generation = generation;
    return report;
}

// The checks run in a fixed order and the first failure wins, so a stopped engine reports
// "engine-stopped" even when the microphone is also missing.
std::string TalkbackControlRuntime::Health::reason() const {
    if (!running) return "engine-stopped";
    if (isNoUID(configuredMicUID)) return "no-mic-selected";
    if (!available || !micRunning) return "mic-unavailable";
    if (!micAuthorized) return "mic-permission-unavailable";
    // The configured, expected and actual IDs must all match and be nonzero, and the actual UID
    // must equal the configured one.
    if (configuredMicID == 0 || configuredMicID != expectedMicID || configuredMicID != actualMicID ||
        isNoUID(actualMicUID) || actualMicUID != configuredMicUID) {
        return "mic-binding-changed";
    }
    if (selectedChannel < 0 || selectedChannel > 63 || selectedChannel >= inputChannels ||
        actualChannel != selectedChannel) {
        return "mic-channel-unavailable";
    }
    // Without a converted rate the microphone rate must equal the programme rate exactly; with
    // conversion only the converted rate must match. For example, mic 44100 with programme 48000
    // passes only if convertedRate is 48000.
    if (!isUsableRate(micRate) || !isUsableRate(programmeRate) || !conversionHealthy ||
        convertedRate.value_or(micRate) != programmeRate) {
        return "mic-rate-mismatch";
    }
    if (!captureHealthy) return "mic-capture-stalled";
    if (!outputBound || isNoUID(sinkUID)) return "output-unbound";
    if (targets.empty()) return "no-cue-targets";
    for (const Target& target : targets) {
        if (isUnbound(target)) return "cue-target-unbound";
    }
    return "ready";
}

bool TalkbackControlRuntime::CaptureProgress::observe(std::uint64_t observedGeneration, std::uint32_t observedID,
                                                      const std::optional<std::string>& observedUID,
                                                      std::uint64_t counter, double now) {
    if (!std::isfinite(now) || now < 0 || observedID == 0 || !observedUID || observedUID->empty() ||
        *observedUID == "?") {
        return false;
    }
    // The same generation, ID and UID continue the existing track. A larger counter records `now`
    // as the last advance, an equal counter keeps the old time, and a smaller one clears it.
    if (generation == observedGeneration && id == observedID && uid == observedUID) {
        const bool wentBack = counter < samples;
        if (counter > samples) lastAdvance = now;
        if (wentBack) lastAdvance.reset();
        samples = counter;
        if (wentBack) return false;
    } else {
        generation = observedGeneration;
        id = observedID;
        uid = observedUID;
        samples = counter;
        lastAdvance = counter > 0 ? std::optional<double>(now) : std::nullopt;
    }
    // For example, an advance at 5.0 gives true at 5.8 and false at 6.2. A `now` earlier than the
    // last advance also gives false.
    return lastAdvance && now >= *lastAdvance && now - *lastAdvance <= 1.0;
}

TalkbackControlRuntime::Status TalkbackControlRuntime::status() const {
    const std::string code = health.reason();
    const bool ready = code == "ready";
    // Permission holds only while the runtime is ready and the permitted report equals the current
    // health field for field.
    return {ready, isActive(), ready && permission && *permission == health, code};
}

void TalkbackControlRuntime::end() {
    latched = false;
    held.clear();
}

void TalkbackControlRuntime::takeIn(const Health& report) {
    // Even an unchanged report ends talkback when it is not ready. Any change in a ready report
    // also withdraws the operator's permission.
    if (!(report == health && report.reason() == "ready")) {
        permission.reset();
        end();
    }
    health = report;
}

TalkbackControlRuntime::Result TalkbackControlRuntime::reconcile(const Health& report, bool dimmed, bool autoDim) {
    takeIn(report);
    return publish(true, dimmed, autoDim);
}

TalkbackControlRuntime::Result TalkbackControlRuntime::invalidate(bool dimmed) {
    permission.reset();
    health = Health::stopped();
    end();
    // A DIM the runtime owned is released. Otherwise the caller's DIM state is passed through
    // untouched.
    const Result result{true, false, ownsDim ? false : dimmed};
    ownsDim = false;
    dimOverridden = false;
    return result;
}

TalkbackControlRuntime::Result TalkbackControlRuntime::publish(bool accepted, bool dimmed, bool autoDim) {
    const bool active = isActive();
    bool resultDimmed = dimmed;
    // DIM is claimed as owned only when talkback turned it on. A DIM already on stays the
    // operator's, so ending talkback will not release it.
    if (active && autoDim && !dimOverridden) {
        resultDimmed = true;
        if (!dimmed) ownsDim = true;
    } else if (ownsDim) {
        resultDimmed = false;
        ownsDim = false;
    }
    // A manual override lasts only for one talkback session.
    if (!active) dimOverridden = false;
    return {accepted, active, resultDimmed};
}

void TalkbackControlRuntime::noteManualDim() {
    ownsDim = false;
    // Outside talkback a manual DIM sets no override.
    dimOverridden = isActive();
}

TalkbackControlRuntime::Result TalkbackControlRuntime::changeMode(bool dimmed, bool autoDim) {
    end();
    return publish(true, dimmed, autoDim);
}

}  // namespace zevro
