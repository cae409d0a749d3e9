/*
 * Keeps a fixed set of buffer chains in flight on a platform audio engine's player node. Each
 * chain pulls a block through the processing stages into its own scratch, meters it, copies it
 * into a pooled device buffer and schedules it; that buffer's completion then pulls the chain's
 * next block. `start` binds the device, reads the negotiated format, starts the engine with
 * retries and sizes the pool. `beginPull` seeds the chains and plays the player, and `stop` fades
 * out and tears down. The pull lock serializes pulls with seeding, the stop fade and offline
 * pulls, while the stopped flag and a start generation packed into each completion tag end stale
 * chains.
 */
#include "ZevroCore/Transport/RenderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioShims/FentoAudioShims.h"
#include "Platform/AudioEngine/AudioEngineBridge.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/Semaphore.h"
#include "Platform/Foundation/PlatformException.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroCore/Transport/NodeBinding.h"

namespace zevro {

using platform::AudioFormat;
using platform::AudioIOUnit;
using platform::PCMBuffer;
using platform::PCMBufferPool;
using platform::PlatformError;

namespace {

// Each of the four start attempts sleeps this long before checking that the engine still runs, so
// a start that never runs spends about 1.2 s sleeping.
constexpr double kStartSettleSeconds = 0.3;
constexpr int kStartAttempts = 4;
// The longest `stop` waits for the fade buffer's completion; after that the player is stopped
// regardless.
constexpr double kFadeWaitSeconds = 0.060;
// The low bits of a completion tag hold the chain index; eight bits cover every index below
// `scratchCount`.
constexpr std::uint64_t kChainBits = 8;

// Process-wide and shared by every engine; only `start` reads it, so a change takes effect from
// the next start.
std::atomic<std::int64_t> framesOverride{0};  // 0: none

// Packs the start generation above the chain index: generation 3 and chain 5 give (3 << 8) | 5 =
// 773, which `bufferCompleted` splits back into 773 >> 8 = 3 and 773 & 255 = 5.
std::uint64_t chainTag(std::uint64_t generation, std::int64_t chain) {
    return (generation << kChainBits) | static_cast<std::uint64_t>(chain);
}

/// Signals the stop fade's waiter once the fade buffer has played or was dropped.
void fadeCompleted(void* owner, platform::AudioPlayerNode*, PCMBuffer&, std::uint64_t) {
    static_cast<platform::Semaphore*>(owner)->signal();
}

}  // namespace

// The observer is installed only after `make_shared` returns, because `weak_from_this` yields an
// empty pointer while the constructor runs.
std::shared_ptr<RenderEngine> RenderEngine::create(std::shared_ptr<RingBridge> ring) {
    auto engine = std::make_shared<RenderEngine>(ConstructionKey{}, std::move(ring));
    engine->installObserver();
    return engine;
}

RenderEngine::RenderEngine(ConstructionKey, std::shared_ptr<RingBridge> ring)
    : ring_(std::move(ring)),
      avEngine_(platform::AudioEngine::create()),
      playerNode_(platform::AudioPlayerNode::create()),
      talkbackScratch_(std::make_unique<float[]>(talkbackScratchCapacity)),
      outputLoudness_(std::make_unique<LoudnessMeter>(maxProgrammeChannels)) {
    // Zeroed here, so no pull ever touches a page for the first time.
    for (auto& buffer : scratch_) buffer = std::make_unique<float[]>(scratchCapacity);
    // Gains start at unity, and each fold pair's right channel starts at 1, matching
    // `StereoFold`'s default pair 0/1.
    gainsScratch_.fill(1.0f);
    foldRights_.fill(1);
    // Attached once here; `rebuildAudioEngine` attaches a fresh player to each new engine.
    avEngine_->attach(playerNode_);
}

RenderEngine::~RenderEngine() {
    // Detached first so the engine stops delivering configuration callbacks for this object.
    removeObserver();
    // No cycle may reach the player while the rest goes.
    if (auto engine = avEngine()) engine->stop();
}

bool RenderEngine::setFramesPerPullOverride(std::optional<std::int64_t> frames) {
    if (frames && (*frames < 1 || *frames > scratchFramesPerPull)) return false;
    framesOverride.store(frames.value_or(0));
    return true;
}

std::optional<std::int64_t> RenderEngine::framesPerPullOverride() {
    const std::int64_t frames = framesOverride.load();
    return frames > 0 ? std::optional<std::int64_t>(frames) : std::nullopt;
}

// A pull needs frames × channels floats in one scratch buffer. 1,024 frames at 64 channels use
// 65,536 of 524,288 floats, and 8,192 frames fit up to 64 channels (524,288 / 64 = 8,192). Zero
// frames or zero channels never fit.
bool RenderEngine::pullFitsScratch(std::int64_t frames, std::int64_t channels, std::int64_t scratchCap,
                                   std::int64_t scratchFrames) noexcept {
    return frames > 0 && channels > 0 && frames <= scratchFrames && frames <= scratchCap / channels;
}

// Compares channel count and sample rate only; interleaving and other layout details play no part.
bool RenderEngine::nodeFormatMatches(const AudioFormat& a, const AudioFormat& b) noexcept {
    return a.channelCount() == b.channelCount() && a.sampleRate() == b.sampleRate();
}

// Interleaved buffers get no fade. Otherwise only channels present in both the negotiated format
// and the buffer are faded, capped at 64: negotiated 2 with a 4-channel buffer fades 2.
std::int64_t RenderEngine::fadeChannelCount(std::int64_t negotiated, std::int64_t bufferChannels,
                                            bool interleaved) noexcept {
    if (interleaved) return 0;
    return std::clamp<std::int64_t>(std::min(bufferChannels, negotiated), 0, maxProgrammeChannels);
}

std::int64_t RenderEngine::fillFadeBuffer(PCMBuffer& buffer, std::int64_t negotiatedChannels, const float* lastGains,
                                          std::int64_t rampLen) noexcept {
    const std::int64_t bufferChannels = buffer.format().channelCount();
    const std::int64_t count = fadeChannelCount(negotiatedChannels, bufferChannels, buffer.format().isInterleaved());
    float* const* planes = buffer.floatChannelData();
    if (buffer.format().isInterleaved() || planes == nullptr) return 0;
    // A ramp below 1 is treated as 1, so the division never sees zero.
    const std::int64_t ramp = std::max<std::int64_t>(rampLen, 1);
    const std::int64_t frames = buffer.frameLength();
    for (std::int64_t c = 0; c < bufferChannels; ++c) {
        // With ramp 240, frame 0 plays lastGains[c] and frame 120 plays half of it. From frame 240
        // on, min(i, 240) = 240, so the sample is 0.
        for (std::int64_t i = 0; i < frames; ++i) {
            planes[c][i] = c < count ? lastGains[c] * (1.0f - static_cast<float>(std::min(i, ramp)) /
                                                                   static_cast<float>(ramp))
                                     : 0.0f;
        }
    }
    return count;
}

// A missing status means the node has no audio unit. A non-zero status is the platform's bind
// error, reported with `NodeBinding::where` for this node and device.
void RenderEngine::bind(platform::AudioIONode& node, platform::hal::ObjectID device) {
    const auto status = NodeBinding::bind(node, device);
    if (!status) throw RenderEngineError::noAudioUnit(node.description());
    if (*status != 0) throw RenderEngineError::bindFailed(*status, NodeBinding::where(node, device));
}

std::optional<platform::hal::ObjectID> RenderEngine::currentDeviceID(platform::AudioIONode& node) {
    return NodeBinding::currentDeviceID(node);
}

void RenderEngine::setStages(Stages stages) { stages_ = std::move(stages); }

void RenderEngine::setProviders(Providers providers) { providers_ = providers; }

void RenderEngine::setOnConfigurationChange(std::function<void()> callback) {
    onConfigurationChange_ = std::move(callback);
}

std::int64_t RenderEngine::programmeChannels() const noexcept {
    return std::min<std::int64_t>(negotiatedChannels_.load(), maxProgrammeChannels);
}

void RenderEngine::start(platform::hal::ObjectID sink, const std::string& sinkName, bool allowNonWhitelisted,
                         bool beginPullImmediately) {
    if (installed_.load()) throw RenderEngineError::alreadyRunning();
    {
        std::lock_guard guard(cfgLock_);
        // Cleared before the whitelist check and before anything can fail, so a start that throws
        // still leaves the flag cleared.
        stopped_ = false;
    }
    if (!allowNonWhitelisted &&
        std::none_of(std::begin(whitelist), std::end(whitelist), [&](const char* name) { return sinkName == name; })) {
        throw RenderEngineError::sinkNotWhitelisted(sinkName);
    }
    const auto engine = avEngine();
    const auto player = playerNode();
    bind(engine->outputNode(), sink);
    {
        std::lock_guard guard(cfgLock_);
        expectedDeviceID_ = sink;
    }
    // Set before the engine starts, so both the `giveUp` path and `stop` see the install and undo
    // it.
    installed_ = true;

    // This format sets the programme width, the sample rate, stage preparation and the pool buffer
    // format.
    const AudioFormat format = engine->outputNode().outputFormat(0);
    negotiatedChannels_ = format.channelCount();
    sampleRate_ = format.sampleRate();
    prepareStages(format.sampleRate(), programmeChannels());

    // Each failure after binding disconnects the player and clears the install flag; the caller
    // throws the wrapped error it returns.
    auto giveUp = [&](PlatformError error) {
        engine->disconnectNodeOutput(*player);
        installed_ = false;
        return RenderEngineError::startFailed(std::move(error));
    };
    try {
        engine->connect(*player, engine->mainMixerNode(), format);
        engine->connect(engine->mainMixerNode(), engine->outputNode(), format);
    } catch (const platform::PlatformException& raised) {
        throw giveUp(PlatformError{"RenderEngine", -1, raised.what()});
    }
    engine->prepare();
    bool running = false;
    // A start call that returns an error ends the loop at once. An engine that is not running
    // after the settle delay is stopped and tried again.
    for (int attempt = 0; attempt < kStartAttempts && !running; ++attempt) {
        if (auto error = engine->start()) throw giveUp(*error);
        platform::Clock::sleepFor(kStartSettleSeconds);
        running = engine->isRunning();
        if (!running) engine->stop();
    }
    if (!running) throw giveUp(PlatformError{"RenderEngine", -1, "output IO did not start after 4 attempts"});

    const std::int64_t frames = framesPerPullOverride().value_or(defaultFramesPerPull);
    // At least one channel is passed, so a format reporting 0 channels is judged as mono.
    if (!pullFitsScratch(frames, std::max<std::int64_t>(programmeChannels(), 1), scratchCapacity,
                         scratchFramesPerPull)) {
        stop();
        throw RenderEngineError::startFailed(
            PlatformError{"RenderEngine", -1, "a pull of this size does not fit the render scratch"});
    }
    renderFramesPerPull_ = frames;
    pullFormat_ = format;
    {
        // Reset under the pull lock, so no pull sees half-reset ramp state; every ramp of the new
        // start begins from silence.
        std::lock_guard pull(pullLock_);
        lastGains_.fill(0.0f);
        lastTalkbackGain_ = TalkbackRampState{};
    }
    {
        std::lock_guard guard(poolsMutex_);
        // The pool is kept across starts while its format and buffer size match. Otherwise the old
        // pool moves to the retired list, because queued buffers may still refer to it.
        if (!pool_ || pool_->format() != format || pool_->frameCapacity() != static_cast<std::uint32_t>(frames)) {
            if (pool_) retiredPools_.push_back(pool_);
            // One buffer per chain, one for the completion making the next
            // buffer before its own comes back, one for the stop fade.
            pool_ = std::make_shared<PCMBufferPool>(format, static_cast<std::uint32_t>(frames),
                                                    static_cast<std::size_t>(scratchCount) + 2);
        }
        activePool_ = pool_.get();
    }
    collectRetired();
    // Raised last, once the pool and ramp state are ready; completions tagged with the old value
    // now end their chains.
    startGeneration_.fetch_add(1);

    if (beginPullImmediately) {
        try {
            beginPull();
        } catch (...) {
            stop();
            throw;
        }
    }
}

void RenderEngine::beginPull() {
    // Does nothing before `start`, or once `stop` or a configuration change has marked the engine
    // stopped.
    if (!installed_.load() || isStoppedFlag()) return;
    const auto engine = avEngine();
    const auto player = playerNode();
    // Uses the format saved at start, or the output node's current format after
    // `rebuildAudioEngine` cleared it. An empty format schedules nothing.
    const AudioFormat format = pullFormat_ ? *pullFormat_ : engine->outputNode().outputFormat(0);
    if (format.isEmpty()) return;
    {
        std::lock_guard pull(pullLock_);
        // All eight chains are primed here while the pull lock is held; a completion that fires
        // meanwhile finds the lock taken and schedules nothing.
        for (std::int64_t chain = 0; chain < scratchCount; ++chain) scheduleNext(chain, *player);
    }
    zevro_error* error = nullptr;
    if (FENTOPlayAudioPlayer(platform::toC(*player), &error)) {
        std::lock_guard guard(cfgLock_);
        // Armed only after the player plays; `configurationChanged` and offline pulls both check
        // this flag.
        pullArmed_ = true;
        return;
    }
    const auto failure = platform::adoptError(error);
    throw platform::PlatformErrorException(failure.value_or(
        PlatformError{"FENTOAudioPlayer", 2, "Output player could not start after the device changed"}));
}

void RenderEngine::scheduleNext(std::int64_t chain, platform::AudioPlayerNode& player) noexcept {
    const std::int64_t frames = renderFramesPerPull_.load();
    const std::int64_t channels = programmeChannels();
    float* scratch = scratch_[static_cast<std::size_t>(chain)].get();
    processPull(scratch, frames, channels, sampleRate_.load());
    meterPulled(scratch, frames, channels);

    // The block is already pulled and metered before a buffer is sought, so an empty pool drops
    // that block.
    PCMBufferPool* pool = activePool_.load();
    std::shared_ptr<PCMBuffer> buffer = pool ? pool->acquire() : nullptr;
    if (!buffer) return;  // this chain leaves the rotation until the next start
    copyToDevice(scratch, frames, channels, *buffer);
    framesWrittenToSink_.fetch_add(static_cast<std::uint64_t>(frames), std::memory_order_relaxed);
    nonZeroFrames_.fetch_add(static_cast<std::uint64_t>(measure_.nonZeroFrames), std::memory_order_relaxed);
    // The tag carries the current start generation, so a completion arriving after the next start
    // is seen as stale.
    player.scheduleBuffer(std::move(buffer), platform::BufferCompletion{&RenderEngine::bufferCompleted,
                                                                        weak_from_this(),
                                                                        chainTag(startGeneration_.load(), chain)});
}

void RenderEngine::meterPulled(const float* scratch, std::int64_t frames, std::int64_t channels) noexcept {
    measure_.measure(scratch, frames, channels);
    outputMeter_.merge(measure_);
}

void RenderEngine::copyToDevice(const float* scratch, std::int64_t frames, std::int64_t channels,
                                PCMBuffer& buffer) noexcept {
    buffer.setFrameLength(static_cast<std::uint32_t>(frames));
    const std::int64_t deviceChannels = buffer.format().channelCount();
    // Interleaved buffers are written with the device stride. A 2-channel programme on a 4-channel
    // device copies scratch[f*2+c] into channels 0–1 and writes 0 into channels 2–3.
    if (buffer.format().isInterleaved()) {
        float* out = buffer.floatChannelData()[0];
        for (std::int64_t f = 0; f < frames; ++f) {
            for (std::int64_t c = 0; c < deviceChannels; ++c) {
                out[f * deviceChannels + c] = c < channels ? scratch[f * channels + c] : 0.0f;
            }
        }
    } else {
        float* const* planes = buffer.floatChannelData();
        deinterleave(scratch, frames, channels, planes);
        // Device channels beyond the programme get silence, never stale samples.
        for (std::int64_t c = channels; c < deviceChannels; ++c) std::fill_n(planes[c], frames, 0.0f);
    }
}

// The buffer goes back to its pool once this returns.
void RenderEngine::bufferCompleted(void* owner, platform::AudioPlayerNode* player, PCMBuffer&, std::uint64_t tag) {
    auto* self = static_cast<RenderEngine*>(owner);
    // Counted before any check, so stale completions show in the stats too.
    self->completionsFired_.fetch_add(1, std::memory_order_relaxed);
    // Any of these checks ends this chain: a stopped engine, a player replaced by
    // `rebuildAudioEngine`, or a buffer from an earlier start.
    if (self->isStoppedFlag()) return;
    {
        std::lock_guard guard(self->engineRefLock_);
        if (!player || player != self->playerNode_.get()) return;
    }
    if ((tag >> kChainBits) != self->startGeneration_.load()) return;
    // Never waits: if `beginPull`, the stop fade or an offline pull holds the lock, this chain
    // ends here.
    if (!self->pullLock_.tryLock()) return;
    // The mask keeps the low eight bits, which are the chain index.
    self->scheduleNext(static_cast<std::int64_t>(tag & ((1u << kChainBits) - 1)), *player);
    self->pullLock_.unlock();
}

void RenderEngine::stop() {
    {
        std::lock_guard guard(cfgLock_);
        // Set first, so completions that arrive during teardown stop rescheduling.
        stopped_ = true;
    }
    {
        std::lock_guard guard(cfgLock_);
        pullArmed_ = false;
    }
    if (installed_.load()) {
        const auto engine = avEngine();
        const auto player = playerNode();
        // The fade is scheduled while the engine still runs; the player is then stopped and reset
        // before the engine stops.
        fadeOut(*engine, *player);
        player->stop();
        player->reset();
        engine->stop();
        installed_ = false;
    }
    roomCheck_.release();
    endDrain();
    outputMeter_.reset();
    collectRetired();
}

void RenderEngine::fadeOut(platform::AudioEngine& engine, platform::AudioPlayerNode& player) {
    const std::int64_t frames = renderFramesPerPull_.load();
    // 0 frames means no start has sized a pull; a fade into a stopped engine would never complete.
    if (frames == 0 || !engine.isRunning()) return;
    platform::hal::ObjectID expected = 0;
    {
        std::lock_guard guard(cfgLock_);
        expected = expectedDeviceID_;
    }
    const auto bound = currentDeviceID(engine.outputNode());
    // No fade if the output is now bound to another device or its format differs from the one the
    // pool buffers were made for.
    if (!bound || *bound != expected) return;
    if (!pullFormat_ || !nodeFormatMatches(*pullFormat_, engine.outputNode().outputFormat(0))) return;
    PCMBufferPool* pool = activePool_.load();
    std::shared_ptr<PCMBuffer> buffer = pool ? pool->acquire() : nullptr;
    if (!buffer) return;
    if (buffer->format().isInterleaved()) {
        // An interleaved buffer gets no fade and goes straight back to the pool.
        PCMBufferPool::release(*buffer);
        return;
    }
    buffer->setFrameLength(static_cast<std::uint32_t>(frames));
    {
        // Waits for a pull in progress; completions that find the lock taken end.
        std::lock_guard pull(pullLock_);
        // A 5 ms ramp: floor(48000 × 0.005) = 240 frames at 48 kHz, and never less than 1.
        const auto ramp = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(sampleRate_.load() * 0.005)), 1);
        const std::int64_t faded = fillFadeBuffer(*buffer, negotiatedChannels_.load(), lastGains_.data(), ramp);
        // The faded channels are recorded as silent.
        std::fill_n(lastGains_.begin(), faded, 0.0f);
        lastTalkbackGain_ = TalkbackRampState{};
    }
    auto done = std::make_shared<platform::Semaphore>();
    player.scheduleBuffer(std::move(buffer), platform::BufferCompletion{&fadeCompleted, done, 0});
    // Waits at most 60 ms; `fadeCompleted` signals once the buffer has played or was dropped.
    done->waitFor(kFadeWaitSeconds);
}

bool RenderEngine::rebuildAudioEngine() {
    if (installed_.load()) return false;
    removeObserver();
    auto engine = platform::AudioEngine::create();
    auto player = platform::AudioPlayerNode::create();
    engine->attach(player);
    {
        std::lock_guard guard(engineRefLock_);
        // Swapped under the lock, so `avEngine` and `playerNode` readers get either the old pair
        // or the new one, and the generation tells them which.
        std::swap(avEngine_, engine);
        std::swap(playerNode_, player);
        ++engineGeneration_;
    }
    // `engine` now holds the old engine, which is stopped only after this object no longer hands
    // it out.
    engine->stop();
    installObserver();
    // Cleared so `beginPull` reads the new output node's format. The device id is reset so
    // `configurationChanged` skips its device check until the next start.
    pullFormat_.reset();
    std::lock_guard guard(cfgLock_);
    expectedDeviceID_ = 0;
    return true;
}

void RenderEngine::installObserver() {
    const auto engine = avEngine();
    std::weak_ptr<RenderEngine> self = weak_from_this();
    std::weak_ptr<platform::AudioEngine> watched = engine;
    // Both captures are weak, so the observer keeps neither this object nor the engine alive;
    // `watched` identifies which engine raised the change.
    observer_ = engine->addConfigurationObserver([self, watched] {
        if (auto alive = self.lock()) alive->configurationChanged(watched);
    });
}

void RenderEngine::removeObserver() {
    if (observer_ == 0) return;
    if (auto engine = avEngine()) engine->removeConfigurationObserver(observer_);
    observer_ = 0;
}

void RenderEngine::configurationChanged(const std::weak_ptr<platform::AudioEngine>& watched) {
    const auto engine = watched.lock();
    if (!engine) return;
    const bool running = engine->isRunning();
    const auto bound = currentDeviceID(engine->outputNode());
    {
        std::lock_guard guard(cfgLock_);
        ++configurationChanges_;
        // Counts as elsewhere only after a start has recorded a device: bound to 7 when 5 was
        // expected, or unreadable, is elsewhere.
        const bool elsewhere = expectedDeviceID_ != 0 && (!bound || *bound != expectedDeviceID_);
        // Only an armed pull is affected. Raising the stopped flag makes completions end their
        // chains, and the engine itself is left running.
        if (pullArmed_ && (!running || elsewhere)) stopped_ = true;
    }
    // Invoked outside the lock, on whatever thread delivered the change.
    if (onConfigurationChange_) onConfigurationChange_();
}

std::optional<std::int64_t> RenderEngine::processOfflinePull(float* into, std::int64_t frames, std::int64_t channels,
                                                             double sampleRate) {
    // Refused while the live path is installed or armed, so offline pulls never compete with live
    // chains.
    if (installed_.load() || isPullArmedFlag()) return std::nullopt;
    if (frames < 1 || frames > scratchFramesPerPull || channels < 1 || channels > maxProgrammeChannels) {
        return std::nullopt;
    }
    // Rejects NaN, infinities and rates outside 8 kHz–384 kHz.
    if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 384000.0) return std::nullopt;
    std::lock_guard pull(pullLock_);
    return processPull(into, frames, channels, sampleRate);
}

std::optional<std::int64_t> RenderEngine::processOfflineLivePull(float* scratch, std::int64_t frames,
                                                                 std::int64_t channels, double sampleRate,
                                                                 PCMBuffer& device) {
    // The device buffer is checked before pulling, so a refusal consumes nothing.
    if (frames > static_cast<std::int64_t>(device.frameCapacity()) ||
        channels > static_cast<std::int64_t>(device.format().channelCount())) {
        return std::nullopt;
    }
    const auto read = processOfflinePull(scratch, frames, channels, sampleRate);
    if (!read) return read;
    // Taken again because `processOfflinePull` released the lock on return.
    std::lock_guard pull(pullLock_);
    meterPulled(scratch, frames, channels);
    copyToDevice(scratch, frames, channels, device);
    return read;
}

void RenderEngine::setTalkbackRing(std::shared_ptr<RingBridge> ring) {
    std::lock_guard guard(talkbackMutex_);
    std::shared_ptr<RingBridge> previous = std::move(talkbackOwner_);
    talkbackOwner_ = std::move(ring);
    talkbackRing_.store(talkbackOwner_.get());
    // A pull that began before this point may still read the previous ring.
    if (previous) retiredRings_.push_back({std::move(previous), pullsStarted_.load()});
    // A retired ring is freed once the finished-pull count reaches the started count recorded at
    // retirement. A ring retired at 100 stays while 99 pulls have finished and goes at 100.
    std::erase_if(retiredRings_, [&](const RetiredRing& retired) {
        return pullsFinished_.load() >= retired.pullsStartedBefore;
    });
}

std::shared_ptr<RingBridge> RenderEngine::talkbackRing() const {
    std::lock_guard guard(talkbackMutex_);
    return talkbackOwner_;
}

std::size_t RenderEngine::retiredTalkbackRings() const {
    std::lock_guard guard(talkbackMutex_);
    return retiredRings_.size();
}

void RenderEngine::collectRetired() {
    {
        std::lock_guard guard(poolsMutex_);
        // A retired pool is dropped once none of its buffers is referenced.
        std::erase_if(retiredPools_, [](const auto& pool) { return pool->unreferenced(); });
    }
    std::lock_guard guard(talkbackMutex_);
    std::erase_if(retiredRings_, [&](const RetiredRing& retired) {
        return pullsFinished_.load() >= retired.pullsStartedBefore;
    });
}

// Hands out a reference taken under the lock, so the caller keeps the engine alive across a
// concurrent `rebuildAudioEngine`.
std::shared_ptr<platform::AudioEngine> RenderEngine::avEngine() const {
    std::lock_guard guard(engineRefLock_);
    return avEngine_;
}

std::shared_ptr<platform::AudioPlayerNode> RenderEngine::playerNode() const {
    std::lock_guard guard(engineRefLock_);
    return playerNode_;
}

std::uint64_t RenderEngine::engineGeneration() const {
    std::lock_guard guard(engineRefLock_);
    return engineGeneration_;
}

std::uint64_t RenderEngine::configurationChanges() const {
    std::lock_guard guard(cfgLock_);
    return configurationChanges_;
}

bool RenderEngine::isStoppedFlag() const {
    std::lock_guard guard(cfgLock_);
    return stopped_;
}

bool RenderEngine::isPullArmedFlag() const {
    std::lock_guard guard(cfgLock_);
    return pullArmed_;
}

RenderEngine::RenderStats RenderEngine::renderStats() const noexcept {
    // Each counter is loaded on its own, so the four values need not come from the same instant.
    return RenderStats{framesWrittenToSink_.load(std::memory_order_relaxed),
                       nonZeroFrames_.load(std::memory_order_relaxed), underruns_.load(std::memory_order_relaxed),
                       completionsFired_.load(std::memory_order_relaxed)};
}

std::shared_ptr<PCMBufferPool> RenderEngine::bufferPool() const {
    std::lock_guard guard(poolsMutex_);
    return pool_;
}

}  // namespace zevro
