#pragma once

#include <array>

namespace zevro {

struct Source;
struct Rovoruv;

/// Route building shared by the routing model and the planners.
struct RoutingEngine {
    static constexpr int maxChannels = 64;

    struct Route {
        /// Entry c: the capture channel that output channel c plays (0 when unrouted).
        std::array<int, maxChannels> route{};
        /// Entry c: whether output channel c is fed at all.
        std::array<bool, maxChannels> routedMask{};

        bool operator==(const Route&) const = default;
    };

    /// The route of one output alone: each output speaker's device channel
    /// plays the capture channel of the source speaker with the same label
    /// ("LFE1" reads as "LFE"); no upmix, no fold-down. A pair outside the
    /// capture width or the output width leaves its output channel unrouted.
    /// With `flipLR` the routed "L" and "R" exchange their capture channels.
    /// Unknown layout names read as "2.0". Never fails.
    static Route buildRoute(const Source& source, const Rovoruv& monitor, int inputChannels, int outputChannels,
                            bool flipLR);
};

}  // namespace zevro
