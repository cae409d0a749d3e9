/*
 * Owns the MIDI sequencer connection and brings incoming words to the app on the main thread.
 * `start` opens the client and port with callbacks that run on the sequencer's reader. Each
 * callback queues a hop to the main queue, guarded by a weak pointer to `alive_`. On the main
 * thread, `handleBatch` takes the pending words for a source and names the source through
 * `sourceByEndpoint_`. `process` then parses and filters the words and passes the events to learn,
 * the map store and `onEvents`, in that order. `stop` closes the sequencer and clears the source
 * tables.
 */
#include "ZevroMonitorApp/Actions/MidiInput.h"

#include <algorithm>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/SystemLog.h"
#include "ZevroMonitorApp/Actions/MidiMapStore.h"
#include "ZevroMonitorApp/Remote/MidiInputFilter.h"

namespace zevro {

MidiInput::MidiInput(MidiMapStore* store) : store_(store), alive_(std::make_shared<MidiInput*>(this)) {
    // The reader posts to the main queue until `stop` joins it: made first,
    // the queue also outlives the shared input at exit.
    platform::MainQueue::shared();
}

MidiInput::~MidiInput() {
    *alive_ = nullptr;
    stop();
}

MidiInput& MidiInput::shared() {
    // Created on first use, with no store of its own.
    static MidiInput input;
    return input;
}

// A null store falls back to the shared map store on every call.
MidiMapStore& MidiInput::store() { return store_ ? *store_ : MidiMapStore::shared(); }

void MidiInput::start() {
    // A second `start` does nothing. `created_` is set before opening, so `stop` after a failure
    // still does its cleanup.
    if (created_) return;
    created_ = true;
    lastError_.reset();

    const std::weak_ptr<MidiInput*> weak = alive_;
    const auto onMain = [weak](std::function<void(MidiInput&)> work) {
        platform::MainQueue::shared().async([weak, work = std::move(work)] {
            const std::shared_ptr<MidiInput*> input = weak.lock();
            // Runs the work only if the input still exists and is not being destroyed.
            if (input && *input) work(**input);
        });
    };
    platform::MidiSequencer::Callbacks callbacks;
    callbacks.batchReady = [onMain](std::uint32_t source) {
        onMain([source](MidiInput& input) { input.handleBatch(source); });
    };
    callbacks.sourcesChanged = [onMain] { onMain([](MidiInput& input) { input.refreshSourceList(); }); };

    // `open` returns a description of the failure, or nothing on success.
    if (const auto failure = sequencer_.open(kClientName, kPortName, std::move(callbacks))) {
        const std::string status = std::to_string(failure->status);
        if (failure->stage == platform::MidiSequencer::Stage::client) {
            platform::systemLog("[MidiInput] MIDIClientCreate failed status=" + status);
            lastError_ = "MIDI client error " + status;
        } else {
            platform::systemLog("[MidiInput] MIDIInputPortCreateWithProtocol failed status=" + status);
            lastError_ = "MIDI input error " + status;
        }
        // Closes whatever `open` left behind; `lastError_` stays set for display.
        stop();
        return;
    }
    client_ = static_cast<std::uint32_t>(sequencer_.clientNumber());
    // The port reference combines the client and port numbers.
    port_ = platform::MidiSequencer::reference(sequencer_.clientNumber(), sequencer_.portNumber());
    refreshSourceList();
}

void MidiInput::stop() {
    if (!created_) return;
    sequencer_.close();
    port_ = 0;
    client_ = 0;
    created_ = false;
    connectedSources_.clear();
    sourceByEndpoint_.clear();
}

std::vector<std::string> MidiInput::currentSources() const {
    std::vector<std::string> names(connectedSources_.begin(), connectedSources_.end());
    names.emplace_back(kAllInputs);
    return names;
}

void MidiInput::refreshSourceList() {
    std::vector<std::string> names;
    std::set<std::string> connected;
    const std::vector<platform::MidiSequencer::Source> sources = sequencer_.sources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const platform::MidiSequencer::Source& source = sources[i];
        // Endpoints with reference 0 are skipped. An unnamed source is named by its position in
        // the full list, so the third becomes "MIDI Source 3" even when earlier ones were skipped.
        if (source.reference == 0) continue;
        const std::string name = source.name.value_or("MIDI Source " + std::to_string(i + 1));
        names.push_back(name);
        connected.insert(name);
        sequencer_.connect(source.reference);
        // Entries are added or overwritten here and cleared only by `stop`, so an endpoint that
        // disappears keeps its name.
        sourceByEndpoint_[source.reference] = name;
    }
    connectedSources_ = std::move(connected);
    names.emplace_back(kAllInputs);
    // The reported names follow the sequencer's order, while `currentSources` follows the set's
    // sorted order.
    if (onSourceListChanged) onSourceListChanged(names);
}

void MidiInput::handleBatch(std::uint32_t source) {
    // The words are taken before the running check, so a source's pending words are drained even
    // when the input is not running.
    const std::vector<std::uint32_t> words = sequencer_.batches().take(source);
    if (!isRunning() || words.empty()) return;
    const auto named = sourceByEndpoint_.find(source);
    // An endpoint that `refreshSourceList` never saw is reported as "MIDI Input".
    process(words, named != sourceByEndpoint_.end() ? named->second : kUnknownSource, true);
}

void MidiInput::handlePacketForTest(const std::vector<std::uint32_t>& words, const std::string& sourceName) {
    process(words, sourceName, false);
}

void MidiInput::process(const std::vector<std::uint32_t>& words, const std::string& sourceName, bool tap) {
    std::vector<MidiEvent> events;
    if (tap) {
        // Each sequencer event is one packet of one word; the tap sees them one by one.
        std::vector<std::uint32_t> packet(1);
        // The raw tap gets each word separately, after it is parsed and before any filtering.
        for (const std::uint32_t word : words) {
            packet.front() = word;
            const std::vector<MidiEvent> parsed = parseMIDIEventList(packet, sourceName);
            events.insert(events.end(), parsed.begin(), parsed.end());
            if (packetHandler) packetHandler(packet, sourceName);
        }
    } else {
        events = parseMIDIEventList(words, sourceName);
    }
    std::vector<MidiEvent> passed;
    for (const MidiEvent& event : events) {
        // Each event passes or fails the remote-control filter on its own.
        if (MidiInputFilter::current().passes(event)) passed.push_back(event);
    }
    // When every event is filtered out, no handler is called.
    if (passed.empty()) return;
    // Learn sees the events first, then the bindings act on them, then `onEvents` receives them.
    if (learnHandler) learnHandler(passed);
    store().dispatchEvents(passed);
    if (onEvents) onEvents(passed);
}

}  // namespace zevro
