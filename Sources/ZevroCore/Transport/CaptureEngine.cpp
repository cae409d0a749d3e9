/*
 * Drives the capture side of the audio engine. start binds the platform input node to a source
 * device, picks a planar float32 tap format by FormatStrategy and checks the tap width against the
 * highest source channel anything needs. It then installs a CaptureTap that reads the engine's own
 * route, mix and scratch tables. start and stop pair up, with installed_ and tapInstalled_
 * recording how far a start got; rebuildAudioEngine swaps the platform engine only while both are
 * false. engineRefLock_ guards the engine pointer and its generation, and cfgLock_ guards the
 * configuration-change count.
 */
#include "ZevroCore/Transport/CaptureEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "AudioShims/FentoAudioShims.h"
#include "Platform/AudioEngine/AudioEngineBridge.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/HAL/AudioHardware.h"
#include "ZevroCore/DSP/RoomRenderer.h"
#include "ZevroCore/DSP/SpatialRenderer.h"
#include "ZevroCore/Devices/AudioSystem.h"
#include "ZevroCore/Transport/NodeBinding.h"

namespace zevro {

using platform::AudioFormat;
using platform::AudioIOUnit;
using platform::PlatformError;
namespace hal = platform::hal;

namespace {

// Flags and layout tag used by planarDescription and planarFormat for every planar tap format
// built below.
constexpr std::uint32_t kPlanarFloatFlags = 0x29;
constexpr std::uint32_t kDiscreteInOrder = 147u << 16;
// A tap rate within 0.5 Hz of programmeRate_ counts as equal; 44100 against 48000 differs by 3900
// Hz and holds the programme silent.
constexpr double kProgrammeRateTolerance = 0.5;

// Text longer than 1023 characters is cut off by vsnprintf before it reaches the system log.
[[gnu::format(printf, 1, 2)]] void logLine(const char* format, ...) {
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    platform::systemLog(text);
}

hal::StreamFormat planarDescription(double rate, std::uint32_t channels) {
    return hal::StreamFormat{rate, platform::format_flags::kLinearPCM, kPlanarFloatFlags, 4, 1, 4, channels, 32, 0};
}

// The channel count is OR-ed into the low bits of the layout tag; an empty result means the
// platform rejected the description.
std::optional<AudioFormat> planarFormat(double rate, std::uint32_t channels) {
    return AudioFormat::fromStreamDescription(planarDescription(rate, channels), kDiscreteInOrder | channels);
}

// Reads the unit's format for element 0 of `scope`; a non-zero status is logged and gives an empty
// result.
std::optional<hal::StreamFormat> readUnitStreamFormat(AudioIOUnit& unit, std::uint32_t scope) {
    hal::StreamFormat description;
    std::uint32_t size = sizeof description;
    const auto status = unit.getProperty(AudioIOUnit::kPropertyStreamFormat, scope, 0, &description, size);
    if (status != 0) {
        logLine("[CaptureEngine] R10.4 readAUSteramFormat OSStatus=%d (scope=%u)", static_cast<int>(status), scope);
        return std::nullopt;
    }
    return description;
}

// An interleaved buffer passes only with one channel, where its layout equals a planar one.
bool isPlanarFloat32(const AudioFormat& format) {
    const auto d = format.streamDescription();
    const bool isFloat = (d.formatFlags & platform::format_flags::kIsFloat) != 0;
    if (d.formatID != platform::format_flags::kLinearPCM || d.bitsPerChannel != 32 || !isFloat) return false;
    return format.isInterleaved() ? format.channelCount() == 1 : format.channelCount() >= 1;
}

// Lower-case hex without a prefix; callers add "0x".
std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

/// The tap block of the C shim: the tap lives until the tap is removed.
void runTap(void* context, zevro_pcm_buffer* buffer, double) {
    // `context` is the raw CaptureTap pointer given at install; tap_ keeps that object alive until
    // stop has removed the tap and stopped the engine.
    static_cast<CaptureTap*>(context)->process(platform::fromC(buffer));
}

}  // namespace

// Values outside the four cases fall back to "pinned".
const char* CaptureEngine::toString(FormatStrategy strategy) {
    switch (strategy) {
        case FormatStrategy::pinned: return "pinned";
        case FormatStrategy::nativeASBD: return "nativeASBD";
        case FormatStrategy::pinnedOverrideASBD: return "pinnedOverrideASBD";
        case FormatStrategy::acceptPostBind: return "acceptPostBind";
    }
    return "pinned";
}

// A negative capacity aborts. The observer is installed only after make_shared, because
// weak_from_this yields an empty pointer until a shared_ptr owns the object.
std::shared_ptr<CaptureEngine> CaptureEngine::create(std::shared_ptr<RingBridge> ring, std::int64_t scratchCapacity) {
    if (scratchCapacity < 0) {
        std::fprintf(stderr, "fatal: negative capture scratch capacity\n");
        std::abort();
    }
    auto engine = std::make_shared<CaptureEngine>(ConstructionKey{}, std::move(ring), scratchCapacity);
    engine->installObserver();
    return engine;
}

// The interleave scratch gets at least one zeroed float, even for capacity 0.
CaptureEngine::CaptureEngine(ConstructionKey, std::shared_ptr<RingBridge> ring, std::int64_t scratchCapacity)
    : ring_(std::move(ring)),
      avEngine_(platform::AudioEngine::create()),
      interleaveScratchCap_(scratchCapacity),
      interleaveScratch_(new float[static_cast<std::size_t>(std::max<std::int64_t>(scratchCapacity, 1))]()),
      mixCoeff_(new float[mixCoefficientCount]()) {
    // The route starts as identity, with render channel i reading source i, and every mix slot
    // starts empty at −1.
    for (std::int64_t i = 0; i < routeEntries; ++i) routeScratch_[static_cast<std::size_t>(i)] = i;
    mixSlotOut_.fill(-1);
}

CaptureEngine::~CaptureEngine() {
    removeObserver();
    stop();
}

// Returns a copy taken under the lock, so a caller keeps its engine alive even if
// rebuildAudioEngine swaps in another one meanwhile.
std::shared_ptr<platform::AudioEngine> CaptureEngine::avEngine() const {
    std::lock_guard guard(engineRefLock_);
    return avEngine_;
}

std::uint64_t CaptureEngine::engineGeneration() const {
    std::lock_guard guard(engineRefLock_);
    return engineGeneration_;
}

std::uint64_t CaptureEngine::configurationChanges() const {
    std::lock_guard guard(cfgLock_);
    return configurationChanges_;
}

// An empty status means the node has no audio unit; a non-zero one is a binding failure, reported
// with NodeBinding::where.
void CaptureEngine::bind(platform::AudioIONode& node, hal::ObjectID device) {
    const auto status = NodeBinding::bind(node, device);
    if (!status) throw CaptureEngineError::noAudioUnit(node.description());
    if (*status != 0) throw CaptureEngineError::bindFailed(*status, NodeBinding::where(node, device));
}

std::optional<hal::ObjectID> CaptureEngine::currentDeviceID(platform::AudioIONode& node) {
    return NodeBinding::currentDeviceID(node);
}

std::optional<hal::StreamFormat> CaptureEngine::nativeStreamFormat(hal::ObjectID device) {
    hal::StreamFormat description;
    std::uint32_t size = sizeof description;
    const auto status = hal::AudioHardware::getPropertyData(
        device, {hal::selector::kStreamFormat, hal::scope::kInput, hal::kElementMain}, size, &description);
    if (status != 0 || size < sizeof description) {
        logLine("[CaptureEngine] kAudioDevicePropertyStreamFormat query OSStatus=%d (id=%u)", static_cast<int>(status),
                device);
        return std::nullopt;
    }
    return description;
}

// Returns a tap format to use instead of the post-bind cache, or nothing when the cache already
// fits; channels are the wider of device and cache. With a usable device rate, 8ch@48000 against a
// cached 2ch@44100 gives {8, 48000}, and against 10ch@48000 gives nothing. With no usable device
// rate, a too-narrow cache keeps its own rate, or 48000 when that rate is not positive.
std::optional<CaptureEngine::Correction> CaptureEngine::postBindCorrection(std::int64_t deviceChannels,
                                                                           double deviceRate,
                                                                           std::uint32_t cachedChannels,
                                                                           double cachedRate) {
    if (deviceChannels <= 0) return std::nullopt;
    const auto widest = static_cast<std::uint32_t>(std::max<std::int64_t>(deviceChannels, cachedChannels));
    const bool wideEnough = static_cast<std::int64_t>(cachedChannels) >= deviceChannels;
    if (std::isfinite(deviceRate) && deviceRate > 0) {
        if (std::isfinite(cachedRate) && wideEnough && std::fabs(deviceRate - cachedRate) <= 0.001) return std::nullopt;
        return Correction{widest, deviceRate};
    }
    if (wideEnough) return std::nullopt;
    return Correction{widest, std::isfinite(cachedRate) && cachedRate > 0 ? cachedRate : 48000.0};
}

// The configuration is checked against the real device and tap widths before the processor is
// built; a refusal throws invalidFormat.
std::shared_ptr<TalkbackCaptureProcessor> CaptureEngine::prepareTalkback(
    const TalkbackCaptureConfiguration& configuration, std::int64_t deviceChannels, std::int64_t tapChannels,
    double tapRate, std::int64_t renderChannels, std::shared_ptr<RingBridge> ring) {
    if (!configuration.accepts(deviceChannels, tapChannels, renderChannels)) {
        throw TalkbackCaptureProcessor::Failure(TalkbackCaptureProcessor::FailureCase::invalidFormat);
    }
    return std::make_shared<TalkbackCaptureProcessor>(tapRate, configuration.outputRate, std::move(ring),
                                                      rendererFrameCapacity, configuration.channel);
}

std::int64_t CaptureEngine::maxChunkFrames(std::int64_t scratchCap, std::int64_t renderChannels,
                                           std::int64_t spatialCap) noexcept {
    return CaptureTap::maxChunkFrames(scratchCap, renderChannels, spatialCap);
}

// start set route entry 0 to the talkback channel, so it goes back to 0, its identity value.
void CaptureEngine::talkbackCleanUp() {
    installed_ = false;
    talkbackProcessor_.reset();
    routeScratch_[0] = 0;
}

// Refreshes the route and mix tables from the providers into the engine's own scratch. A
// renderer's highest channel counts only when the renderer exists and both entries of its slot
// pair lie inside 0…R−1.
CaptureChannelMapping::SourceRequirement CaptureEngine::liveRequirement(std::int64_t R) {
    const CaptureProviders& p = providers_;
    if (p.route) p.route(p.context, routeScratch_.data(), routeEntries);
    if (p.mix) p.mix(p.context, mixSlotOut_.data(), mixCoeff_.get());
    const auto pairIn = [&](const std::array<std::int64_t, 2>& pair) {
        return pair[0] >= 0 && pair[0] < R && pair[1] >= 0 && pair[1] < R;
    };
    std::int64_t spatialHighest = -1;
    if (p.spatialSlots && processing_.spatialRenderer) {
        p.spatialSlots(p.context, spatialSlotScratch_.data());
        if (pairIn(spatialSlotScratch_)) spatialHighest = processing_.spatialRenderer->highestBedSourceChannel();
    }
    std::int64_t roomHighest = -1;
    if (p.roomSlots && processing_.roomRenderer) {
        p.roomSlots(p.context, roomSlotScratch_.data());
        if (pairIn(roomSlotScratch_)) roomHighest = processing_.roomRenderer->highestSpeakerSourceChannel();
    }
    return CaptureChannelMapping::highestRequiredSourceIndex(routeScratch_.data(), R, mixSlotOut_.data(),
                                                             mixCoeff_.get(), MixSlots::count, coefficientStride,
                                                             spatialHighest, roomHighest);
}

void CaptureEngine::start(hal::ObjectID source, const std::string& sourceName, std::int64_t renderChannels,
                          FormatStrategy strategy,
                          std::optional<CaptureChannelMapping::SourceRequirement> sourceRequirement,
                          std::optional<TalkbackCaptureConfiguration> talkback) {
    using Failure = TalkbackCaptureProcessor::Failure;
    using FailureCase = TalkbackCaptureProcessor::FailureCase;
    // A second start without stop throws before anything changes.
    if (installed_) throw CaptureEngineError::alreadyRunning();
    // The tap's render width is clamped to 1…64, so 0 becomes 1 and 96 becomes 64.
    const std::int64_t R = std::clamp<std::int64_t>(renderChannels, 1, 64);
    const bool isTalkback = talkback.has_value();
    // Every failure from here leaves the engine idle.
    auto fail = [&] {
        // A talkback start overwrote route entry 0 and may hold a processor, so those are undone
        // too.
        if (isTalkback) talkbackCleanUp();
        installed_ = false;
    };

    if (isTalkback) {
        // Talkback runs only on a plain engine, with no route, mix or renderer-slot providers and
        // no satellite lanes; the configuration is first checked against the widest 64-channel
        // case.
        const bool plain = !providers_.route && !providers_.mix && !providers_.spatialSlots && !providers_.roomSlots &&
                           satelliteLanes_.empty();
        if (!talkback->accepts(64, 64, renderChannels) || !plain) {
            fail();
            throw Failure(FailureCase::invalidFormat);
        }
        routeScratch_[0] = talkback->channel;
    }

    const auto engine = avEngine();
    platform::AudioIONode& input = engine->inputNode();
    // The pre-bind format supplies the fallback rate, and a channel count for when the device
    // reports none.
    const AudioFormat pre = input.outputFormat(0);
    const std::int64_t preCh = pre.channelCount();
    const double preRate = pre.sampleRate();
    const std::int64_t dev = AudioSystem::channelCount(source, hal::scope::kInput);
    // A pre-bind rate of 0 falls back to 48000.
    const double fallbackRate = preRate > 0 ? preRate : 48000.0;

    // Checked again with the device's real channel count before binding changes anything.
    if (isTalkback && !talkback->accepts(dev, dev, renderChannels)) {
        fail();
        throw Failure(FailureCase::invalidFormat);
    }
    try {
        bind(input, source);
    } catch (...) {
        fail();
        throw;
    }
    const AudioFormat post = input.outputFormat(0);
    const std::uint32_t postCh = post.channelCount();
    const double postRate = post.sampleRate();
    logLine("[CaptureEngine] post-bind format (HAL after bind): rate=%.3f ch=%u (diagnostic \u2014 the channel count "
            "here is informational; tap is built from device-truth realSrcChannels)",
            postRate, postCh);

    // Device truth when known, else `other` but never below 1: dev 0 with preCh 0 yields 1.
    const auto truthOr = [&](std::int64_t other) {
        return static_cast<std::uint32_t>(dev >= 1 ? dev : std::max<std::int64_t>(other, 1));
    };
    std::optional<AudioFormat> tapFormat;
    switch (strategy) {
        // Uses the pre-bind rate with the device's channel count; the bind result is not used.
        case FormatStrategy::pinned:
            installed_ = true;
            tapFormat = planarFormat(fallbackRate, truthOr(preCh));
            break;
        // Needs the device's own format query. Channels come from device truth, then the native
        // format, then the pre-bind count; the rate still comes from the pre-bind format.
        case FormatStrategy::nativeASBD: {
            const auto native = nativeStreamFormat(source);
            if (!native) {
                fail();
                throw CaptureEngineError::nativeFormatQueryFailed(
                    -1, "id=" + std::to_string(source) + " name='" + sourceName + "'");
            }
            logLine("[CaptureEngine] native ASBD: rate=%.3f ch=%u formatID=%u flags=0x%x bytesPerFrame=%u",
                    native->sampleRate, native->channelsPerFrame, native->formatID, native->formatFlags,
                    native->bytesPerFrame);
            const std::uint32_t channels =
                dev >= 1 ? static_cast<std::uint32_t>(dev)
                         : (native->channelsPerFrame != 0 ? native->channelsPerFrame
                                                          : static_cast<std::uint32_t>(std::max<std::int64_t>(preCh, 1)));
            logLine("[CaptureEngine] nativeASBD strategy: building tap with rate=%.3f ch=%u (device-truth; native "
                    "ASBD was ch=%u interleaved-flags=0x%x)",
                    fallbackRate, channels, native->channelsPerFrame, native->formatFlags);
            installed_ = true;
            tapFormat = planarFormat(fallbackRate, channels);
            break;
        }
        // Pushes a planar description at the post-bind rate and device width onto the unit's
        // output scope, logging the unit format before and after. Whatever the status, the tap
        // format is then built exactly as in the pinned case.
        case FormatStrategy::pinnedOverrideASBD: {
            logLine("[CaptureEngine] R10.4 Experiment A: pushing device-truth ASBD onto AU (rate=%.3f ch=%d flags=0x%x)",
                    postRate, static_cast<int>(dev), 41);
            AudioIOUnit* unit = input.audioUnit();
            if (!unit) {
                fail();
                throw CaptureEngineError::noAudioUnit(input.description());
            }
            const std::uint32_t channels = static_cast<std::uint32_t>(dev >= 1 ? dev : std::max<std::int64_t>(postCh, 1));
            const double rate = postRate > 0 ? postRate : 48000.0;
            if (const auto before = readUnitStreamFormat(*unit, AudioIOUnit::kScopeOutput)) {
                logLine("[CaptureEngine] R10.4 pre-override AU streamFormat: rate=%.3f ch=%u formatID=%u flags=0x%x",
                        before->sampleRate, before->channelsPerFrame, before->formatID, before->formatFlags);
            }
            const auto description = planarDescription(rate, channels);
            const auto status = unit->setProperty(AudioIOUnit::kPropertyStreamFormat, AudioIOUnit::kScopeOutput, 0,
                                                  &description, sizeof description);
            logLine("[CaptureEngine] R10.4 AudioUnitSetProperty(StreamFormat, Output, 0, %uch@%.0f) -> OSStatus=%d",
                    channels, rate, static_cast<int>(status));
            if (const auto after = readUnitStreamFormat(*unit, AudioIOUnit::kScopeOutput)) {
                logLine("[CaptureEngine] R10.4 post-override AU streamFormat: rate=%.3f ch=%u formatID=%u flags=0x%x",
                        after->sampleRate, after->channelsPerFrame, after->formatID, after->formatFlags);
            }
            if (status != 0) {
                logLine("[CaptureEngine] R10.4 Experiment A: override REJECTED by AU (OSStatus=%d) \u2014 falling back "
                        "to post-bind cached format",
                        static_cast<int>(status));
            }
            installed_ = true;
            tapFormat = planarFormat(fallbackRate, truthOr(preCh));
            if (tapFormat) {
                logLine("[CaptureEngine] R10.4 Experiment A: tap format built from ASBD-override-aware pinned path "
                        "(rate=%.3f ch=%u)",
                        tapFormat->sampleRate(), tapFormat->channelCount());
            }
            break;
        }
        // Uses the post-bind cached format unless postBindCorrection, fed the device's nominal
        // rate (0 when unreadable), asks for a wider or re-rated tap.
        case FormatStrategy::acceptPostBind: {
            const double deviceRate =
                AudioSystem::getScalar<double>(hal::selector::kNominalSampleRate, hal::scope::kGlobal, source)
                    .value_or(0.0);
            installed_ = true;
            if (const auto correction = postBindCorrection(dev, deviceRate, postCh, postRate)) {
                tapFormat = planarFormat(correction->rate, correction->channels);
                logLine("[CaptureEngine] 0199: post-bind cached format is %uch@%.0f but source '%s' has %dch@%.0f "
                        "\u2014 correcting tap while retaining wider cache channels",
                        postCh, postRate, sourceName.c_str(), static_cast<int>(dev), correction->rate);
            } else {
                tapFormat = post;
                logLine("[CaptureEngine] R10.4 Experiment B: tap format = post-bind cached (rate=%.3f ch=%u); closure "
                        "will downmix to %dch (device truth). Phantom channels in buffer are ignored.",
                        postRate, postCh, static_cast<int>(dev));
            }
            break;
        }
    }
    // planarFormat can return nothing, so any strategy may end here.
    if (!tapFormat) {
        fail();
        throw CaptureEngineError::startFailed(PlatformError{
            "CaptureEngine", -10, std::string("could not build tap format (strategy=") + toString(strategy) + ")"});
    }
    if (preCh != 0 && dev > 0 && preCh != dev) {
        logLine("[CaptureEngine] WARN: pre-bind cached format reports %dch but source device '%s' (id=%u) has %dch "
                "input channels \u2014 pinning tap to %dch (device truth)",
                static_cast<int>(preCh), sourceName.c_str(), source, static_cast<int>(dev), static_cast<int>(dev));
    }
    // The tap can read only planar float32, so any other format refuses the start and leaves the
    // engine idle.
    if (!isPlanarFloat32(*tapFormat)) {
        const auto d = tapFormat->streamDescription();
        const std::string text = "tap format for '" + sourceName + "' (id=" + std::to_string(source) +
                                 ") is not non-interleaved float32 (ch=" + std::to_string(tapFormat->channelCount()) +
                                 " interleaved=" + (tapFormat->isInterleaved() ? "true" : "false") +
                                 " formatID=" + std::to_string(d.formatID) + " flags=0x" + hex(d.formatFlags) +
                                 " bits=" + std::to_string(d.bitsPerChannel) +
                                 ") \u2014 the capture path only reads planar float32";
        logLine("[CaptureEngine] 0104 REFUSING START: %s", text.c_str());
        fail();
        throw CaptureEngineError::unsupportedTapFormat(text);
    }

    const std::int64_t tapCh = tapFormat->channelCount();
    CaptureChannelMapping::SourceRequirement requirement;
    // Talkback needs only its selected channel. Otherwise an explicit requirement wins over the
    // live one, and the Source AU index replaces either when it is higher.
    if (isTalkback) {
        requirement = {talkback->channel, "talkback-selected-channel"};
    } else {
        requirement = sourceRequirement ? *sourceRequirement : liveRequirement(R);
        if (sourceAudioUnitRequiredIndex_ > requirement.highestIndex) {
            requirement = {sourceAudioUnitRequiredIndex_, "Source AU complete input bus"};
        }
    }
    Negotiation negotiation{sourceName, dev, tapCh, tapFormat->sampleRate(), requirement.highestIndex,
                            requirement.origin, std::nullopt};
    // A rejected verdict does not stop the start: the reason is kept in the negotiation and
    // logged, and the missing channels run silent.
    const auto verdict = CaptureChannelMapping::widthVerdict(dev, tapCh, requirement);
    if (!verdict.isOk()) {
        negotiation.narrowWarning = "'" + sourceName + "' (id=" + std::to_string(source) + "): " + verdict.text +
                                    " [strategy=" + toString(strategy) + ", renderChannels=" + std::to_string(R) + "]";
        logLine("[CaptureEngine] 0132 NARROW CAPTURE (starting anyway, missing channels are silent): %s",
                negotiation.narrowWarning->c_str());
    }
    // Recorded before the talkback, install and start steps, so this negotiation stays visible
    // even if a later step fails.
    lastNegotiation_ = negotiation;
    installedTapChannels_ = tapCh;

    // Any processor from an earlier run is dropped before a new one may be built.
    talkbackProcessor_.reset();
    if (isTalkback) {
        try {
            talkbackProcessor_ = prepareTalkback(*talkback, dev, tapCh, tapFormat->sampleRate(), renderChannels, ring_);
        } catch (...) {
            fail();
            throw;
        }
    }

    // A programmeRate_ of 0 or below disables this check, and talkback skips it.
    bool holdProgramme = false;
    if (!isTalkback && programmeRate_ > 0 && std::fabs(tapFormat->sampleRate() - programmeRate_) > kProgrammeRateTolerance) {
        holdProgramme = true;
        logLine("[CaptureEngine] capture rate %.3f Hz differs from the render rate %.3f Hz \u2014 holding the programme "
                "silent",
                tapFormat->sampleRate(), programmeRate_);
    }

    // The tap gets raw pointers into the engine's mute, route, mix and scratch tables, so those
    // must outlive it; stop resets tap_ only after the engine has stopped.
    CaptureTap::Setup setup;
    setup.precision = processing_.mixingPrecision;
    setup.talkback = talkbackProcessor_;
    setup.meter = &meter_;
    // The accumulator is locked here, so the tap receives an empty pointer when it no longer
    // exists.
    setup.accumulator = accumulator_.lock();
    setup.providers = providers_;
    setup.inputMutes = inputMuteScratch_.data();
    setup.route = routeScratch_.data();
    setup.mixSlotOut = mixSlotOut_.data();
    setup.mixCoefficients = mixCoeff_.get();
    setup.interleaveScratch = interleaveScratch_.get();
    setup.interleaveScratchCap = interleaveScratchCap_;
    setup.renderChannels = R;
    setup.racks = processing_.sourceAudioUnitRacks;
    setup.ring = ring_;
    setup.lanes = satelliteLanes_;
    setup.renderer = std::make_unique<CaptureRendererProcessing>(processing_.spatialRenderer,
                                                                 processing_.roomRenderer, providers_.spatialSlots,
                                                                 providers_.roomSlots, providers_.context);
    setup.tapChannels = tapCh;
    setup.holdProgramme = holdProgramme;
    auto tap = std::make_shared<CaptureTap>(std::move(setup));

    // The shim receives the raw tap pointer. On failure its error is adopted, or a device-change
    // error is used when it gave none.
    zevro_error* error = nullptr;
    if (!FENTOInstallAudioTap(platform::toC(input), 0, tapBufferFrames, platform::toC(*tapFormat), &runTap, tap.get(),
                              &error)) {
        const auto failure = platform::adoptError(error);
        fail();
        talkbackProcessor_.reset();
        throw CaptureEngineError::startFailed(
            failure.value_or(PlatformError{"FENTOAudioTap", 1, "Audio device changed while installing capture tap"}));
    }
    // tap_ now owns the object that the shim calls into.
    tap_ = std::move(tap);
    tapInstalled_ = true;
    // If the engine will not start, the tap is removed with any removal error ignored, and the
    // engine is left idle before the start error is thrown.
    engine->prepare();
    if (auto startError = engine->start()) {
        try {
            input.removeTap(0);
        } catch (...) {
        }
        tapInstalled_ = false;
        tap_.reset();
        fail();
        talkbackProcessor_.reset();
        throw CaptureEngineError::startFailed(*startError);
    }
    // The running format gives the negotiated width and rate; a width unlike the device's is only
    // logged.
    const AudioFormat running = input.outputFormat(0);
    negotiatedChannels_ = running.channelCount();
    sampleRate_ = running.sampleRate();
    if (dev > 0 && static_cast<std::int64_t>(negotiatedChannels_) != dev) {
        logLine("[CaptureEngine] WARN: post-start tap format reports %uch but source device has %dch \u2014 HAL did "
                "not honour pinned format?",
                negotiatedChannels_, static_cast<int>(dev));
    }
}

// Works when nothing is running: the tap is removed only if installed, and the engine is stopped
// in any case.
void CaptureEngine::stop() {
    const auto engine = avEngine();
    if (tapInstalled_) {
        try {
            engine->inputNode().removeTap(0);
        } catch (...) {
            // The removal raised: the engine stops below and the tap with it.
        }
        tapInstalled_ = false;
    }
    engine->stop();
    // No tap block runs any more: what it used can go.
    tap_.reset();
    installed_ = false;
    // Route entry 0 returns to identity after talkback, as in talkbackCleanUp.
    if (talkbackProcessor_) {
        talkbackProcessor_.reset();
        routeScratch_[0] = 0;
    }
}

// Refuses while a start is in force. The observer is detached from the old engine first, and the
// pointer swap and generation bump happen under the lock. The old engine is stopped outside the
// lock before a new observer is attached.
bool CaptureEngine::rebuildAudioEngine() {
    if (installed_ || tapInstalled_) return false;
    removeObserver();
    auto engine = platform::AudioEngine::create();
    {
        std::lock_guard guard(engineRefLock_);
        std::swap(avEngine_, engine);
        ++engineGeneration_;
    }
    engine->stop();
    installObserver();
    return true;
}

void CaptureEngine::installObserver() {
    const auto engine = avEngine();
    // The weak pointer keeps the observer from holding the engine alive and turns a callback after
    // destruction into a no-op.
    std::weak_ptr<CaptureEngine> self = weak_from_this();
    observer_ = engine->addConfigurationObserver([self] {
        const auto alive = self.lock();
        if (!alive) return;
        {
            std::lock_guard guard(alive->cfgLock_);
            // The count is bumped under cfgLock_, but the change callback runs after the lock is
            // released.
            ++alive->configurationChanges_;
        }
        if (alive->onConfigurationChange_) alive->onConfigurationChange_();
    });
}

void CaptureEngine::removeObserver() {
    // An id of 0 means no observer is registered.
    if (observer_ == 0) return;
    if (auto engine = avEngine()) engine->removeConfigurationObserver(observer_);
    observer_ = 0;
}

}  // namespace zevro
