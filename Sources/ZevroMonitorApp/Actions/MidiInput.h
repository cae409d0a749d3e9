#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/MIDI/MidiSequencer.h"
#include "ZevroMonitorApp/Actions/MidiEvent.h"

namespace zevro {

class MidiMapStore;

/// The one MIDI receiver: a sequencer client "FENTO Rovoruv" with the port
/// "MIDI In", connected to every readable port. Each source's words reach
/// the main thread in batches; the events that pass the remote-control
/// filter go to learn, then to the binding dispatcher, then to `onEvents`.
/// Main thread only, apart from the sequencer's own reader.
class MidiInput {
public:
    static constexpr const char* kClientName = "FENTO Rovoruv";
    static constexpr const char* kPortName = "MIDI In";
    static constexpr const char* kAllInputs = "All MIDI Inputs";
    /// Source name of words from a port not connected since the start.
    static constexpr const char* kUnknownSource = "MIDI Input";

    using PacketHandler = std::function<void(const std::vector<std::uint32_t>& words, const std::string& sourceName)>;
    using EventsHandler = std::function<void(const std::vector<MidiEvent>& events)>;

    /// Dispatches through `store`, or through the shared map store when none.
    explicit MidiInput(MidiMapStore* store = nullptr);
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    static MidiInput& shared();

    /// Raw tap: the words of every received packet, one call per packet, before filtering.
    PacketHandler packetHandler;
    /// Every batch of events that passed the filter, after learn and dispatch.
    EventsHandler onEvents;
    std::function<void(const std::vector<std::string>& names)> onSourceListChanged;
    /// MIDI learn: sees the passed events before the bindings do.
    EventsHandler learnHandler;

    /// Opens the client and port and connects the sources; nothing when started.
    void start();
    /// Closes port and client and forgets the sources; keeps `lastError`.
    void stop();
    bool isRunning() const { return created_ && client_ != 0 && port_ != 0; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    /// The sequencer client number; 0 when there is none.
    std::uint32_t client() const { return client_; }
    /// Our port's reference (client and port number); 0 when there is none.
    std::uint32_t port() const { return port_; }
    const std::set<std::string>& connectedSources() const { return connectedSources_; }

    /// The connected source names in ascending order, then "All MIDI Inputs".
    std::vector<std::string> currentSources() const;
    /// Connects every source and reports the names.
    void refreshSourceList();

    /// Processes words as one batch from the named source at once, running or
    /// not, without the raw tap.
    void handlePacketForTest(const std::vector<std::uint32_t>& words, const std::string& sourceName);
    /// The batches between the reader and this input.
    platform::MidiBatchQueue& batchesForTest() { return sequencer_.batches(); }
    /// What the main-thread hop does for a source's pending batch.
    void handleBatch(std::uint32_t source);

private:
    void process(const std::vector<std::uint32_t>& words, const std::string& sourceName, bool tap);
    MidiMapStore& store();

    MidiMapStore* store_;
    platform::MidiSequencer sequencer_;
    std::uint32_t client_ = 0;
    std::uint32_t port_ = 0;
    std::set<std::string> connectedSources_;
    bool created_ = false;
    std::optional<std::string> lastError_;
    std::map<std::uint32_t, std::string> sourceByEndpoint_;
    // Hops queued by the reader check it, so none runs after this input is gone.
    std::shared_ptr<MidiInput*> alive_;
};

}  // namespace zevro
