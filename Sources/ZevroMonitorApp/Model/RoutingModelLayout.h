#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

struct RoutingConfig;
struct Source;
struct SpeakerLayout;

/// Rules of the routing model that keep channel maps and per-speaker
/// settings consistent when layouts and devices change. Speakers are matched
/// between layouts by label, "LFE1" reading as "LFE". `RoutingModel` derives
/// from this so they read as its own.
namespace RoutingModelLayout {
    /// The output on layout `target`, its channels, trims, bass-management and
    /// calibration settings following their speakers; new speakers take free
    /// channels below `outputChannels` when it is given. None when refused
    /// (locked, a layout not in the catalogue, repeated labels).
    std::optional<Rovoruv> changingLayout(const Rovoruv& monitor, const SpeakerLayout& target,
                                                 std::optional<std::int64_t> outputChannels);
    /// The same for a source: channels and trims follow their speakers.
    std::optional<Source> changingLayout(const Source& source, const SpeakerLayout& target,
                                                std::optional<std::int64_t> inputChannels);

    /// One channel per speaker from 0, channels at or above `width`
    /// unassigned; Sub channels at or above `width` unassigned too.
    Rovoruv remapChannels(const Rovoruv& monitor, std::int64_t width);

    /// Re-lays outputs whose map no longer fits their present pinned device
    /// (of at least two channels); returns their ids in bus order.
    std::vector<std::string> repairPinnedChannelMaps(RoutingConfig& config,
                                                            const std::vector<AudioDeviceInfo>& available);

    struct MonitorsAfterDeviceChange {
        std::vector<Rovoruv> monitors;
        std::optional<std::string> selectedMonitorID;
    };
    /// Outputs survive a device change unchanged (the selection falling back
    /// to the first main output); with none, the default outputs for
    /// `outputChannels`. The device is not consulted.
    MonitorsAfterDeviceChange monitorsAfterDeviceChange(const std::vector<Rovoruv>& current,
                                                               const std::optional<std::string>& currentSelection,
                                                               const std::optional<AudioDeviceInfo>& device,
                                                               int outputChannels);

    /// `count` channels after the highest used one, else the first free
    /// window, else the pair 0, 1.
    std::vector<std::int64_t> nextFreeChannelRange(const std::vector<std::vector<std::int64_t>>& existing,
                                                          std::int64_t count, std::int64_t deviceChannels);
}  // namespace RoutingModelLayout

}  // namespace zevro
