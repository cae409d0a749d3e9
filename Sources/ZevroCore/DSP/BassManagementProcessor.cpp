/*
 * Bass management for one interleaved output buffer, processed in place: each configured channel
 * is split by biquad cascades into a low band and a high band, the low bands are summed into up to
 * four Sub outputs, and channels and Subs are delayed and written back. configure builds a
 * complete Bank under the lock, in whichever of the two banks audio is not reading, and marks it
 * pending. processOutcome try-locks, swaps the pending bank in after clearing filter and delay
 * state, and works through the buffer in chunks. Within a chunk, groups of kChannelLanes entries
 * are filtered side by side in 64-bit lanes when their output channels differ, otherwise one entry
 * at a time, and the Sub channels are written last. When the lock is busy or the configuration was
 * refused, the owned channels are silenced and their mask is returned.
 */
#include "ZevroCore/DSP/BassManagementProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/ChannelLanes.h"
#include "ZevroCore/DSP/InterleavedChannels.h"
#include "ZevroCore/DSP/StageFormat.h"

namespace zevro {

namespace {

// Upper bound on entries and on output channels; channel masks use one bit per channel of a 64-bit
// word.
constexpr std::int64_t kChannels = 64;

// Maps a slope code to the Q of each section, where Q 0 stands for a first-order section. Codes 0
// to 48 are Butterworth; in codes above 100, the part above 100 is a Linkwitz-Riley slope, so 124
// is the 12 row taken twice.
struct SlopeRow {
    std::uint8_t code;
    BassManagementProcessor::SlopeSections sections;
};

// Butterworth rows are the pole Q values of order code / 6, preceded by a
// first-order section for odd orders; Linkwitz-Riley rows are a Butterworth
// row of half the slope taken twice.
constexpr std::array<SlopeRow, 13> kSlopeTable{{
    {0, {0, {}}},
    {6, {1, {0.0f}}},
    {12, {1, {0.7071068f}}},
    {18, {2, {0.0f, 1.0f}}},
    {24, {2, {0.5411961f, 1.3065630f}}},
    {30, {3, {0.0f, 0.6180340f, 1.6180340f}}},
    {36, {3, {0.5176381f, 0.7071068f, 1.9318516f}}},
    {42, {4, {0.0f, 0.5549581f, 0.8019378f, 2.2469797f}}},
    {48, {4, {0.5097956f, 0.6013449f, 0.8999762f, 2.5629153f}}},
    {112, {2, {0.0f, 0.0f}}},
    {124, {2, {0.7071068f, 0.7071068f}}},
    {136, {4, {0.0f, 1.0f, 0.0f, 1.0f}}},
    {148, {4, {0.5411961f, 1.3065630f, 0.5411961f, 1.3065630f}}},
}};

// Accepts a dB value only if it is finite and its linear gain 10^(dB/20) still fits in a float.
// For example, 800 dB gives 1e40, which becomes infinite as a float and is refused.
bool finiteGain(float dB) noexcept {
    return std::isfinite(dB) && std::isfinite(static_cast<float>(std::pow(10.0, dB / 20.0)));
}

// Converts milliseconds to whole samples, capped at 100 ms and at the delay line's capacity;
// negative or non-finite values give 0. At 48 kHz, 2.5 ms gives 120 samples and 150 ms is cut to
// 100 ms, giving 4800 before the capacity clamp.
double effectiveDelaySamples(float delayMs, double rate, std::int64_t capacity) noexcept {
    if (!std::isfinite(delayMs) || delayMs < 0.0f) return 0.0;
    const double samples = std::round(rate * std::min<double>(delayMs, 100.0) / 1000.0);
    return std::clamp(samples, 0.0, static_cast<double>(capacity));
}

// Each group covers kChannelLanes consecutive entries, so this many groups cover all 64.
constexpr int kGroups = kChannels / kChannelLanes;

/// One crossover cascade of `kChannelLanes` neighbouring entries, laid out for
/// the lanes: coefficients by section, coefficient and lane.
struct CascadeLanes {
    // Five values per section in the order b0, b1, b2, a1, a2, each spread across the lanes.
    std::array<SectionCoefficientLanes, BassManagementProcessor::maxSections> coeffs{};
    /// All ones in the lanes that run the section.
    std::array<std::array<std::int64_t, kChannelLanes>, BassManagementProcessor::maxSections> on{};
    // Sections each lane really runs. A lane's later sections hold the identity {1, 0, 0, 0, 0}
    // with an `on` of 0.
    std::array<std::int32_t, kChannelLanes> laneSections{};
    /// The most sections any lane runs; `uniform` when every lane runs as many.
    std::int32_t sections = 0;
    // Cleared as soon as a later lane's count differs from the largest count seen so far.
    bool uniform = true;
};

/// The entries `kChannelLanes · g` onwards, filtered side by side when their
/// output channels differ (an entry reading another's output runs alone).
struct EntryLanes {
    // `channel` is each lane's output channel, or -1 for an unused lane. `widest` is the highest
    // channel, compared against the buffer width. `contiguous` means lane k reads channel[0] + k,
    // so one memcpy per frame gathers them all.
    CascadeLanes low, high;
    std::array<std::int64_t, kChannelLanes> channel{};
    int lanes = 0;
    std::int64_t widest = -1;
    bool sideBySide = false;
    bool contiguous = false;
};

}  // namespace

// One complete, already designed configuration. The ch* arrays are indexed by entry and the sub*
// arrays by Sub slot. Two banks exist: audio reads one while configure writes the other.
struct BassManagementProcessor::Bank {
    std::array<EntryLanes, kGroups> groups{};
    std::array<std::int64_t, kChannels> chOutCh{};
    std::array<bool, kChannels> chOn{};
    std::array<bool, kChannels> chIsLFE{};
    std::array<std::int32_t, kChannels> chHpStages{};
    std::array<std::int32_t, kChannels> chLpStages{};
    std::array<std::array<BiquadCoefficients, maxSections>, kChannels> chHpCoeff{};
    std::array<std::array<BiquadCoefficients, maxSections>, kChannels> chLpCoeff{};
    std::array<std::array<float, subSlots>, kChannels> chSendGain{};
    std::array<std::int32_t, kChannels> chDelaySamples{};
    std::array<std::int64_t, subSlots> subOutCh{};
    std::array<bool, subSlots> subActive{};
    std::array<float, subSlots> subGain{};
    std::array<std::int32_t, subSlots> subDelaySamples{};
    int channelCount = 0;
    bool enabled = false;
    bool lfeFilterOn = false;
    bool rejected = false;
    // The channels this bank writes; it becomes ownedMask_ once the bank is active.
    std::uint64_t mask = 0;

    // A channel of -1 marks an entry or Sub as unassigned, so a fresh bank writes no channel.
    Bank() {
        chOutCh.fill(-1);
        subOutCh.fill(-1);
    }
};

// Codes found in the table come back unchanged, 0 included, which means no filtering. Any other
// code of 100 or more becomes Linkwitz-Riley 24 (124) if its slope is at most 30, else 148. Lower
// codes round up to Butterworth 12, 24 or 48. For example, 20 gives 24, 130 gives 124 and 140
// gives 148.
std::uint8_t BassManagementProcessor::canonicalSlopeCode(std::uint8_t code) noexcept {
    for (const SlopeRow& row : kSlopeTable) {
        if (row.code == code) return code;
    }
    if (code >= 100) return code - 100 <= 30 ? 124 : 148;
    if (code <= 18) return 12;
    if (code <= 36) return 24;
    return 48;
}

// Every code canonicalSlopeCode returns is a row of the table, so the lookup finds its sections.
BassManagementProcessor::SlopeSections BassManagementProcessor::sections(std::uint8_t code) noexcept {
    const std::uint8_t canonical = canonicalSlopeCode(code);
    for (const SlopeRow& row : kSlopeTable) {
        if (row.code == canonical) return row.sections;
    }
    return {};
}

// Refuses more entries or Subs than the processor holds, non-finite frequencies or delays, and
// send or Sub levels whose linear gain is not a finite float. Send dB is checked even for sends
// that are off. lfeSendDB is not checked here; configure clamps or zeroes it instead.
bool BassManagementProcessor::isValidConfiguration(const BMConfig& configuration, std::int64_t maxChannels) noexcept {
    if (configuration.channels.size() > static_cast<std::size_t>(maxChannels) ||
        configuration.subs.size() > static_cast<std::size_t>(subSlots)) {
        return false;
    }
    for (const BMChannelEntry& entry : configuration.channels) {
        const BMChannelConfig& c = entry.cfg;
        if (!std::isfinite(c.hpHz) || !std::isfinite(c.lpHz) || !std::isfinite(c.delayMs)) return false;
        for (float dB : c.sendDB) {
            if (!finiteGain(dB)) return false;
        }
    }
    for (const BMSubConfig& sub : configuration.subs) {
        if (!finiteGain(sub.levelDB) || !std::isfinite(sub.delayMs)) return false;
    }
    return true;
}

// maxChannels is clamped to 1 to 64 and the delay to 0 to delayCapacityLimit. Every delay line
// holds maxDelaySamples + 1 places. Filter state is sized for all 64 entries because stateIndex
// lays it out by group.
BassManagementProcessor::BassManagementProcessor(std::int64_t maxChannels, std::int64_t maxDelaySamples)
    : maxChannels_(std::clamp<std::int64_t>(maxChannels, 1, kChannels)),
      maxDelaySamples_(std::clamp<std::int64_t>(maxDelaySamples, 0, delayCapacityLimit)),
      channelDelayBuffer_(static_cast<std::size_t>(maxChannels_) * static_cast<std::size_t>(maxDelaySamples_ + 1),
                          0.0f),
      channelDelayHistory_(static_cast<std::size_t>(maxChannels_)),
      subDelayBuffer_(static_cast<std::size_t>(subSlots) * static_cast<std::size_t>(maxDelaySamples_ + 1), 0.0f),
      subAccumScratch_(static_cast<std::size_t>(subSlots) * scratchMaxFrames, 0.0f),
      lowScratch_(static_cast<std::size_t>(scratchMaxFrames), 0.0f),
      highScratch_(static_cast<std::size_t>(scratchMaxFrames), 0.0f),
      hpStates_(static_cast<std::size_t>(kChannels) * maxSections * 2, 0.0),
      lpStates_(static_cast<std::size_t>(kChannels) * maxSections * 2, 0.0),
      chunkStartStates_(static_cast<std::size_t>(kChannelLanes) * maxSections * 4, 0.0),
      laneInput_(static_cast<std::size_t>(kChannelLanes) * laneChunkFrames, 0.0),
      laneLow_(static_cast<std::size_t>(kChannelLanes) * laneChunkFrames, 0.0),
      laneHigh_(static_cast<std::size_t>(kChannelLanes) * laneChunkFrames, 0.0),
      banks_(new Bank[2]) {}

BassManagementProcessor::~BassManagementProcessor() = default;

// A rate of 0 means "not known yet" and designs at 48 kHz. An unsupported rate also designs at 48
// kHz, but it is flagged, and so refused, only when bass management is enabled.
void BassManagementProcessor::configure(const BMConfig& configuration, double sampleRate) {
    const bool rateValid = sampleRate == 0.0 || isSupportedStageRate(sampleRate);
    const double rate = (sampleRate == 0.0 || !rateValid) ? 48000.0 : sampleRate;

    std::lock_guard guard(lock_);
    // Rebuilding is skipped only for a non-empty identity whose configuration, rate and rate
    // validity all match the last call. An empty identity always rebuilds.
    if (!configuration.stateIdentity.empty() && lastConfiguration_ && *lastConfiguration_ == configuration &&
        lastRate_ == rate && invalidRate_ == !rateValid) {
        return;
    }
    lastConfiguration_ = configuration;
    lastRate_ = rate;
    invalidRate_ = configuration.enabled && !rateValid;
    invalidConfiguration_ = configuration.enabled && !isValidConfiguration(configuration, maxChannels_);
    // A refused configuration still builds a bank, but with no sections, sends, delays or active
    // Subs, and with `rejected` set so audio silences its channels.
    const bool refused = invalidRate_ || invalidConfiguration_;

    // Assigned channels of the entries and Subs, counted only when enabled; out-of-range channels
    // are ignored.
    std::uint64_t mask = 0;
    if (configuration.enabled) {
        for (const BMChannelEntry& entry : configuration.channels) {
            if (entry.outCh >= 0 && entry.outCh < kChannels) mask |= std::uint64_t{1} << entry.outCh;
        }
        for (const BMSubConfig& sub : configuration.subs) {
            if (sub.outCh >= 0 && sub.outCh < kChannels) mask |= std::uint64_t{1} << sub.outCh;
        }
    }
    // The new bits are ORed in, so the old bank's channels and the pending bank's channels both
    // stay owned, and are silenced if the lock is busy, until processOutcome swaps banks and
    // stores the new bank's mask.
    ownedMask_.store(ownedMask_.load() | mask);

    // A pending bank that audio has not taken yet is overwritten; otherwise the inactive bank is
    // used. Audio touches the banks only under the lock, so neither is read while this runs.
    const int target = hasPending_ ? pendingBank_ : 1 - activeBank_;
    Bank& bank = banks_[target];
    // Entries past maxChannels_ are dropped; such a configuration has already failed validation
    // and is refused.
    const int count = static_cast<int>(std::min<std::size_t>(configuration.channels.size(),
                                                             static_cast<std::size_t>(maxChannels_)));
    // Designs up to maxSections sections for the slope and returns how many are used. Unused slots
    // are reset to default coefficients, and a Q of 0 selects a first-order section.
    auto design = [&](std::array<BiquadCoefficients, maxSections>& out, std::uint8_t code, float hz,
                      bool highPass) {
        const SlopeSections s = sections(code);
        for (int i = 0; i < maxSections; ++i) {
            if (i >= s.count) {
                out[i] = BiquadCoefficients{};
            } else if (s.q[i] == 0.0f) {
                out[i] = crossoverFirstOrder(hz, rate, highPass);
            } else {
                out[i] = highPass ? crossoverHighPass(hz, s.q[i], rate)
                                  : crossoverLowPass(hz, s.q[i], rate);
            }
        }
        return s.count;
    };
    for (int i = 0; i < count; ++i) {
        const BMChannelEntry& entry = configuration.channels[static_cast<std::size_t>(i)];
        const BMChannelConfig& c = entry.cfg;
        bank.chOutCh[i] = entry.outCh;
        bank.chOn[i] = c.on && !refused;
        bank.chIsLFE[i] = c.isLFE;
        // A refused configuration designs code 0, which is zero sections, so nothing is filtered.
        bank.chHpStages[i] = design(bank.chHpCoeff[i], refused ? 0 : c.hpSlope, c.hpHz, true);
        bank.chLpStages[i] = design(bank.chLpCoeff[i], refused ? 0 : c.lpSlope, c.lpHz, false);
        for (int k = 0; k < subSlots; ++k) {
            float gain = 0.0f;
            if (refused) {
                gain = 0.0f;
            } else if (c.isLFE) {
                if (!std::isfinite(c.lfeSendDB)) {
                    gain = 0.0f;
                } else if (c.lfeSendDB >= -96.0f) {
                    gain = static_cast<float>(std::pow(10.0, std::min(c.lfeSendDB, 24.0f) / 20.0));
                } else {
                    gain = static_cast<float>(std::pow(10.0, -96.0 / 20.0));
                }
            } else if (c.sendOn[static_cast<std::size_t>(k)]) {
                gain = static_cast<float>(std::pow(10.0, c.sendDB[static_cast<std::size_t>(k)] / 20.0));
            }
            bank.chSendGain[i][k] = gain;
        }
        bank.chDelaySamples[i] =
            refused ? 0 : static_cast<std::int32_t>(effectiveDelaySamples(c.delayMs, rate, maxDelaySamples_));
    }
    // Slots past the new count are cleared, so a shorter configuration leaves no stale entry
    // behind.
    for (int i = count; i < kChannels; ++i) {
        bank.chOutCh[i] = -1;
        bank.chOn[i] = false;
        bank.chIsLFE[i] = false;
        bank.chHpStages[i] = 0;
        bank.chLpStages[i] = 0;
        bank.chHpCoeff[i].fill(BiquadCoefficients{});
        bank.chLpCoeff[i].fill(BiquadCoefficients{});
        bank.chSendGain[i].fill(0.0f);
        bank.chDelaySamples[i] = 0;
    }

    // Only assigned Subs count toward solo. When any assigned Sub is soloed, every Sub without
    // solo goes inactive: with Subs 0 and 2 assigned and only 2 soloed, only 2 plays.
    bool anySolo = false;
    for (std::size_t k = 0; k < configuration.subs.size() && k < subSlots; ++k) {
        const BMSubConfig& sub = configuration.subs[k];
        if (sub.outCh >= 0 && sub.solo) anySolo = true;
    }
    for (std::size_t k = 0; k < subSlots; ++k) {
        if (k < configuration.subs.size()) {
            const BMSubConfig& sub = configuration.subs[k];
            bank.subOutCh[k] = sub.outCh;
            bank.subDelaySamples[k] =
                refused ? 0 : static_cast<std::int32_t>(effectiveDelaySamples(sub.delayMs, rate, maxDelaySamples_));
            const bool active = !sub.muted && !refused && sub.outCh >= 0 && (!anySolo || sub.solo);
            bank.subActive[k] = active;
            // A phase-inverted Sub carries its inversion as a negative gain; an inactive Sub gets
            // gain 0.
            const float level = static_cast<float>(std::pow(10.0, sub.levelDB / 20.0));
            bank.subGain[k] = active ? (sub.phaseInvert ? -level : level) : 0.0f;
        } else {
            bank.subOutCh[k] = -1;
            bank.subDelaySamples[k] = 0;
            bank.subActive[k] = false;
            bank.subGain[k] = 0.0f;
        }
    }
    bank.channelCount = count;
    bank.enabled = configuration.enabled;
    bank.lfeFilterOn = configuration.lfeFilterOn;
    // Must follow the per-entry fields, since the lane layout is derived from them.
    arrangeLanes(bank);
    bank.rejected = refused;
    bank.mask = mask;
    // Published for processOutcome, which adopts the bank and clears the states on its next block.
    pendingBank_ = target;
    hasPending_ = true;
    pendingReset_ = true;
}

/// Lays the designed sections out for the lanes (control side). A lane that
/// does not run a section passes through it and keeps its state.
void BassManagementProcessor::arrangeLanes(Bank& bank) noexcept {
    // Writes one lane's sections. Lanes past `count` get the identity section with `on` 0, so they
    // pass through and keep their state while the other lanes run.
    auto arrange = [](CascadeLanes& cascade, int lane, const std::array<BiquadCoefficients, maxSections>& k,
                      int count) {
        for (int s = 0; s < maxSections; ++s) {
            const BiquadCoefficients c = s < count ? k[s] : BiquadCoefficients{1.0, 0.0, 0.0, 0.0, 0.0};
            const double values[5] = {c.b0, c.b1, c.b2, c.a1, c.a2};
            for (int i = 0; i < 5; ++i) cascade.coeffs[s][i][lane] = values[i];
            cascade.on[s][lane] = s < count ? -1 : 0;
        }
        cascade.laneSections[lane] = count;
        if (lane > 0 && count != cascade.sections) cascade.uniform = false;
        cascade.sections = std::max(cascade.sections, count);
    };
    for (int g = 0; g < kGroups; ++g) {
        EntryLanes& group = bank.groups[static_cast<std::size_t>(g)];
        group = EntryLanes{};
        // The entries this group holds: channelCount − g·kChannelLanes, clamped to between 0 and
        // kChannelLanes.
        group.lanes = std::clamp(bank.channelCount - g * kChannelLanes, 0, kChannelLanes);
        group.sideBySide = group.lanes > 0;
        group.contiguous = group.lanes > 0;
        for (int lane = 0; lane < kChannelLanes; ++lane) {
            const int i = g * kChannelLanes + lane;
            // Entries beyond the group or without a channel get channel -1 and zero sections.
            const bool used = lane < group.lanes && bank.chOutCh[i] >= 0;
            group.channel[lane] = used ? bank.chOutCh[i] : -1;
            int lowSections = 0;
            int highSections = 0;
            if (used) {
                const auto& gains = bank.chSendGain[i];
                const bool anySend = gains[0] != 0.0f || gains[1] != 0.0f || gains[2] != 0.0f || gains[3] != 0.0f;
                // These counts match the choices processEntry makes. An LFE channel is low-passed
                // only with lfeFilterOn and never high-passed. Any other channel is low-passed
                // only when some send is non-zero, and high-passed only when it is on.
                if (bank.chIsLFE[i]) {
                    lowSections = bank.lfeFilterOn ? bank.chLpStages[i] : 0;
                } else {
                    lowSections = anySend ? bank.chLpStages[i] : 0;
                    highSections = bank.chOn[i] ? bank.chHpStages[i] : 0;
                }
                group.widest = std::max(group.widest, bank.chOutCh[i]);
                // Entries run one at a time let a later entry read what an earlier one wrote to
                // the same channel. Lanes gather all inputs first, so a repeated channel forces
                // the group into the one-at-a-time path.
                for (int other = 0; other < lane; ++other) {
                    if (group.channel[other] == bank.chOutCh[i]) group.sideBySide = false;
                }
            }
            // An unused lane, at -1, also breaks contiguity, and so does a negative channel 0,
            // checked below.
            if (lane < group.lanes && group.channel[lane] != group.channel[0] + lane) group.contiguous = false;
            arrange(group.low, lane, bank.chLpCoeff[i], lowSections);
            arrange(group.high, lane, bank.chHpCoeff[i], highSections);
        }
        if (group.channel[0] < 0) group.contiguous = false;
    }
}

// Clears filter state and delay history for every entry either bank uses, and delay history for
// every Sub assigned in either. Switching banks therefore starts from silence rather than from the
// old configuration's state.
void BassManagementProcessor::resetStates(const Bank& previous, const Bank& next) noexcept {
    const int count =
        static_cast<int>(std::min<std::int64_t>(std::max(previous.channelCount, next.channelCount), maxChannels_));
    for (int i = 0; i < count; ++i) {
        const std::size_t ci = static_cast<std::size_t>(i);
        for (int j = 0; j < maxSections * 2; ++j) {
            hpStates_[stateIndex(i, j)] = 0.0;
            lpStates_[stateIndex(i, j)] = 0.0;
        }
        channelDelayHistory_[ci].forget();
    }
    for (std::size_t k = 0; k < subSlots; ++k) {
        if (previous.subOutCh[k] >= 0 || next.subOutCh[k] >= 0) subDelayHistory_[k].forget();
    }
}

// State is laid out group by group, then by slot (section·2 plus 0 or 1), then by lane. A group's
// lanes for one slot are therefore adjacent, and one lane's slots lie kChannelLanes apart, which
// is the stride runSections and the lane kernels use.
std::size_t BassManagementProcessor::stateIndex(int entry, int slot) noexcept {
    const int group = entry / kChannelLanes;
    const int lane = entry % kChannelLanes;
    return static_cast<std::size_t>(((group * maxSections * 2) + slot) * kChannelLanes + lane);
}

namespace {

// Runs a cascade of sections in 64-bit state, rounding to 32 bits between
// sections; an unstable section clears itself and outputs 0. Section s keeps
// its state at state[2s·stride] and state[(2s + 1)·stride].
inline float runSections(const std::array<BiquadCoefficients, BassManagementProcessor::maxSections>& k, int count,
                         double* state, float x) noexcept {
    // `state` points at the entry's own lane, so its slots step by kChannelLanes. A section whose
    // output or state goes non-finite is zeroed and passes 0 on, which silences that sample
    // instead of spreading to later sections and samples.
    for (int s = 0; s < count; ++s) {
        double& s1 = state[(s * 2) * kChannelLanes];
        double& s2 = state[(s * 2 + 1) * kChannelLanes];
        const BiquadCoefficients& c = k[static_cast<std::size_t>(s)];
        const double y = biquadStep(c.b0, c.b1, c.b2, c.a1, c.a2, static_cast<double>(x), s1, s2);
        const float yf = static_cast<float>(y);
        if (!std::isfinite(yf) || !std::isfinite(s1) || !std::isfinite(s2)) {
            s1 = 0.0;
            s2 = 0.0;
            x = 0.0f;
        } else {
            x = yf;
        }
    }
    return x;
}

/// The lanes' inputs frame by frame, non-finite samples taken as silence.
struct GatherLanes {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static void run(const float* block, std::size_t stride, std::int64_t frames,
                                      const EntryLanes& group, double* work) noexcept {
        // Each frame becomes one row of kChannelLanes doubles in `work`. Unused lanes stay 0, and
        // a contiguous group is copied with a single memcpy.
        for (std::int64_t f = 0; f < frames; ++f) {
            const float* from = block + static_cast<std::size_t>(f) * stride;
            std::array<float, kChannelLanes> raw{};
            if (group.contiguous) {
                std::memcpy(raw.data(), from + group.channel[0], static_cast<std::size_t>(group.lanes) * sizeof(float));
            } else {
                for (int lane = 0; lane < group.lanes; ++lane) {
                    if (group.channel[lane] >= 0) raw[static_cast<std::size_t>(lane)] = from[group.channel[lane]];
                }
            }
            widenFiniteLanes<RegisterBytes>(raw.data(), work + f * kChannelLanes);
        }
    }
};

/// One cascade over a chunk on every lane, section by section, with no
/// finiteness checks; `bad` gets all ones in the lanes whose output went
/// non-finite somewhere (the caller also checks their state and repairs).
struct CascadeLaneRun {
    template <int RegisterBytes>
    ZEVRO_LANE_INLINE static void run(const CascadeLanes& cascade, const double* in, double* out, std::int64_t frames,
                                      double* state, std::array<std::int64_t, kChannelLanes>& bad) noexcept {
        bad.fill(0);
        // With no sections in any lane, the input is copied through unchanged.
        if (cascade.sections == 0) {
            std::memcpy(out, in, static_cast<std::size_t>(frames) * kChannelLanes * sizeof(double));
            return;
        }
        const double* from = in;
        // The first section reads the input and each later section filters `out` in place.
        for (int s = 0; s < cascade.sections; ++s) {
            runSectionLanes<RegisterBytes, true>(cascade.coeffs[s], cascade.on[s], cascade.uniform,
                                                 state + static_cast<std::size_t>(s) * 2 * kChannelLanes, from, out,
                                                 frames);
            from = out;
        }
        constexpr int width = RegisterBytes / static_cast<int>(sizeof(double));
        constexpr int count = kChannelLanes / width;
        using Masks = RegisterLanes<std::int64_t, width>;
        // A double whose exponent bits are all ones is infinite or NaN. ORing the per-frame tests
        // marks a lane bad if any frame of the chunk went non-finite.
        constexpr std::int64_t exponent = 0x7ff0000000000000;
        Masks nonFinite[count];
        loadRegisters(nonFinite, bad.data());
        for (std::int64_t f = 0; f < frames; ++f) {
#pragma GCC unroll 16
            for (int k = 0; k < count; ++k) {
                Masks x;
                std::memcpy(&x, out + f * kChannelLanes + k * width, sizeof x);
                nonFinite[k] |= (x & exponent) == exponent;
            }
        }
        storeRegisters(bad.data(), nonFinite);
    }
};

}  // namespace

// The one-entry-at-a-time path. The entry rewrites its own channel, and a channel outside the
// buffer is skipped.
void BassManagementProcessor::processEntry(const Bank& bank, int i, float* interleaved, std::int64_t frames,
                                           std::int64_t channels, std::int64_t first) noexcept {
    const std::int64_t ch = bank.chOutCh[i];
    if (ch < 0 || ch >= channels) return;
    const std::size_t stride = static_cast<std::size_t>(channels);
    double* hp = hpStates_.data() + stateIndex(i, 0);
    double* lp = lpStates_.data() + stateIndex(i, 0);
    const auto& gains = bank.chSendGain[i];
    const bool anySend = gains[0] != 0.0f || gains[1] != 0.0f || gains[2] != 0.0f || gains[3] != 0.0f;
    const int hpStages = bank.chOn[i] ? bank.chHpStages[i] : 0;
    const int lpStages = bank.chLpStages[i];
    const float* sample = interleaved + ch;
    float* low = lowScratch_.data();
    float* high = highScratch_.data();
    // An LFE channel produces only a low band, filtered only with lfeFilterOn, and has no
    // high-pass.
    if (bank.chIsLFE[i]) {
        const int lfeStages = bank.lfeFilterOn ? lpStages : 0;
        for (std::int64_t f = 0; f < frames; ++f) {
            const float s = sample[static_cast<std::size_t>(f) * stride];
            float x = std::isfinite(s) ? s : 0.0f;
            if (lfeStages > 0) x = runSections(bank.chLpCoeff[i], lfeStages, lp, x);
            low[f] = x;
        }
    } else {
        for (std::int64_t f = 0; f < frames; ++f) {
            const float s = sample[static_cast<std::size_t>(f) * stride];
            const float x = std::isfinite(s) ? s : 0.0f;
            // The low band is computed only when something will be summed from it; otherwise
            // finishEntry never reads it.
            if (anySend) low[f] = runSections(bank.chLpCoeff[i], lpStages, lp, x);
            high[f] = hpStages > 0 ? runSections(bank.chHpCoeff[i], hpStages, hp, x) : x;
        }
    }
    finishEntry(bank, i, interleaved, frames, channels, first);
}

// `first` is this run's offset within the chunk's Sub sum rows. processLanes passes its sub-chunk
// start so the sums line up.
void BassManagementProcessor::finishEntry(const Bank& bank, int i, float* interleaved, std::int64_t frames,
                                          std::int64_t channels, std::int64_t first) noexcept {
    // Filters first, then the Sub sums and the delay over the whole run:
    // the same operations per sample, with no per-sample branching.
    const std::int64_t ch = bank.chOutCh[i];
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t ci = static_cast<std::size_t>(i);
    const int places = static_cast<int>(maxDelaySamples_) + 1;
    const auto& gains = bank.chSendGain[i];
    const bool anySend = gains[0] != 0.0f || gains[1] != 0.0f || gains[2] != 0.0f || gains[3] != 0.0f;
    const bool lfe = bank.chIsLFE[i];
    float* low = lowScratch_.data();
    float* high = highScratch_.data();
    for (int k = 0; k < subSlots; ++k) {
        // An LFE channel adds to every assigned Sub. Any other channel adds only to slots with a
        // non-zero send gain.
        const bool adds = lfe ? bank.subOutCh[k] >= 0 : anySend && gains[k] != 0.0f;
        if (!adds) continue;
        float* sum = subAccumScratch_.data() + static_cast<std::size_t>(k) * scratchMaxFrames + first;
        const float gain = gains[k];
        for (std::int64_t f = 0; f < frames; ++f) sum[f] += low[f] * gain;
    }
    // An LFE channel's own output is its low band; any other channel's is its high band.
    float* out = lfe ? low : high;
    float* line = channelDelayBuffer_.data() + ci * static_cast<std::size_t>(places);
    // Delayed in place through this entry's own line, whose history carries over from block to
    // block.
    delayBlock(line, channelDelayHistory_[ci], places, bank.chDelaySamples[i], out, static_cast<int>(frames));
    float* sample = interleaved + ch;
    for (std::int64_t f = 0; f < frames; ++f) sample[static_cast<std::size_t>(f) * stride] = out[f];
}

// Runs one group in sub-chunks of laneChunkFrames, all lanes filtered together in 64-bit state.
void BassManagementProcessor::processLanes(const Bank& bank, int g, float* interleaved, std::int64_t frames,
                                           std::int64_t channels) noexcept {
    const EntryLanes& group = bank.groups[static_cast<std::size_t>(g)];
    const std::size_t stride = static_cast<std::size_t>(channels);
    const int firstEntry = g * kChannelLanes;
    double* lp = lpStates_.data() + stateIndex(firstEntry, 0);
    double* hp = hpStates_.data() + stateIndex(firstEntry, 0);
    const std::size_t cascadeState = static_cast<std::size_t>(maxSections) * 2 * kChannelLanes;
    for (std::int64_t start = 0; start < frames; start += laneChunkFrames) {
        const std::int64_t n = std::min(laneChunkFrames, frames - start);
        float* block = interleaved + static_cast<std::size_t>(start) * stride;
        // The filter state at the start of the sub-chunk is saved so that a lane that goes
        // non-finite can be run again from it.
        std::copy_n(lp, cascadeState, chunkStartStates_.begin());
        std::copy_n(hp, cascadeState, chunkStartStates_.begin() + static_cast<std::ptrdiff_t>(cascadeState));
        runLaneKernel<GatherLanes>(block, stride, n, group, laneInput_.data());
        std::array<std::int64_t, kChannelLanes> lowBad, highBad;
        runLaneKernel<CascadeLaneRun>(group.low, laneInput_.data(), laneLow_.data(), n, lp, lowBad);
        runLaneKernel<CascadeLaneRun>(group.high, laneInput_.data(), laneHigh_.data(), n, hp, highBad);
        for (int lane = 0; lane < group.lanes; ++lane) {
            const int i = firstEntry + lane;
            if (group.channel[lane] < 0) continue;
            // A lane is accepted only if neither cascade flagged it and every state value of the
            // sections it runs is still finite.
            bool finite = lowBad[lane] == 0 && highBad[lane] == 0;
            for (int j = 0; j < group.low.laneSections[lane] * 2; ++j) {
                finite = finite && std::isfinite(lp[static_cast<std::size_t>(j) * kChannelLanes + lane]);
            }
            for (int j = 0; j < group.high.laneSections[lane] * 2; ++j) {
                finite = finite && std::isfinite(hp[static_cast<std::size_t>(j) * kChannelLanes + lane]);
            }
            float* low = lowScratch_.data();
            float* high = highScratch_.data();
            if (finite) {
                // A band without sections is the input itself, denormals
                // included: the 64-bit lanes would have flushed them.
                const float* sample = block + group.channel[lane];
                const bool lowPasses = group.low.laneSections[lane] == 0;
                const bool highPasses = group.high.laneSections[lane] == 0;
                for (std::int64_t f = 0; f < n; ++f) {
                    const float s = sample[static_cast<std::size_t>(f) * stride];
                    const float x = std::isfinite(s) ? s : 0.0f;
                    const std::size_t at = static_cast<std::size_t>(f) * kChannelLanes + static_cast<std::size_t>(lane);
                    low[f] = lowPasses ? x : static_cast<float>(laneLow_[at]);
                    high[f] = highPasses ? x : static_cast<float>(laneHigh_[at]);
                }
            } else {
                // A section went non-finite: the lane runs again in the plain
                // per-sample form from where the chunk started.
                double* lpLane = lp + lane;
                double* hpLane = hp + lane;
                for (int j = 0; j < maxSections * 2; ++j) {
                    lpLane[j * kChannelLanes] = chunkStartStates_[static_cast<std::size_t>(j) * kChannelLanes + lane];
                    hpLane[j * kChannelLanes] =
                        chunkStartStates_[cascadeState + static_cast<std::size_t>(j) * kChannelLanes + lane];
                }
                const float* sample = block + group.channel[lane];
                for (std::int64_t f = 0; f < n; ++f) {
                    const float s = sample[static_cast<std::size_t>(f) * stride];
                    const float x = std::isfinite(s) ? s : 0.0f;
                    low[f] = runSections(bank.chLpCoeff[i], group.low.laneSections[lane], lpLane, x);
                    high[f] = runSections(bank.chHpCoeff[i], group.high.laneSections[lane], hpLane, x);
                }
            }
            // `block` and `start` keep this sub-chunk aligned with both the interleaved frames and
            // the Sub sum rows.
            finishEntry(bank, i, block, n, channels, start);
        }
    }
}

void BassManagementProcessor::processChunk(const Bank& bank, float* interleaved, std::int64_t frames,
                                           std::int64_t channels) noexcept {
    float* sums = subAccumScratch_.data();
    // Only the sums a Sub reads are cleared, and only as far as this chunk goes.
    for (int k = 0; k < subSlots; ++k) {
        if (bank.subOutCh[k] >= 0 && bank.subOutCh[k] < channels) {
            std::fill_n(sums + static_cast<std::size_t>(k) * scratchMaxFrames, frames, 0.0f);
        }
    }
    const int places = static_cast<int>(maxDelaySamples_) + 1;
    const std::size_t stride = static_cast<std::size_t>(channels);

    // A group is filtered in lanes when none of its channels repeats and all fit in the buffer.
    // Otherwise its entries run one by one, in entry order.
    for (int g = 0; g * kChannelLanes < bank.channelCount; ++g) {
        const EntryLanes& group = bank.groups[static_cast<std::size_t>(g)];
        if (group.sideBySide && group.widest < channels) {
            processLanes(bank, g, interleaved, frames, channels);
            continue;
        }
        for (int lane = 0; lane < group.lanes; ++lane) {
            processEntry(bank, g * kChannelLanes + lane, interleaved, frames, channels, 0);
        }
    }

    // Each Sub overwrites its channel rather than mixing into it. An inactive Sub still feeds its
    // delay line, keeping its history current, but writes 0.
    for (int k = 0; k < subSlots; ++k) {
        const std::int64_t ch = bank.subOutCh[k];
        if (ch < 0 || ch >= channels) continue;
        const std::size_t ki = static_cast<std::size_t>(k);
        float* line = subDelayBuffer_.data() + ki * static_cast<std::size_t>(places);
        DelayHistory& history = subDelayHistory_[ki];
        const int delay = bank.subDelaySamples[k];
        const float gain = bank.subGain[k];
        const bool active = bank.subActive[k];
        float* sample = interleaved + ch;
        for (std::int64_t f = 0; f < frames; ++f) {
            float sum = sums[k * scratchMaxFrames + f];
            // A non-finite sum would poison the delay line, so it enters as silence.
            if (!std::isfinite(sum)) sum = 0.0f;
            const float delayed = delayThrough(line, history, places, delay, sum);
            float out = 0.0f;
            if (active) {
                out = gain * delayed;
                if (!std::isfinite(out)) out = 0.0f;
            }
            sample[static_cast<std::size_t>(f) * stride] = out;
        }
    }
}

std::uint64_t BassManagementProcessor::processOutcome(float* interleaved, std::int64_t frames,
                                                      std::int64_t channels) noexcept {
    // An unusable block, or one with no owned channels, is left untouched and reported as 0. A
    // pending bank then waits for a later block.
    if (interleaved == nullptr || !interleaved::acceptableBlock(frames, channels)) return 0;
    if (ownedMask_.load() == 0) return 0;
    platform::DenormalGuard denormals;

    // Audio never waits for configure. While configure holds the lock, every owned channel, old
    // and new, is silenced, and the mask tells the caller which.
    if (!lock_.tryLock()) {
        const std::uint64_t owned = ownedMask_.load();
        interleaved::silenceMask(interleaved, frames, channels, owned);
        return owned;
    }
    // The swap happens at most once per configure: states are cleared, the bank is adopted, and
    // ownership narrows to the new bank's channels.
    if (hasPending_) {
        if (pendingReset_) {
            pendingReset_ = false;
            resetStates(banks_[activeBank_], banks_[pendingBank_]);
        }
        activeBank_ = pendingBank_;
        hasPending_ = false;
        ownedMask_.store(banks_[activeBank_].mask);
    }
    const Bank& bank = banks_[activeBank_];
    // A refused configuration silences its channels each block for as long as it is active.
    if (bank.rejected) {
        interleaved::silenceMask(interleaved, frames, channels, bank.mask);
        lock_.unlock();
        return bank.mask;
    }
    // Chunks of at most scratchMaxFrames, the length of each scratch and Sub sum row. A disabled
    // bank, or one without entries, passes the buffer through unchanged.
    if (bank.enabled && bank.channelCount > 0) {
        const std::size_t stride = static_cast<std::size_t>(channels);
        for (std::int64_t start = 0; start < frames; start += scratchMaxFrames) {
            const std::int64_t chunk = std::min(scratchMaxFrames, frames - start);
            processChunk(bank, interleaved + static_cast<std::size_t>(start) * stride, chunk, channels);
        }
    }
    lock_.unlock();
    return 0;
}

// Reports the bank the next block will use, that is the pending one if there is one, and counts a
// refused bank as off.
bool BassManagementProcessor::isEnabled() {
    std::lock_guard guard(lock_);
    const Bank& bank = banks_[hasPending_ ? pendingBank_ : activeBank_];
    return bank.enabled && !bank.rejected;
}

// The flags come from the last configure call. The rejected channels are listed in ascending order
// from the refused bank's mask.
BassManagementProcessor::Validation BassManagementProcessor::validationSnapshot() {
    std::lock_guard guard(lock_);
    Validation v;
    v.invalidSampleRate = invalidRate_;
    v.invalidConfiguration = invalidConfiguration_;
    const Bank& bank = banks_[hasPending_ ? pendingBank_ : activeBank_];
    if (bank.rejected) {
        for (std::int64_t c = 0; c < kChannels; ++c) {
            if ((bank.mask >> c) & 1u) v.rejectedChannels.push_back(c);
        }
    }
    return v;
}

}  // namespace zevro
