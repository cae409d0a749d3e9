/*
 * Test double for EngineControl that appends one text line per call to `calls` and stores the last
 * values it was given, so tests can check both call order and resulting state. Queries answer from
 * public fields that tests set beforehand, and `running` changes only in start and stop. start
 * records its options, runs the optional duringStart hook outside the lock, then either throws
 * startError or marks itself running and remembers the source id; stop clears both. Flags make
 * route, spatial, room and headphone calls refuse.
 */
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ZevroMonitorApp/Bridge/EngineControl.h"

namespace zevro::testing_support {

/// An engine that keeps every call the bridge makes: its name in order and
/// the state it leaves, channel by channel. Answers as a stopped engine.
class RecordingEngine : public EngineControl {
public:
    // Per-channel state written by the channel setters; trim starts at a linear 1.0.
    struct Channel {
        bool muted = false;
        bool soloed = false;
        bool phaseInverted = false;
        float trim = 1.0f;
    };

    // Guards calls and the recorded fields. It is mutable so const readers can lock it.
    mutable std::mutex mutex;
    std::vector<std::string> calls;
    // 64 slots. The channel setters use at(), so an index of 64 or more throws std::out_of_range.
    std::array<Channel, 64> channels{};
    std::vector<std::int64_t> route;
    std::vector<MonitorController::MixSlot> mixSlots;
    std::vector<GainStage::FoldPair> foldPairs;
    BMConfig bassManagement;
    std::vector<bool> talkbackMask;
    std::vector<std::int64_t> gainDomains;
    bool masterMuted = false;
    bool dimmed = false;
    float volumeDB = 0;
    float dimDB = 0;
    float talkbackLevelDB = 0;
    std::vector<bool> inputMutes;
    // Atomic because isRunning reads it without taking the mutex.
    std::atomic<bool> running{false};
    double rate = 0;
    std::int64_t renderWidth = 0;
    // When set, setRoute records its call and then throws before storing the route.
    bool refuseRoute = false;
    // What the meters, faults and renderers answer next.
    std::vector<float> captureLevels;
    OutputLevels outputLevels;
    LoudnessSnapshot sourceLoudness;
    LoudnessSnapshot outputLoudness;
    std::optional<std::string> pluginError;
    bool roomCheckDraining = false;
    // refuseSpatial fails setSpatial only when enabling, and fails setSpatialSlots every time;
    // refuseRoom works the same way for setRoom and setRoomSlots.
    bool refuseSpatial = false;
    bool insertsAuthoritative = false;
    bool refuseRoom = false;
    bool refuseRoomParams = false;
    SpatialStatus spatial;
    // Returned unchanged by every setHeadphoneEQ call.
    HeadphoneEQReject headphoneReject = HeadphoneEQReject::none;
    std::map<std::string, HeadphoneEQStatus> headphoneStatuses;
    // What they were given last.
    std::vector<SpeakerCheckGenerator::Config> speakerCheckConfigs;
    std::vector<RoomParams> roomParams;
    std::vector<HeadphoneEQConfig> headphoneConfigs;

    // Returns a copy taken under the lock, so callers can iterate while other threads keep
    // recording.
    std::vector<std::string> callNames() const {
        std::lock_guard guard(mutex);
        return calls;
    }
    // Empties only the call log; recorded state, starts and stops stay as they are.
    void clear() {
        std::lock_guard guard(mutex);
        calls.clear();
    }
    /// Calls of one name, in order, with their arguments.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const {
        std::lock_guard guard(mutex);
        std::vector<std::string> found;
        for (const auto& c : calls) {
            // rfind from position 0 matches only at the start, so the prefix "start " finds start
            // calls but not "stop".
            if (c.rfind(prefix, 0) == 0) found.push_back(c);
        }
        return found;
    }

    bool isRunning() const override { return running; }
    // Builds the snapshot under the lock; phaseInverts always gets 64 entries, one per array slot.
    MonitorControllerStats stats() const override {
        std::lock_guard guard(mutex);
        MonitorControllerStats s;
        s.isRunning = running;
        s.muted = masterMuted;
        s.dimmed = dimmed;
        s.volumeDB = volumeDB;
        s.phaseInverts.clear();
        for (const Channel& c : channels) s.phaseInverts.push_back(c.phaseInverted);
        s.sampleRate = rate;
        return s;
    }
    // The render and capture rates both answer from the single rate field.
    double renderSampleRate() const override { return rate; }
    std::int64_t renderChannels() const override { return renderWidth; }
    double captureSampleRate() const override { return rate; }
    std::vector<SatelliteStatus> satelliteStatus() const override {
        std::lock_guard guard(mutex);
        return lanes;
    }
    MonitorController::RoomSnapshot roomSnapshot() const override { return {}; }
    MonitorController::SpatialSnapshot spatialSnapshot() const override { return {}; }
    bool hasTalkbackEngine() const override { return false; }
    void setMixingPrecision(bool) override { add("setMixingPrecision"); }
    void setCaptureLoudnessEnabled(bool on) override { add(std::string("setCaptureLoudnessEnabled ") + (on ? "1" : "0")); }

    // The configure calls record only their name, never their arguments.
    void configureOutputAudioUnits(const AudioUnitRackConfiguration&, bool) override { add("configureOutputAudioUnits"); }
    void configureSourceAudioUnits(const std::optional<std::vector<SourceAudioUnitTarget>>&, double, std::int64_t,
                                   std::int64_t, bool, bool) override {
        add("configureSourceAudioUnits");
    }
    void configureMainAudioUnits(const std::vector<OutputAudioUnitTarget>&, const std::optional<std::string>&, double,
                                 std::int64_t, bool) override {
        add("configureMainAudioUnits");
    }
    void configureMainBassManagement(const std::vector<OutputBassManagementTarget>&, double, std::int64_t,
                                     bool) override {
        add("configureMainBassManagement");
    }
    void configureOutputHeadphoneEQ(const std::vector<OutputHeadphoneEQTarget>&, double, std::int64_t, bool) override {
        add("configureOutputHeadphoneEQ");
    }
    void configureCueAudioUnits(const std::vector<OutputAudioUnitTarget>&, double, std::int64_t, bool) override {
        add("configureCueAudioUnits");
    }
    void configureCueBassManagement(const std::vector<OutputBassManagementTarget>&, double, std::int64_t,
                                    bool) override {
        add("configureCueBassManagement");
    }
    void configureOutputLatency(const std::vector<OutputLatencyTarget>&, double, std::int64_t, bool) override {
        add("configureOutputLatency");
    }
    void holdForProgrammePublication(const std::optional<std::vector<SourceAudioUnitTarget>>&,
                                     const std::vector<OutputLatencyTarget>&, const std::vector<OutputAudioUnitTarget>&,
                                     const std::vector<std::int64_t>&,
                                     const std::vector<MonitorController::MixSlot>&) override {
        add("holdForProgrammePublication");
    }
    void setBassManagement(const BMConfig& config) override {
        // add locks and unlocks by itself, so the name is recorded first and the mutex is taken
        // again to store; the two steps are not one atomic update.
        add("setBassManagement");
        std::lock_guard guard(mutex);
        bassManagement = config;
    }
    void setOutputCalibration(const CalConfig&) override { add("setOutputCalibration"); }
    void setSatelliteRoutes(const std::map<std::uint32_t, std::vector<std::int64_t>>&) override {
        add("setSatelliteRoutes");
    }
    void setRoute(const std::vector<std::int64_t>& r) override {
        add("setRoute");
        // Throws after recording, so a refused route still appears in calls while route keeps its
        // old value.
        if (refuseRoute) throw std::runtime_error("route refused");
        std::lock_guard guard(mutex);
        route = r;
    }
    void setMixSlots(const std::vector<MonitorController::MixSlot>& slots) override {
        add("setMixSlots");
        std::lock_guard guard(mutex);
        mixSlots = slots;
    }
    void setTalkbackTargetMask(const std::vector<bool>& mask) override {
        add("setTalkbackTargetMask");
        std::lock_guard guard(mutex);
        talkbackMask = mask;
    }
    void setStereoFoldPairs(const std::vector<GainStage::FoldPair>& pairs) override {
        add("setStereoFoldPairs");
        std::lock_guard guard(mutex);
        foldPairs = pairs;
    }
    // Unlike most setters, this one records its argument in the call line.
    void clearStereoFoldPairs(std::int64_t from) override { add("clearStereoFoldPairs " + std::to_string(from)); }
    void setGainDomains(const std::vector<std::int64_t>& domains) override {
        add("setGainDomains");
        std::lock_guard guard(mutex);
        gainDomains = domains;
    }
    void setMuted(bool muted) override {
        add(std::string("setMuted ") + (muted ? "1" : "0"));
        std::lock_guard guard(mutex);
        masterMuted = muted;
    }
    void setDimmed(bool on) override {
        add(std::string("setDimmed ") + (on ? "1" : "0"));
        std::lock_guard guard(mutex);
        dimmed = on;
    }
    void setDimDB(float db) override {
        add("setDimDB");
        std::lock_guard guard(mutex);
        dimDB = db;
    }
    void setVolumeDB(float db) override {
        // The volume is logged truncated to an int: -20.0 and -20.7 both log as "setVolumeDB -20".
        add("setVolumeDB " + std::to_string(static_cast<int>(db)));
        std::lock_guard guard(mutex);
        volumeDB = db;
    }
    void setInputChannelMutes(const std::vector<bool>& mutes) override {
        add("setInputChannelMutes");
        std::lock_guard guard(mutex);
        inputMutes = mutes;
    }
    void clearAllSolo() override { add("clearAllSolo"); }
    // A negative channel cast to size_t becomes very large, so at() throws for it too.
    void setOutputMuted(std::int64_t c, bool on) override {
        add("setOutputMuted " + std::to_string(c) + " " + (on ? "1" : "0"));
        std::lock_guard guard(mutex);
        channels.at(static_cast<std::size_t>(c)).muted = on;
    }
    void setOutputSoloed(std::int64_t c, bool on) override {
        add("setOutputSoloed " + std::to_string(c) + " " + (on ? "1" : "0"));
        std::lock_guard guard(mutex);
        channels.at(static_cast<std::size_t>(c)).soloed = on;
    }
    void setPhaseInverted(std::int64_t c, bool on) override {
        add("setPhaseInverted " + std::to_string(c) + " " + (on ? "1" : "0"));
        std::lock_guard guard(mutex);
        channels.at(static_cast<std::size_t>(c)).phaseInverted = on;
    }
    void setOutputTrim(std::int64_t c, float linear) override {
        add("setOutputTrim " + std::to_string(c));
        std::lock_guard guard(mutex);
        channels.at(static_cast<std::size_t>(c)).trim = linear;
    }
    void setCueMuted(std::int64_t domain, bool on) override {
        add("setCueMuted " + std::to_string(domain) + " " + (on ? "1" : "0"));
    }
    void setTalkbackEnabled(bool) override { add("setTalkbackEnabled"); }
    void setTalkbackLevelDB(float db) override {
        add("setTalkbackLevelDB");
        std::lock_guard guard(mutex);
        talkbackLevelDB = db;
    }
    void setLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>&, double) override {
        add("setLoudnessChannels");
    }
    void resetLoudness() override { add("resetLoudness"); }
    void setOutputLoudnessChannels(const std::vector<LoudnessMeter::ChannelWeight>&, double) override {
        add("setOutputLoudnessChannels");
    }
    void resetOutputLoudness() override { add("resetOutputLoudness"); }
    void setOutputLoudnessEnabled(bool on) override { add(std::string("setOutputLoudnessEnabled ") + (on ? "1" : "0")); }

    // Start and stop: a start records its options, runs `duringStart`, then
    // throws `startError` when one is set or runs.
    std::vector<MonitorController::StartOptions> starts;
    std::optional<MonitorControllerError> startError;
    std::function<void()> duringStart;
    DeviceClockPreferences clockPreferences;
    // Returned by satelliteSkips.
    std::vector<std::string> skips;
    // Returned by satelliteStatus.
    std::vector<SatelliteStatus> lanes;
    CaptureEngine::Negotiation negotiation;
    std::optional<std::uint32_t> captureID;
    // Counts stop calls.
    int stops = 0;

    void start(const MonitorController::StartOptions& options) override {
        // The call line names source and sink, for example "start Interface > Interface".
        add("start " + options.sourceName + " > " + options.sinkName);
        // The hook is copied under the lock and run after the lock is released, so it can call
        // back into this engine without deadlocking on the non-recursive mutex.
        std::function<void()> during;
        {
            std::lock_guard guard(mutex);
            starts.push_back(options);
            during = duringStart;
        }
        if (during) during();
        std::lock_guard guard(mutex);
        // A thrown startError leaves running and captureID unchanged, but the options are already
        // stored in starts.
        if (startError) throw *startError;
        running = true;
        captureID = options.sourceID;
    }
    void stop() override {
        add("stop");
        std::lock_guard guard(mutex);
        ++stops;
        running = false;
        // Cleared so that activeSourceID answers nullopt once stopped.
        captureID.reset();
    }
    void setClockPreferences(const DeviceClockPreferences& preferences) override {
        add("setClockPreferences");
        std::lock_guard guard(mutex);
        clockPreferences = preferences;
    }
    std::vector<std::string> satelliteSkips() const override {
        std::lock_guard guard(mutex);
        return skips;
    }
    CaptureEngine::Negotiation lastNegotiation() const override {
        std::lock_guard guard(mutex);
        return negotiation;
    }
    std::optional<std::uint32_t> activeSourceID() const override {
        std::lock_guard guard(mutex);
        return captureID;
    }
    std::vector<float> captureLevelsAndReset() override {
        add("captureLevelsAndReset");
        std::lock_guard guard(mutex);
        // std::exchange returns the stored levels and leaves an empty vector, so a second read
        // returns nothing until a test sets more.
        return std::exchange(captureLevels, {});
    }
    OutputLevels outputLevelsAndReset() override {
        add("outputLevelsAndReset");
        std::lock_guard guard(mutex);
        return std::exchange(outputLevels, {});
    }
    LoudnessSnapshot sourceLoudnessSnapshot() override {
        std::lock_guard guard(mutex);
        return sourceLoudness;
    }
    LoudnessSnapshot outputLoudnessSnapshot() override {
        std::lock_guard guard(mutex);
        return outputLoudness;
    }
    std::optional<std::string> pluginErrorMessage() const override {
        std::lock_guard guard(mutex);
        return pluginError;
    }
    void servicePluginLatencyChanges() override { add("servicePluginLatencyChanges"); }
    void serviceSourceOutputFaults() override { add("serviceSourceOutputFaults"); }
    void setSpeakerCheck(const SpeakerCheckGenerator::Config& config) override {
        // Records on or off and the channel, and keeps the whole config.
        add("setSpeakerCheck " + std::string(config.active ? "on " : "off ") + std::to_string(config.channel));
        std::lock_guard guard(mutex);
        speakerCheckConfigs.push_back(config);
    }
    bool isRoomCheckDraining() const override { return roomCheckDraining; }
    bool setSpatial(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double, std::uint32_t,
                    const std::vector<std::int64_t>&, const SpatialOptions&) override {
        add("setSpatial " + std::string(enabled ? "on " : "off ") + std::to_string(lSlot) + " " + std::to_string(rSlot));
        // Disabling always succeeds; enabling fails only when refuseSpatial is set.
        return !enabled || !refuseSpatial;
    }
    bool setSpatialSlots(std::int64_t lSlot, std::int64_t rSlot) override {
        add("setSpatialSlots " + std::to_string(lSlot) + " " + std::to_string(rSlot));
        return !refuseSpatial;
    }
    SpatialStatus spatialStatus() const override { return spatial; }
    bool sourceInsertsAuthoritative() const override { return insertsAuthoritative; }
    bool setRoom(bool enabled, std::int64_t lSlot, std::int64_t rSlot, double, const std::vector<RoomSpeaker>&,
                 const std::string&, const RoomParams&) override {
        add("setRoom " + std::string(enabled ? "on " : "off ") + std::to_string(lSlot) + " " + std::to_string(rSlot));
        // Disabling always succeeds; enabling fails only when refuseRoom is set.
        return !enabled || !refuseRoom;
    }
    bool setRoomSlots(std::int64_t lSlot, std::int64_t rSlot) override {
        add("setRoomSlots " + std::to_string(lSlot) + " " + std::to_string(rSlot));
        return !refuseRoom;
    }
    bool setRoomParams(const RoomParams& params) override {
        add("setRoomParams");
        std::lock_guard guard(mutex);
        roomParams.push_back(params);
        // The params are stored even when the call reports refusal.
        return !refuseRoomParams;
    }
    HeadphoneEQReject setHeadphoneEQ(const HeadphoneEQConfig& config) override {
        add("setHeadphoneEQ");
        std::lock_guard guard(mutex);
        headphoneConfigs.push_back(config);
        return headphoneReject;
    }
    std::optional<HeadphoneEQStatus> outputHeadphoneStatus(const std::string& id) const override {
        std::lock_guard guard(mutex);
        const auto it = headphoneStatuses.find(id);
        // An id with no set status answers nullopt.
        return it == headphoneStatuses.end() ? std::nullopt : std::optional(it->second);
    }

private:
    // Every recorder goes through here, so calls is only ever appended under the mutex.
    void add(std::string call) {
        std::lock_guard guard(mutex);
        calls.push_back(std::move(call));
    }
};

}  // namespace zevro::testing_support
