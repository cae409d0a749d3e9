#pragma once

#include <cstdint>

#include "AudioShims/MaskWord.h"

namespace zevro {

/// Lock-free record of plug-in latency changes, shared by every rack of one
/// engine (hold it through std::shared_ptr). Plug-in notifications advance the
/// counters on any thread; the render and capture threads only read; the
/// control side acknowledges what it has re-read and re-aligned.
class PluginLatencyChanges final {
public:
    PluginLatencyChanges() = default;
    PluginLatencyChanges(const PluginLatencyChanges&) = delete;
    PluginLatencyChanges& operator=(const PluginLatencyChanges&) = delete;

    /// The current change counter.
    std::uint64_t generation() const noexcept { return revision_.load(); }
    /// True while a change is announced and unfinished, or finished and not acknowledged.
    bool isPending() const noexcept;
    /// The physical scope while pending, else 0.
    std::uint64_t heldChannels() const noexcept;
    std::uint64_t physicalScope() const noexcept { return scope_.load(); }
    std::uint64_t notificationsInFlight() const noexcept { return inFlight_.load(); }

    void setPhysicalScope(std::uint64_t channels) noexcept { scope_.store(channels); }
    /// A change the control side found itself (for example by re-reading latencies).
    void markChanged() noexcept { revision_.fetchAdd(1); }
    /// True only when `generation` was still current with nothing in flight,
    /// and stayed so after it was stored as accepted.
    bool acknowledge(std::uint64_t generation) noexcept;

    /// A plug-in is about to change its latency: raises the in-flight count,
    /// then the counter, so readers hold before the new latency takes effect.
    void beginAnnouncedChange() noexcept;
    /// The matching completion of an announced change (also used to settle
    /// announcements whose plug-in went away): the counter moves on and the
    /// in-flight count drops, never below zero.
    void finishAnnouncedChange() noexcept;

private:
    MaskWord revision_;
    MaskWord accepted_;
    MaskWord inFlight_;
    MaskWord scope_;
};

}  // namespace zevro
