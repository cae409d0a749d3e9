/*
 * Keeps all monitor gain state behind one lock. Each setter that affects a level stores its input
 * and calls recomputeLocked, which rebuilds the master gain and the 64 effective per-channel
 * gains. The copy and snapshot methods take the same lock and read only the stored results. Domain
 * 0 follows the main volume, DIM and CUT, and domains 1 to 4 use their own cue level and mute.
 * Solo is judged within each domain. The fold table and talkback settings are stored without a
 * recompute because effective_ does not depend on them.
 */
#include "ZevroCore/DSP/GainStage.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace zevro {
namespace {

using Guard = std::lock_guard<platform::UnfairLock>;

/// Clamps a dB value into [low, high]; NaN takes the low end (never a boost).
float clampDB(float db, float low, float high) {
    // The NaN check must come first, because std::clamp passes NaN through: every comparison with
    // it is false.
    if (std::isnan(db)) return low;
    return std::clamp(db, low, high);
}

/// 10^(dB/20) rounded once to 32-bit, so every half-decibel step is the
/// nearest float to the exact gain (a 32-bit power is off by an ulp at many).
float exactGain(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); }

/// The law's conversion, with its floor of −100 dB.
float linearFromDB(float db) { return exactGain(std::max(db, -100.0f)); }

// Valid channels are 0 to 63.
bool isChannel(std::int64_t channel) { return channel >= 0 && channel < GainStage::maxChannels; }

// Only domains 1 to 4 are cue mixes; domain 0 is the main mix.
bool isCueDomain(std::int64_t domain) { return domain >= 1 && domain <= 4; }

// Negative counts become 0 and large ones become the limit, so no copy reads past the fixed
// arrays.
std::size_t clampedCount(std::int64_t count, std::int64_t limit) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, limit));
}

// Both channels must be valid and different, since a pair that folds a channel onto itself is
// refused.
bool validFoldChannels(std::int64_t left, std::int64_t right) {
    return isChannel(left) && isChannel(right) && left != right;
}

}  // namespace

// Cue mixes start muted until a caller confirms them. The zeroed channelDomains_ puts every
// channel in the main domain. foldPairR_ starts at 1 to match the FoldPair default (0, 1).
GainStage::GainStage() {
    perChannel_.fill(1.0f);
    effective_.fill(1.0f);
    cueMuted_.fill(true);
    cueLinearGain_.fill(1.0f);
    foldPairR_.fill(1);
    talkbackLinearGain_ = linearFromDB(talkbackLevelDB_);
}

// CUT wins over everything. Example: volume −6 dB with DIM at −20 dB gives 0.501 × 0.1 ≈ 0.050.
float GainStage::masterGainLocked() const {
    if (masterMuted_) return 0.0f;
    const float dim = dimmed_ ? linearFromDB(dimDBValue_) : 1.0f;
    return linearFromDB(volumeDB_) * dim;
}

// The first pass marks each domain that has a soloed channel, because solo is judged only against
// other channels of the same domain. Channels with domain −1 get 0. Indexing by d is in range
// because setGainDomains stores only −1 to 4.
void GainStage::recomputeLocked() {
    const float master = masterGainLocked();
    masterGain_ = master;
    domainSoloActive_.fill(false);
    for (int i = 0; i < maxChannels; ++i) {
        const std::int64_t d = channelDomains_[i];
        if (d >= 0 && outputSoloed_[i]) domainSoloActive_[d] = true;
    }
    for (int i = 0; i < maxChannels; ++i) {
        const std::int64_t d = channelDomains_[i];
        float g = 0.0f;
        if (d >= 0) {
            // The main domain uses the master gain, which already includes DIM and CUT. A muted
            // cue domain is 0 no matter its level.
            const float base = d == 0 ? master : (cueMuted_[d] ? 0.0f : cueLinearGain_[d]);
            // Inside a domain with an active solo, only soloed channels play and their mute flag
            // is ignored. Elsewhere the mute flag decides.
            const bool plays = domainSoloActive_[d] ? outputSoloed_[i] : !outputMuted_[i];
            g = plays ? base * perChannel_[i] : 0.0f;
            // Only a non-zero gain is negated: a silent channel stays +0, never −0.
            if (g != 0.0f && phaseInverted_[i]) g = -g;
        }
        effective_[i] = g;
    }
}

void GainStage::setMuted(bool muted) {
    Guard guard(lock_);
    masterMuted_ = muted;
    recomputeLocked();
}

void GainStage::setDimmed(bool dimmed) {
    Guard guard(lock_);
    dimmed_ = dimmed;
    recomputeLocked();
}

void GainStage::setDimDB(float db) {
    Guard guard(lock_);
    dimDBValue_ = clampDB(db, -60.0f, 0.0f);
    recomputeLocked();
}

void GainStage::setVolumeDB(float db) {
    Guard guard(lock_);
    volumeDB_ = clampDB(db, -72.0f, 0.0f);
    recomputeLocked();
}

void GainStage::setGainDomains(std::span<const std::int64_t> domains) {
    Guard guard(lock_);
    for (std::size_t i = 0; i < maxChannels; ++i) {
        std::int64_t next = -1;
        // A missing entry or one outside 0 to 4 becomes −1, which leaves the channel silent.
        if (i < domains.size() && domains[i] >= 0 && domains[i] < maxGainDomains) next = domains[i];
        const std::int64_t current = channelDomains_[i];
        if (next == current) continue;
        // A cue mix whose channel set changes goes silent until it is confirmed again.
        if (isCueDomain(current)) cueMuted_[current] = true;
        if (isCueDomain(next)) cueMuted_[next] = true;
        // Solo does not follow a channel into its new domain.
        outputSoloed_[i] = false;
        channelDomains_[i] = next;
    }
    recomputeLocked();
}

void GainStage::setCueMuted(std::int64_t domain, bool muted) {
    if (!isCueDomain(domain)) return;
    Guard guard(lock_);
    cueMuted_[domain] = muted;
    recomputeLocked();
}

void GainStage::setCueVolumeDB(std::int64_t domain, float db) {
    // Non-finite levels are ignored rather than clamped. The stored cue gain has no −100 dB floor,
    // but the −72 dB clamp makes one unnecessary.
    if (!isCueDomain(domain) || !std::isfinite(db)) return;
    Guard guard(lock_);
    cueLinearGain_[domain] = exactGain(clampDB(db, -72.0f, 0.0f));
    recomputeLocked();
}

void GainStage::setChannelGain(std::int64_t channel, float linear) {
    // A non-finite trim would poison the gain vector; the previous trim stays.
    if (!isChannel(channel) || !std::isfinite(linear)) return;
    Guard guard(lock_);
    perChannel_[channel] = linear;
    recomputeLocked();
}

void GainStage::setOutputMuted(std::int64_t channel, bool muted) {
    if (!isChannel(channel)) return;
    Guard guard(lock_);
    outputMuted_[channel] = muted;
    recomputeLocked();
}

void GainStage::setOutputSoloed(std::int64_t channel, bool soloed) {
    if (!isChannel(channel)) return;
    Guard guard(lock_);
    outputSoloed_[channel] = soloed;
    recomputeLocked();
}

void GainStage::clearAllSolo() {
    Guard guard(lock_);
    outputSoloed_.fill(false);
    recomputeLocked();
}

void GainStage::setPhaseInverted(std::int64_t channel, bool inverted) {
    if (!isChannel(channel)) return;
    Guard guard(lock_);
    phaseInverted_[channel] = inverted;
    recomputeLocked();
}

// Pair 0 also drives the mono flag, so every write path for pair 0 keeps monoEnabled_ in step.
void GainStage::storeFoldPairLocked(std::size_t pair, FoldPair value) {
    foldPairMode_[pair] = value.mode;
    foldPairL_[pair] = value.left;
    foldPairR_[pair] = value.right;
    if (pair == 0) monoEnabled_ = value.mode == 1;
}

void GainStage::setMonoEnabled(bool enabled) {
    Guard guard(lock_);
    // Mono is pair 0 folding channels 0 and 1 in mode 1; turning it off writes mode 0.
    storeFoldPairLocked(0, FoldPair{static_cast<std::uint8_t>(enabled ? 1 : 0), 0, 1});
}

void GainStage::setStereoFold(std::uint8_t mode, std::int64_t left, std::int64_t right) {
    setStereoFoldPair(0, mode, left, right);
}

void GainStage::setStereoFoldPair(std::int64_t pair, std::uint8_t mode, std::int64_t left, std::int64_t right) {
    // A bad pair index or bad channels leave the table unchanged.
    if (pair < 0 || pair >= maxFoldPairs || !validFoldChannels(left, right)) return;
    Guard guard(lock_);
    storeFoldPairLocked(static_cast<std::size_t>(pair), FoldPair{mode, left, right});
}

void GainStage::setStereoFoldPairs(std::span<const FoldPair> pairs) {
    Guard guard(lock_);
    for (std::size_t k = 0; k < maxFoldPairs; ++k) {
        // Missing or invalid entries are stored as the default (off, 0, 1), so every slot of the
        // table is rewritten.
        FoldPair value;
        if (k < pairs.size() && pairs[k].mode <= 3 && validFoldChannels(pairs[k].left, pairs[k].right)) {
            value = pairs[k];
        }
        storeFoldPairLocked(k, value);
    }
}

void GainStage::clearStereoFoldPairs(std::int64_t from) {
    if (from >= maxFoldPairs) return;
    Guard guard(lock_);
    // Only the modes are cleared and the stored channels stay. A negative start is treated as 0.
    for (std::int64_t k = std::max<std::int64_t>(from, 0); k < maxFoldPairs; ++k) foldPairMode_[k] = 0;
    // Clearing from pair 0 turns mono off, to match its mode.
    if (from <= 0) monoEnabled_ = false;
}

void GainStage::setTalkbackEnabled(bool enabled) {
    Guard guard(lock_);
    // No recompute is needed, because talkback does not enter effective_.
    talkbackEnabled_ = enabled;
}

void GainStage::setTalkbackLevelDB(float db) {
    Guard guard(lock_);
    talkbackLevelDB_ = clampDB(db, -60.0f, 0.0f);
    // The linear form is cached here so that readers never evaluate a power.
    talkbackLinearGain_ = linearFromDB(talkbackLevelDB_);
}

void GainStage::copyGains(float* into, std::int64_t count) noexcept {
    // Zero or negative counts return before the lock is taken.
    const std::size_t n = clampedCount(count, maxChannels);
    if (n == 0) return;
    Guard guard(lock_);
    std::copy_n(effective_.begin(), n, into);
}

void GainStage::copyMasterGain(float* into, std::int64_t count) noexcept {
    const std::size_t n = clampedCount(count, maxChannels);
    if (n == 0) return;
    Guard guard(lock_);
    // The same master gain goes into each slot; it includes DIM and CUT but not per-channel trims.
    std::fill_n(into, n, masterGain_);
}

void GainStage::copyStereoFoldPairs(std::uint8_t* modes, std::int64_t* lefts, std::int64_t* rights,
                                    std::int64_t count) noexcept {
    const std::size_t n = clampedCount(count, maxFoldPairs);
    if (n == 0) return;
    Guard guard(lock_);
    std::copy_n(foldPairMode_.begin(), n, modes);
    std::copy_n(foldPairL_.begin(), n, lefts);
    std::copy_n(foldPairR_.begin(), n, rights);
}

GainStage::Snapshot GainStage::snapshot(std::int64_t channels) {
    const std::size_t n = clampedCount(channels, maxChannels);
    // The vector is allocated before the lock, so the locked part is only the copy.
    Snapshot result{static_cast<std::int64_t>(n), std::vector<float>(n)};
    Guard guard(lock_);
    std::copy_n(effective_.begin(), n, result.values.begin());
    return result;
}

std::array<std::int64_t, GainStage::maxChannels> GainStage::gainDomainsSnapshot() {
    Guard guard(lock_);
    return channelDomains_;
}

bool GainStage::cueMutedSnapshot(std::int64_t domain) {
    // An index that is not a cue domain, including the main domain 0, reports muted.
    if (!isCueDomain(domain)) return true;
    Guard guard(lock_);
    return cueMuted_[domain];
}

std::vector<bool> GainStage::flagsSnapshot(const std::array<bool, maxChannels>& flags, std::int64_t count) {
    const std::size_t n = clampedCount(count, maxChannels);
    std::vector<bool> result(n);
    Guard guard(lock_);
    std::copy_n(flags.begin(), n, result.begin());
    return result;
}

std::vector<bool> GainStage::outputMutedSnapshot(std::int64_t count) { return flagsSnapshot(outputMuted_, count); }

std::vector<bool> GainStage::outputSoloedSnapshot(std::int64_t count) { return flagsSnapshot(outputSoloed_, count); }

std::vector<bool> GainStage::phaseInvertedSnapshot(std::int64_t count) { return flagsSnapshot(phaseInverted_, count); }

bool GainStage::soloActive() {
    Guard guard(lock_);
    // This reflects the last recompute, so it is true if any domain has a soloed channel.
    return std::find(domainSoloActive_.begin(), domainSoloActive_.end(), true) != domainSoloActive_.end();
}

float GainStage::dimDBSnapshot() {
    Guard guard(lock_);
    return dimDBValue_;
}

bool GainStage::monoEnabledSnapshot() noexcept {
    Guard guard(lock_);
    return monoEnabled_;
}

bool GainStage::talkbackEnabledSnapshot() noexcept {
    Guard guard(lock_);
    return talkbackEnabled_;
}

float GainStage::talkbackLevelDBSnapshot() noexcept {
    Guard guard(lock_);
    return talkbackLevelDB_;
}

float GainStage::talkbackLinearGainSnapshot() noexcept {
    Guard guard(lock_);
    return talkbackLinearGain_;
}

GainStage::FoldPair GainStage::stereoFoldSnapshot() noexcept { return stereoFoldPairSnapshot(0); }

GainStage::FoldPair GainStage::stereoFoldPairSnapshot(std::int64_t pair) noexcept {
    // An out-of-range pair index returns the default FoldPair, which is off.
    if (pair < 0 || pair >= maxFoldPairs) return FoldPair{};
    Guard guard(lock_);
    return FoldPair{foldPairMode_[pair], foldPairL_[pair], foldPairR_[pair]};
}

std::vector<GainStage::FoldPair> GainStage::stereoFoldPairsSnapshot(std::int64_t count) {
    const std::size_t n = clampedCount(count, maxFoldPairs);
    std::vector<FoldPair> result(n);
    Guard guard(lock_);
    for (std::size_t k = 0; k < n; ++k) result[k] = FoldPair{foldPairMode_[k], foldPairL_[k], foldPairR_[k]};
    return result;
}

}  // namespace zevro
