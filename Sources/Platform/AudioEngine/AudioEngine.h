#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/AudioEngine/AudioEngineFaults.h"
#include "Platform/AudioEngine/AudioIONode.h"
#include "Platform/AudioEngine/AudioMixerNode.h"
#include "Platform/AudioEngine/AudioPlayerNode.h"
#include "Platform/AudioEngine/CompletionQueue.h"
#include "Platform/Foundation/PlatformError.h"
#include "Platform/HAL/Backend.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro::platform {

/// An audio engine over the hardware layer's device I/O: an input node
/// (bound to a device, with a tap), an output node fed by a main mixer of
/// player nodes, and a completion thread for the players' buffers. The
/// nodes start on the system's default devices. The engine watches its
/// devices: a change of rate or channel count, or the loss of a device,
/// stops it (a lost output falls back to the default output device), and
/// every change, buffer size included, is announced to the configuration
/// observers on the thread that noticed it.
class AudioEngine : public std::enable_shared_from_this<AudioEngine> {
public:
    using ObserverID = std::uint64_t;

    /// Bound to the hardware backend installed now, for its whole life.
    static std::shared_ptr<AudioEngine> create();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    AudioIONode& inputNode() noexcept { return *input_; }
    AudioIONode& outputNode() noexcept { return *output_; }
    AudioMixerNode& mainMixerNode() noexcept { return *mixer_; }

    void attach(const std::shared_ptr<AudioPlayerNode>& player);
    void detach(AudioPlayerNode& player);
    bool isAttached(const AudioPlayerNode& player) const;
    /// Connects an attached player to the main mixer, or the main mixer to
    /// the output node, with `format`; raises PlatformException for any
    /// other pair or an empty format.
    void connect(AudioNode& source, AudioNode& destination, const AudioFormat& format);
    void disconnectNodeOutput(AudioNode& node);

    void prepare();
    /// Starts the I/O of the devices in use: the output device when the
    /// mixer is connected to the output, the input device when its node has
    /// a tap. The error of a device that refused, or none.
    std::optional<PlatformError> start();
    /// Lets the players' stop fades play out (a few milliseconds) before the
    /// devices stop.
    void stop();
    /// Resets every player.
    void reset();
    /// Started, and every device in use reports running.
    bool isRunning() const;

    ObserverID addConfigurationObserver(std::function<void()> observer);
    void removeConfigurationObserver(ObserverID id);

    void setFaults(const AudioEngineFaults& faults);
    AudioEngineFaults faults() const;
    /// Returns once every completion posted so far has run.
    void waitForCompletions();

private:
    friend class AudioIONode;
    friend class AudioIOUnit;
    friend class AudioMixerNode;
    friend class AudioPlayerNode;

    struct IOContext;
    struct Direction;

    AudioEngine();
    void bindToDefaults();

    // Node support.
    hal::Status bind(AudioIONode::Direction direction, hal::ObjectID device);
    std::optional<hal::ObjectID> boundDevice(AudioIONode::Direction direction) const;
    AudioFormat hardwareFormat(AudioIONode::Direction direction) const;
    AudioFormat deviceFormat(hal::ObjectID device, std::uint32_t scope) const;
    std::optional<AudioFormat> mixerConnection() const;
    CompletionQueue& completions() noexcept { return *completions_; }
    double nextOutputSampleTime() const noexcept { return nextOutputTime_.load(); }
    std::optional<AudioTime> outputRenderTime() const noexcept;

    // I/O.
    Direction& side(AudioIONode::Direction direction);
    const Direction& side(AudioIONode::Direction direction) const;
    bool inUse(AudioIONode::Direction direction) const;
    hal::Status startSide(Direction& direction);
    void stopLocked();
    void waitForStopFades();
    void releaseIOLocked(Direction& direction);
    static void outputProc(void* context, const hal::IOCycle& cycle);
    static void inputProc(void* context, const hal::IOCycle& cycle);
    static void settle(void* context);
    void renderOutput(const hal::IOCycle& cycle) noexcept;

    // Hardware changes.
    void watch(Direction& direction);
    void unwatch(Direction& direction);
    void hardwareChanged(hal::ObjectID object, const std::vector<hal::PropertyAddress>& addresses);
    void notifyObservers();

    static constexpr std::uint32_t kMixChunk = 1024;

    std::shared_ptr<hal::Backend> backend_;
    std::unique_ptr<CompletionQueue> completions_;
    std::unique_ptr<AudioIONode> input_;
    std::unique_ptr<AudioIONode> output_;
    std::unique_ptr<AudioMixerNode> mixer_;
    std::unique_ptr<Direction> inputSide_;
    std::unique_ptr<Direction> outputSide_;

    mutable std::recursive_mutex control_;  // start, stop, bind, connect, faults
    AudioEngineFaults faults_;
    bool running_ = false;
    bool prepared_ = false;
    hal::ListenerID deviceListListener_ = 0;

    // Read by the output cycle; changed under graph_.
    mutable UnfairLock graph_;
    std::vector<std::shared_ptr<AudioPlayerNode>> players_;
    std::optional<AudioFormat> mixerToOutput_;
    std::vector<float> mix_;
    std::vector<float*> mixPlanes_;

    std::atomic<double> nextOutputTime_{0};
    std::atomic<double> lastOutputTime_{0};
    std::atomic<double> outputRate_{0};
    std::atomic<bool> outputRendered_{false};

    mutable std::mutex observersMutex_;
    std::map<ObserverID, std::shared_ptr<std::function<void()>>> observers_;
    ObserverID nextObserver_ = 1;
};

}  // namespace zevro::platform
