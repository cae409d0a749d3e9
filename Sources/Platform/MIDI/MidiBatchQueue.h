#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace zevro::platform {

/// Hands MIDI words from the sequencer's reader thread to the main thread
/// with at most one pending batch per source. The reader adds each event's
/// word and, at the end of a wake-up, learns which sources need a hop to the
/// main thread: only those whose batch was not announced yet, so a flood
/// costs one hop per source at a time. A pending batch holds at most
/// `kMaximumPendingWords`; further words are dropped and counted, except
/// that a release (note off, control below 64) takes the place of the oldest
/// pending word that is not one, so a flood never leaves a control held.
/// Every word is one packet: the sequencer delivers one event per word.
class MidiBatchQueue {
public:
    static constexpr std::size_t kMaximumPendingWords = 4096;

    /// Reader side: one packet of one word.
    void add(std::uint32_t source, std::uint32_t word);
    /// Reader side, after one wake-up: the sources to announce, ascending.
    std::vector<std::uint32_t> endWakeUp();

    /// Main side: the pending words of `source`, in arrival order (empty when
    /// none). Words added later start a new batch.
    std::vector<std::uint32_t> take(std::uint32_t source);

    std::uint64_t droppedWords() const;
    /// Forgets every pending batch (the input stopped).
    void clear();

private:
    struct Pending {
        std::vector<std::uint32_t> words;
        bool announced = false;
    };

    mutable std::mutex mutex_;
    std::map<std::uint32_t, Pending> pending_;
    std::uint64_t dropped_ = 0;
};

}  // namespace zevro::platform
