/*
 * Builds every output-chain stage a render engine can hold at a fixed 48 kHz, plus a gain stage
 * whose snapshots feed the engine's provider callbacks. The constructor creates all stages and the
 * talkback ring, and only in running mode configures each stage over the channel count and sets
 * gain, talkback and a fold pair. providers() hands out captureless callbacks that reach this
 * object through the context pointer, so the set must outlive any engine it is installed on.
 * install() wires stages, providers and ring into an engine and adds loudness channels when
 * talkback is on.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "Platform/AudioUnits/ProbeAudioUnit.h"
#include "Platform/Foundation/FourCharCode.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/GainStage.h"
#include "ZevroCore/DSP/HeadphoneEQProcessor.h"
#include "ZevroCore/DSP/LoudnessMeter.h"
#include "ZevroCore/DSP/MixingPrecision.h"
#include "ZevroCore/DSP/OutputCalibrationProcessor.h"
#include "ZevroCore/DSP/OutputLatencyCompensation.h"
#include "ZevroCore/DSP/SpeakerCheckGenerator.h"
#include "ZevroCore/Hosting/AudioUnitRack.h"
#include "ZevroCore/Hosting/OutputAudioUnitRacks.h"
#include "ZevroCore/Hosting/PluginLatencyChanges.h"
#include "ZevroCore/Hosting/SourceOutputFaults.h"
#include "ZevroCore/Transport/RenderEngine.h"

namespace zevro::testing_support {

/// Every stage of the output chain on `channels` output channels at 48 kHz,
/// with the providers of a real gain stage. Running, every stage is prepared
/// on every channel it can take (the heaviest pull a render engine makes);
/// idle, the stages are attached but never configured and talkback is off.
class RenderStageSet {
public:
    static constexpr double kRate = 48000.0;
    enum class Mode { idle, running };

    explicit RenderStageSet(int channels, Mode mode = Mode::running) : channels_(channels), probe_(probeSpec()) {
        // One latency-change record is shared by the plain rack and both output rack sets, so all
        // of them report plugin latency changes to the same place.
        auto latency = std::make_shared<PluginLatencyChanges>();
        stages.sourceOutputFaults = std::make_shared<SourceOutputFaults>();
        stages.pluginLatencyChanges = latency;
        stages.mixingPrecision = std::make_shared<MixingPrecision>();
        stages.audioUnitRack = std::make_shared<AudioUnitRack>(latency);
        // Main output sets are sized for 64 channels and cue sets for 16, for both racks and bass
        // management.
        stages.mainAudioUnitRacks = std::make_shared<OutputAudioUnitRacks>(64, latency);
        stages.cueAudioUnitRacks = std::make_shared<OutputAudioUnitRacks>(16, latency);
        stages.cueBassManagement = std::make_shared<OutputBassManagementTargets>(16);
        stages.mainBassManagement = std::make_shared<OutputBassManagementTargets>(64);
        stages.bassManagement = std::make_shared<BassManagementProcessor>(64, 38400);
        stages.outputCalibration = std::make_shared<OutputCalibrationProcessor>();
        stages.speakerCheck = std::make_shared<SpeakerCheckGenerator>();
        stages.headphoneEQ = std::make_shared<HeadphoneEQProcessor>();
        stages.outputHeadphoneEQ = std::make_shared<OutputHeadphoneEQTargets>();
        stages.outputLatencyCompensation = std::make_shared<OutputLatencyCompensation>();

        // Filled before the idle return, so an idle set still offers talkback to every channel
        // through the mask provider; the ring exists in both modes.
        talkbackMask.fill(true);
        talkback = RingBridge::create(RingBridge::kTalkbackCapacity);
        // Idle stops here: no stage is configured and the gain stage keeps its defaults, so
        // talkback stays off and install() skips the loudness channels.
        if (mode == Mode::idle) return;

        const auto all = channelList(0, channels);
        // One main target spans every channel with a single insert built from the probe component;
        // the cue racks get an empty target list.
        stages.mainAudioUnitRacks->configure(
            {OutputAudioUnitTarget{"main", "main-owner", all, {insert("fx")}}}, kRate, channels, std::string("main"));
        stages.cueAudioUnitRacks->configure({}, kRate, channels, std::nullopt);
        stages.mainBassManagement->configure({OutputBassManagementTarget{"main", bassManagement(), std::nullopt}},
                                             kRate, channels, 0);
        stages.cueBassManagement->configure({}, kRate, channels, 0);
        stages.bassManagement->configure(bassManagement(), kRate);
        stages.outputCalibration->configure(calibration(), kRate);
        // Headphone EQ is only configured with at least two channels; with one it stays attached
        // but unconfigured even when running.
        if (channels >= 2) {
            stages.headphoneEQ->configure(headphones(), kRate);
            stages.outputHeadphoneEQ->configure({OutputHeadphoneEQTarget{"phones", "phones-owner", headphones()}},
                                                kRate, channels, 0);
        }
        // With 8 channels branch a takes 0–3 at 0.0 and branch b takes 4–7 at 0.002; with 1
        // channel half is 1, so branch b is left out.
        const int half = std::max(channels / 2, 1);
        std::vector<OutputLatencyTarget> branches{
            OutputLatencyTarget::make("a", "a-owner", channelList(0, half), 0.0, OutputLatencyTarget::Domain::dry,
                                      std::nullopt)};
        if (channels > half) {
            branches.push_back(OutputLatencyTarget::make("b", "b-owner", channelList(half, channels), 0.002,
                                                         OutputLatencyTarget::Domain::dry, std::nullopt));
        }
        stages.outputLatencyCompensation->configure(branches, kRate, channels, 0);

        // Non-default gain, talkback on at −12 dB and one fold pair make the gain providers return
        // live values during a pull.
        gain.setVolumeDB(-6.0f);
        gain.setTalkbackEnabled(true);
        gain.setTalkbackLevelDB(-12.0f);
        gain.setStereoFoldPairs(std::vector<GainStage::FoldPair>{GainStage::FoldPair{2, 0, 1}});
    }

    // Each callback is captureless so it fits a plain function pointer; the engine passes back
    // `context`, which self() casts to this set.
    RenderEngine::Providers providers() {
        RenderEngine::Providers p;
        p.context = this;
        p.gainSnapshot = [](void* c, float* gains, std::int64_t count) { self(c).gain.copyGains(gains, count); };
        p.monoEnabled = [](void* c) { return self(c).gain.monoEnabledSnapshot(); };
        p.stereoFold = [](void* c) {
            const auto fold = self(c).gain.stereoFoldSnapshot();
            return RenderEngine::StereoFold{fold.mode, fold.left, fold.right};
        };
        p.stereoFoldPairs = [](void* c, std::uint8_t* modes, std::int64_t* lefts, std::int64_t* rights) {
            self(c).gain.copyStereoFoldPairs(modes, lefts, rights, RenderEngine::maxFoldPairs);
        };
        p.talkbackMix = [](void* c) {
            return RenderEngine::TalkbackMix{self(c).gain.talkbackEnabledSnapshot(),
                                             self(c).gain.talkbackLinearGainSnapshot()};
        };
        // Copied under maskLock so a test may rewrite talkbackMask while the engine reads it; at
        // most 64 entries are written, fewer when count is smaller.
        p.talkbackMask = [](void* c, bool* mask, std::int64_t count) {
            auto& set = self(c);
            std::lock_guard guard(set.maskLock);
            std::copy_n(set.talkbackMask.begin(), std::min<std::int64_t>(count, 64), mask);
        };
        return p;
    }

    /// Installs stages, providers, talkback and (running) loudness channels on `engine`.
    void install(RenderEngine& engine) {
        engine.setStages(stages);
        engine.setProviders(providers());
        engine.setTalkbackRing(talkback);
        // Talkback is only enabled by the running constructor, so idle sets return here; otherwise
        // every channel is weighted 1.0 at 48 kHz.
        if (!gain.talkbackEnabledSnapshot()) return;
        std::vector<LoudnessMeter::ChannelWeight> weights;
        for (int c = 0; c < channels_; ++c) weights.push_back({c, 1.0f});
        engine.outputLoudness().setChannels(weights, kRate);
    }

    RenderEngine::Stages stages;
    GainStage gain;
    std::shared_ptr<RingBridge> talkback;
    std::mutex maskLock;
    std::array<bool, 64> talkbackMask{};

private:
    static RenderStageSet& self(void* context) { return *static_cast<RenderStageSet*>(context); }

    static platform::ProbeUnitSpec probeSpec() {
        platform::ProbeUnitSpec spec;
        spec.name = "Render chain probe";
        spec.subtype = platform::fourCC("rndr");
        return spec;
    }

    // Every insert names the probe component's unit, so the main rack refers to the unit declared
    // by probeSpec().
    AudioUnitInsert insert(const std::string& id) const {
        const auto& spec = probe_.spec();
        return AudioUnitInsert{id, spec.name, spec.type, spec.subtype, spec.manufacturer, false, std::nullopt};
    }

    // Half-open range [from, to) as 64-bit indices, e.g. (4, 8) gives 4, 5, 6, 7; empty when to is
    // not above from.
    static std::vector<std::int64_t> channelList(int from, int to) {
        std::vector<std::int64_t> list(static_cast<std::size_t>(std::max(to - from, 0)));
        std::iota(list.begin(), list.end(), from);
        return list;
    }

    /// Every channel but the last high-passed into a Sub on the last one.
    BMConfig bassManagement() const {
        BMConfig config;
        config.stateIdentity = "render-set";
        config.enabled = true;
        // With 6 channels, channels 0–4 each send at −6 dB on their first send and channel 5
        // becomes the sub, delayed 1 ms; with 1 channel, channel 0 is a satellite and no sub is
        // added.
        const int satellites = std::max(channels_ - 1, 1);
        for (int c = 0; c < satellites; ++c) {
            BMChannelConfig cfg;
            cfg.on = true;
            cfg.sendOn = {true, false, false, false};
            cfg.sendDB = {-6.0f, 0.0f, 0.0f, 0.0f};
            config.channels.push_back({c, cfg});
        }
        if (channels_ > 1) {
            BMSubConfig sub;
            sub.outCh = channels_ - 1;
            sub.delayMs = 1.0f;
            config.subs.push_back(sub);
        }
        return config;
    }

    CalConfig calibration() const {
        CalConfig config{true, {}};
        for (int c = 0; c < channels_; ++c) {
            CalChannel ch;
            ch.outCh = c;
            // Delays repeat every eight channels in 0.25 ms steps, e.g. channel 9 gets 0.25 and
            // channel 7 gets 1.75; each channel gets ten bands at 60, 120 … 600 with the first
            // field cycling 0, 1, 2.
            ch.delayMs = 0.25f * static_cast<float>(c % 8);
            ch.gainDB = -1.5f;
            for (int b = 0; b < 10; ++b) ch.bands.push_back(CalBand{b % 3, 60.0f * static_cast<float>(b + 1), 2.0f, 1.2f});
            config.channels.push_back(ch);
        }
        return config;
    }

    static HeadphoneEQConfig headphones() {
        HeadphoneEQConfig config{true, 0, 1, -3.0f, {}, "render-set"};
        // Ten bands at 50 × (b+1)², i.e. 50, 200, 450 … 5000.
        for (int b = 0; b < 10; ++b) {
            config.bands.push_back(
                RoomEQBand{true, b % 3, 50.0f * static_cast<float>((b + 1) * (b + 1)), 1.5f, 1.0f});
        }
        return config;
    }

    int channels_;
    platform::ProbeComponent probe_;
};

}  // namespace zevro::testing_support
