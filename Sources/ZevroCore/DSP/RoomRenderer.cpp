/*
 * Runs the binaural room across two threads. Control calls take `writers_`, build or rebuild a
 * RoomContext, derive per-block FastParams and EQ coefficients from sanitised parameters, and
 * publish both under the handover's lock. `render` on the audio thread acquires the newest context
 * through the handover and switches to the freshly published parameter slot. It gathers each
 * speaker's input into blocks of `blockSize` frames. Every full block is convolved, gets the late
 * reverb, EQ and gain, and lands in a two-block output FIFO that `render` reads one block later.
 */
#include "ZevroCore/DSP/RoomRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/DSP/VectorOps.h"
#include "Platform/RealTime/DenormalGuard.h"
#include "ZevroCore/DSP/BiquadFilter.h"

namespace zevro {
namespace {

// Pass-through coefficients [b0, b1, b2, a1, a2]; processBlock skips any band equal to them.
constexpr std::array<float, 5> kIdentity{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
// Left samples use the first kFifoFrames slots of `outFifo` and right samples the next
// kFifoFrames, so each ear's ring holds two blocks.
constexpr int kFifoFrames = 2 * RoomRenderer::blockSize;

float dbToLinear(float dB) { return std::pow(10.0f, dB / 20.0f); }

}  // namespace

RoomRenderer::RoomRenderer() {
    // Both fast records start as the default room's per-block parameters.
    FastParams initial;
    fast_ = {initial, initial};
}

RoomRenderer::~RoomRenderer() = default;

std::array<float, 5> RoomRenderer::biquad(const RoomEQBand& band, double sampleRate) {
    const float f = band.frequencyHz;
    // The negated range test also rejects a NaN frequency; at 48 kHz the band must lie strictly
    // between 10 Hz and 21.6 kHz.
    if (!band.enabled || !(f > 10.0f && f < 0.45f * static_cast<float>(sampleRate))) return kIdentity;
    // Any type other than 1 or 2 is treated as peaking.
    const EQBandShape shape = band.type == 1   ? EQBandShape::lowShelf
                              : band.type == 2 ? EQBandShape::highShelf
                                               : EQBandShape::peaking;
    // Q is floored at 0.1; a NaN q fails the comparison and also becomes 0.1.
    const double q = band.q >= 0.1f ? band.q : 0.1;
    const BiquadCoefficients c = cookbookSection(shape, f, band.gainDB, q, sampleRate);
    return {static_cast<float>(c.b0), static_cast<float>(c.b1), static_cast<float>(c.b2), static_cast<float>(c.a1),
            static_cast<float>(c.a2)};
}

// Turns sanitised parameters into the linear gains, flags and EQ coefficients the audio thread
// reads. The context supplies the sample rate, the speaker count and the direct and total
// energies.
void RoomRenderer::fillFast(const RoomContext& ctx, const RoomParams& p, FastParams& fast, EQCoefficients& eq) {
    fast.masterLinear = dbToLinear(p.masterLevelDB);
    fast.lateOn = p.lateReverbEnabled && p.ambienceDB > -60.0f;
    // At ambience of −60 dB or below, the late reverb is switched off, so processBlock skips the
    // FDN entirely.
    fast.lateLinear = fast.lateOn ? dbToLinear(p.ambienceDB) : 0.0f;
    fast.reverbTime = std::clamp(p.reverbTimeSec, 0.05f, 6.0f);
    fast.livLow = std::clamp(p.livelinessLow, 0.0f, 1.0f);
    fast.livHigh = std::clamp(p.livelinessHigh, 0.0f, 1.0f);
    if (!p.roomLoudnessCompensation) {
        fast.makeupLinear = 1.0f;
    } else {
        // Keeps the loudness of the direct sound: the reverb's energy is
        // estimated from its level, decay and the number of speakers.
        const float lateEnergy = fast.lateOn ? fast.lateLinear * fast.lateLinear *
                                                   std::max(fast.reverbTime / 13.8f, 0.001f) *
                                                   static_cast<float>(ctx.sampleRate) * 0.02f *
                                                   static_cast<float>(ctx.speakers.size())
                                             : 0.0f;
        // Example with default room values, two speakers and 48 kHz: lateLinear ≈ 0.251, so
        // lateEnergy ≈ 0.063 × 0.029 × 960 × 2 ≈ 3.5. The make-up is the square root of
        // directEnergy over lateEnergy plus totalEnergy, held in 0.1…4 (−20…+12 dB).
        fast.makeupLinear =
            std::clamp(std::sqrt(ctx.directEnergy / std::max(lateEnergy + ctx.totalEnergy, 1e-12f)), 0.1f, 4.0f);
    }
    // Recorded for status() from the make-up actually in use, so it reads 0 dB when compensation
    // is off.
    loudnessMakeupDB_.store(20.0f * std::log10(fast.makeupLinear));
    fast.eqEnabled = p.headphoneEQEnabled;
    // With EQ off the preamp is 0; processBlock applies the preamp only inside its EQ branch.
    fast.preampLinear = fast.eqEnabled ? dbToLinear(p.headphonePreampDB) : 0.0f;
    // At most maxEQBands bands are turned into coefficients; slots past eqBands keep the zeros
    // from eq.fill and are never read, because processBlock stops at eqBands.
    fast.eqBands = std::min<std::int64_t>(static_cast<std::int64_t>(p.headphoneEQ.size()), maxEQBands);
    eq.fill(0.0f);
    for (std::int64_t i = 0; i < fast.eqBands; ++i) {
        const auto c = biquad(p.headphoneEQ[static_cast<std::size_t>(i)], ctx.sampleRate);
        std::copy(c.begin(), c.end(), eq.begin() + 5 * i);
    }
}

// Writes the slot the audio thread is not reading and raises fastPending_; render switches
// fastActive_ to it inside its acquire callback. A second publish before that switch overwrites
// the same spare slot.
void RoomRenderer::publishFastLocked(const FastParams& fast, const EQCoefficients& eq) {
    // The audio thread reads only the record at `fastActive_`.
    const auto spare = static_cast<std::size_t>(1 - fastActive_);
    fast_[spare] = fast;
    eqBank_[spare] = eq;
    fastPending_ = true;
}

bool RoomRenderer::configure(double sampleRate, const std::vector<RoomSpeaker>& speakers,
                             std::shared_ptr<const SOFAHRTF> hrtf, const RoomParams& params,
                             bool resetProcessingHistory) {
    std::lock_guard guard(writers_);
    return configureLocked(sampleRate, speakers, std::move(hrtf), params, resetProcessingHistory);
}

bool RoomRenderer::configureLocked(double sampleRate, const std::vector<RoomSpeaker>& speakers,
                                   std::shared_ptr<const SOFAHRTF> hrtf, const RoomParams& params,
                                   bool resetProcessingHistory) {
    // The speaker and HRTF checks run before anything is touched, so a refusal leaves the current
    // context and params_ as they were.
    if (speakers.empty() || speakers.size() > static_cast<std::size_t>(maxSpeakers)) return false;
    const double rate = sampleRate > 0 ? sampleRate : 48000.0;
    // HRIRs are never resampled here: the set must match the rate.
    if (!hrtf || hrtf->sampleRate() != rate) return false;

    // Reserved before the handover lock is taken, so collecting retired contexts does not allocate
    // under it; `garbage` outlives both locked sections, so the collected contexts are destroyed
    // with no lock held.
    RealtimeHandover<RoomContext>::Garbage garbage;
    garbage.reserve(RealtimeHandover<RoomContext>::retiredCapacity);
    {
        std::lock_guard lock(handover_.lock());
        handover_.collectLocked(garbage);
    }
    const RoomParams safe = params.sanitized();
    // The room volume comes from the clamped sizes, so it matches the geometry the bank is built
    // from; a null context refuses the configure with params_ unchanged.
    auto ctx = RoomContext::make(rate, speakers, std::move(hrtf), safe.roomWidthM * safe.roomDepthM * safe.roomHeightM);
    if (!ctx) return false;
    params_ = safe;
    ctx->buildBank(params_);  // a fresh convolver always has a free bank
    ctx->adoptFirstBank();
    bankRebuilds_.fetch_add(1);
    FastParams fast;
    EQCoefficients eq{};
    // Derived before the lock is taken, so the new context and its per-block record are published
    // in the same locked section.
    fillFast(*ctx, params_, fast, eq);

    std::lock_guard lock(handover_.lock());
    handover_.publishLocked(std::move(ctx));
    // Consumed by render when it adopts this context: the EQ filter states are zeroed once.
    pendingHistoryReset_ = resetProcessingHistory;
    publishFastLocked(fast, eq);
    isConfigured_ = true;
    return true;
}

bool RoomRenderer::setParams(const RoomParams& params) {
    std::lock_guard guard(writers_);
    return setParamsLocked(params);
}

bool RoomRenderer::setHeadPose(float yawDeg, float pitchDeg, float rollDeg) {
    std::lock_guard guard(writers_);
    // Starts from the current record so only the head angles change; the angles are rebuild
    // fields, so a pose change rewrites the bank.
    RoomParams next = params_;
    next.headYawDeg = yawDeg;
    next.headPitchDeg = pitchDeg;
    next.headRollDeg = rollDeg;
    return setParamsLocked(next);
}

bool RoomRenderer::setParamsLocked(const RoomParams& params) {
    // The comparison needs the previous sanitised record; params_ takes the new one before any
    // check and keeps it even when this returns false.
    const RoomParams previous = params_;
    params_ = params.sanitized();
    std::shared_ptr<RoomContext> target;
    {
        std::lock_guard lock(handover_.lock());
        // Only the newest context's bank is rewritten, and buildBank runs outside the handover
        // lock.
        target = handover_.newestLocked();
    }
    if (!target) return false;
    if (params_.needsRebuild(previous)) {
        // Without a free filter bank the call is counted as a skipped write and the fast
        // parameters are not republished.
        if (!target->buildBank(params_)) {
            skippedBankWrites_.fetch_add(1);
            return false;
        }
        bankRebuilds_.fetch_add(1);
    }
    FastParams fast;
    EQCoefficients eq{};
    fillFast(*target, params_, fast, eq);
    std::lock_guard lock(handover_.lock());
    publishFastLocked(fast, eq);
    return true;
}

void RoomRenderer::reset() {
    std::lock_guard guard(writers_);
    RealtimeHandover<RoomContext>::Garbage garbage;
    garbage.reserve(RealtimeHandover<RoomContext>::retiredCapacity);
    // `garbage` is declared before this lock, so the collected contexts are destroyed after the
    // lock is released.
    std::lock_guard lock(handover_.lock());
    handover_.retireAllLocked();
    // A history reset still pending is dropped together with the retired context.
    pendingHistoryReset_ = false;
    isConfigured_ = false;
    // The context the audio thread may still be rendering with stays
    // retired until it has let go of it.
    handover_.collectLocked(garbage);
}

bool RoomRenderer::reprepareProcessingHistory() {
    std::lock_guard guard(writers_);
    std::shared_ptr<RoomContext> ctx;
    bool configured = false;
    {
        std::lock_guard lock(handover_.lock());
        ctx = handover_.newestLocked();
        configured = isConfigured_;
    }
    // Without a context this succeeds only if nothing was configured; a configured renderer with
    // no context reports failure.
    if (!ctx) return !configured;
    // Rebuilds from the newest context's own rate, speakers and HRTF plus the current params_,
    // asking render to clear the EQ history on adoption; the held shared_ptr keeps those fields
    // alive across the call.
    return configureLocked(ctx->sampleRate, ctx->speakers, ctx->hrtf, params_, true);
}

RoomStatus RoomRenderer::status() const {
    RoomStatus s;
    {
        std::lock_guard lock(handover_.lock());
        s.configured = isConfigured_;
        // Prefers the context being rendered and falls back to one still waiting for adoption.
        const auto& ctx = handover_.activeLocked() ? handover_.activeLocked() : handover_.pendingLocked();
        if (ctx) {
            s.speakers = static_cast<std::int64_t>(ctx->speakers.size());
            s.sampleRate = ctx->sampleRate;
            s.brirTaps = ctx->brirCapacity;
            s.partitions = ctx->conv->partitions();
        }
    }
    s.bankRebuilds = bankRebuilds();
    s.skippedBankWrites = skippedBankWrites();
    s.renderFailures = renderFailures();
    s.loudnessMakeupDB = loudnessMakeupDB_.load();
    // The latency is one block, the delay the output FIFO adds, and it is reported only once
    // configured.
    s.latencyFrames = s.configured ? blockSize : 0;
    return s;
}

std::optional<RoomRenderer::Timing> RoomRenderer::preparedTiming() const {
    std::lock_guard lock(handover_.lock());
    const auto& ctx = handover_.newestLocked();
    if (!isConfigured_ || !ctx) return std::nullopt;
    return Timing{ctx->sampleRate, blockSize};
}

std::int64_t RoomRenderer::highestSpeakerSourceChannel() const {
    std::lock_guard lock(handover_.lock());
    const auto& ctx = handover_.newestLocked();
    // The result is −1 when there is no context, so callers can tell it apart from channel 0.
    std::int64_t highest = -1;
    if (ctx) {
        for (const RoomSpeaker& s : ctx->speakers) highest = std::max(highest, s.sourceChannel);
    }
    return highest;
}

RoomParams RoomRenderer::params() const {
    std::lock_guard guard(writers_);
    return params_;
}

bool RoomRenderer::isConfigured() const {
    std::lock_guard lock(handover_.lock());
    return isConfigured_;
}

bool RoomRenderer::render(const float* const* planar, int channels, int frames, float* outL, float* outR) noexcept {
    // An empty call touches neither the context nor the counters.
    if (frames < 1) return true;
    platform::DenormalGuard denormals;
    // The callback switches to the newest fast record if one is pending. It clears the EQ history
    // only when a new context was adopted and a reset was requested.
    RoomContext* ctx = handover_.acquire([this](bool adopted) {
        if (adopted && pendingHistoryReset_) {
            eqStates_.fill(0.0f);
            pendingHistoryReset_ = false;
        }
        if (fastPending_) {
            fastActive_ = 1 - fastActive_;
            fastPending_ = false;
        }
    });
    // No context could be acquired, so the call outputs silence and counts a render failure.
    if (ctx == nullptr) {
        renderFailures_.fetch_add(1, std::memory_order_relaxed);
        std::memset(outL, 0, static_cast<std::size_t>(frames) * sizeof(float));
        std::memset(outR, 0, static_cast<std::size_t>(frames) * sizeof(float));
        return false;
    }
    // Copied once per call, so a publish during the call cannot change the parameters halfway
    // through it.
    const FastParams fast = fast_[static_cast<std::size_t>(fastActive_)];
    const float* eq = eqBank_[static_cast<std::size_t>(fastActive_)].data();

    int done = 0;
    while (done < frames) {
        // Chunks end at block boundaries. With a 512-frame block, fill at 400 and 300 frames asked
        // for, the first chunk is 112 frames and processBlock runs. The remaining 188 frames then
        // start the next block.
        const int chunk = std::min(frames - done, blockSize - ctx->fill);
        for (int n = 0; n < chunk; ++n) {
            // Output is read before the same frames are written into the input block, so the
            // output lags the input by one block.
            outL[done + n] = ctx->outFifo[static_cast<std::size_t>(ctx->outRead)];
            outR[done + n] = ctx->outFifo[static_cast<std::size_t>(kFifoFrames + ctx->outRead)];
            ctx->outRead = (ctx->outRead + 1) % kFifoFrames;
        }
        ctx->outAvail -= chunk;
        // Speakers whose source channel is negative or beyond `channels`, or that have no planar
        // array, are fed zeros.
        for (std::size_t i = 0; i < ctx->speakers.size(); ++i) {
            const std::int64_t channel = ctx->speakers[i].sourceChannel;
            const float* source = channel >= 0 && channel < channels && planar != nullptr
                                      ? planar[static_cast<std::size_t>(channel)]
                                      : nullptr;
            float* block = ctx->inBlocks.data() + i * blockSize + static_cast<std::size_t>(ctx->fill);
            for (int n = 0; n < chunk; ++n) {
                // A non-finite sample would ring in the reverb's feedback for good.
                const float x = source != nullptr ? source[done + n] : 0.0f;
                block[n] = std::isfinite(x) ? x : 0.0f;
            }
        }
        ctx->fill += chunk;
        done += chunk;
        if (ctx->fill == blockSize) {
            ctx->fill = 0;
            processBlock(*ctx, fast, eq);
        }
    }
    return true;
}

void RoomRenderer::processBlock(RoomContext& ctx, const FastParams& fast, const float* eq) noexcept {
    constexpr auto B = static_cast<std::size_t>(blockSize);
    float* l = ctx.blockL.data();
    float* r = ctx.blockR.data();
    // Convolution writes the direct sound and reflections into blockL/blockR; the later stages add
    // to these buffers or filter them in place.
    ctx.conv->processBlock(ctx.inPtrs.data(), l, r);

    if (fast.lateOn) {
        std::fill(ctx.monoBlock.begin(), ctx.monoBlock.end(), 0.0f);
        int count = 0;
        // LFE speakers are left out of the mono feed to the reverb.
        for (std::size_t i = 0; i < ctx.speakers.size(); ++i) {
            if (ctx.speakers[i].isLFE) continue;
            platform::vec::add(ctx.inPtrs[i], ctx.monoBlock.data(), B);
            ++count;
        }
        // Scaled by 1/√count; e.g. five speakers at −12 dB ambience give 0.251 / 2.236 ≈ 0.112.
        platform::vec::scaleInPlace(ctx.monoBlock.data(), fast.lateLinear / std::sqrt(static_cast<float>(std::max(count, 1))), B);
        ctx.fdn->process(ctx.monoBlock.data(), blockSize, fast.reverbTime, fast.livLow, fast.livHigh,
                         ctx.lateL.data(), ctx.lateR.data());
        platform::vec::add(ctx.lateL.data(), l, B);
        platform::vec::add(ctx.lateR.data(), r, B);
    }

    if (fast.eqEnabled) {
        const std::int64_t bands = std::min<std::int64_t>(fast.eqBands, maxEQBands);
        for (std::int64_t i = 0; i < bands; ++i) {
            const float* c = eq + 5 * i;
            // Identity bands are skipped, which also leaves their filter state untouched.
            if (std::equal(c, c + 5, kIdentity.begin())) continue;
            // Each band keeps two state values per ear: left at 2i and right 2 × maxEQBands slots
            // further on, in the 4 × maxEQBands array.
            float* left = eqStates_.data() + 2 * i;
            float* right = eqStates_.data() + 2 * i + 2 * maxEQBands;
            for (std::size_t n = 0; n < B; ++n) {
                l[n] = biquadStep(c[0], c[1], c[2], c[3], c[4], l[n], left[0], left[1]);
                r[n] = biquadStep(c[0], c[1], c[2], c[3], c[4], r[n], right[0], right[1]);
            }
        }
        if (fast.preampLinear > 0.0f) {
            platform::vec::scaleInPlace(l, fast.preampLinear, B);
            platform::vec::scaleInPlace(r, fast.preampLinear, B);
        }
    }
    // Master level and make-up are combined into one gain, applied as the block enters the FIFO.
    const float gain = fast.masterLinear * fast.makeupLinear;
    // Writing starts at the end of the unread region, read position plus available frames, wrapped
    // around the two-block ring.
    const int start = (ctx.outRead + ctx.outAvail) % kFifoFrames;
    for (std::size_t n = 0; n < B; ++n) {
        const auto at = static_cast<std::size_t>((start + static_cast<int>(n)) % kFifoFrames);
        ctx.outFifo[at] = l[n] * gain;
        ctx.outFifo[kFifoFrames + at] = r[n] * gain;
    }
    ctx.outAvail += blockSize;
}

}  // namespace zevro
