#include "ZevroCore/Hosting/PluginLatencyChanges.h"

namespace zevro {

bool PluginLatencyChanges::isPending() const noexcept {
    return inFlight_.load() != 0 || revision_.load() != accepted_.load();
}

std::uint64_t PluginLatencyChanges::heldChannels() const noexcept { return isPending() ? scope_.load() : 0; }

bool PluginLatencyChanges::acknowledge(std::uint64_t generation) noexcept {
    if (inFlight_.load() != 0 || revision_.load() != generation) return false;
    accepted_.store(generation);
    // A change that slipped in between leaves revision ahead of accepted, so
    // the hold stays; the caller learns that its work must be repeated.
    return inFlight_.load() == 0 && revision_.load() == generation;
}

void PluginLatencyChanges::beginAnnouncedChange() noexcept {
    inFlight_.fetchAdd(1);
    revision_.fetchAdd(1);
}

void PluginLatencyChanges::finishAnnouncedChange() noexcept {
    revision_.fetchAdd(1);
    inFlight_.tryDecrement();
}

}  // namespace zevro
