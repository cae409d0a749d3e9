#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroCore/Devices/AudioDeviceInfo.h"
#include "ZevroCore/Hosting/AudioUnitInsert.h"
#include "ZevroMonitorApp/Model/CueSend.h"

namespace zevro {

/// One source: where its speakers arrive on the capture device and how it is
/// sent to the cue buses. Code that assigns fields directly keeps the
/// invariants itself (one trim per speaker, colour index 0...8, canonical
/// colour text); `repair` restores them.
struct Source {
    std::vector<AudioUnitInsert> audioUnitInserts;
    /// Absent: the input bus device.
    std::optional<AudioDeviceInfo> device;
    std::string id;
    std::string name;
    std::string layoutName;
    /// Device input channel per speaker, -1 for none.
    std::vector<std::int64_t> channelMap;
    float trimDB = 0;
    bool muted = false;
    bool locked = false;
    std::array<CueSend, 4> cueSends = CueSend::defaultSends();
    bool lufsOn = true;
    std::string lufsPlatform = "Netflix";
    bool peaksOn = true;
    std::vector<float> channelTrimDB;
    std::int64_t colorIndex = 0;
    std::optional<std::string> colorHex;

    Source() = default;
    /// A new source with every other field at its default and one 0 dB trim per speaker.
    Source(std::string id, std::string name, std::string layoutName, std::vector<std::int64_t> channelMap);

    /// Applies the trim, colour-index and colour-text rules.
    void repair();

    static std::optional<std::string> normalizedColorHex(const std::optional<std::string>& text);

    /// "1–12" for channels 0 to 11; empty for an empty map.
    std::string channelRangeDescription() const;

    bool operator==(const Source&) const = default;
};

/// Reading requires "id", "name", "layoutName" and "channelMap", fills the
/// other keys' defaults and repairs; "device", "colorHex" and a non-empty
/// "audioUnitInserts" are written only when present.
void to_json(nlohmann::json& j, const Source& source);
void from_json(const nlohmann::json& j, Source& source);

}  // namespace zevro
