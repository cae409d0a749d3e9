#pragma once

#include <array>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroMonitorApp/Model/CueBusConfig.h"
#include "ZevroMonitorApp/Model/MultiOutputSpec.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

/// The output side: the shared output device, every output (main outputs and
/// cue targets) in display order, an optional multi-output device and the
/// four cue buses A to D.
struct OutputBus {
    std::optional<AudioDeviceInfo> device;
    std::vector<Rovoruv> monitors;
    std::optional<MultiOutputSpec> multiOutput;
    std::array<CueBusConfig, 4> cueBuses{};

    /// Exactly four buses: entry i of `buses` (0 dB when missing), each level
    /// limited; entries beyond the fourth are dropped.
    static std::array<CueBusConfig, 4> normalizedCueBuses(const std::vector<CueBusConfig>& buses);

    bool operator==(const OutputBus&) const = default;
};

/// "cueBuses" is written only when some bus is not at 0 dB; "device" and
/// "multiOutput" only when present. Missing "monitors" reads as none.
void to_json(nlohmann::json& j, const OutputBus& bus);
void from_json(const nlohmann::json& j, OutputBus& bus);

}  // namespace zevro
