#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "ZevroMonitorApp/Model/Source.h"

namespace zevro {

/// One source tile of the main window: a source, the add tile or a
/// placeholder. Derived from the model, never saved.
struct SourceItem {
    /// Position in its list, from 0.
    std::int64_t id = 0;
    /// Index of the source in the input bus; none for add and placeholder tiles.
    std::optional<std::int64_t> globalIndex;
    std::string name;
    std::string layout;
    /// Device, channel range and trim.
    std::string sub;
    bool isSelected = false;
    std::array<bool, 4> cues{};
    double meterLevel = 0;
    bool isAdd = false;
    std::optional<std::string> sourceID;
    std::optional<Source> source;
    float trimDB = 0;
    bool isMuted = false;
    bool isLocked = false;
    bool peaksOn = true;

    /// A tile from its fields (`peaksOn` of `fields` is not read): a non-zero
    /// trim whose " · <trim> dB" text `sub` does not already end with is
    /// appended to it; `peaksOn` when not given is the source's, or true
    /// without one.
    static SourceItem make(SourceItem fields, std::optional<bool> peaksOn = std::nullopt);

    /// A placeholder: not the add tile, no source id, no name.
    bool isEmpty() const { return !isAdd && !sourceID && name.empty(); }

    bool operator==(const SourceItem&) const = default;
};

/// " · -3.0 dB": the trim text of a tile's second line (one decimal place, a
/// minus sign only when negative).
std::string tileTrimSuffix(float trimDB);
/// `sub` with the trim text appended, unless the trim is 0 or `sub` already ends with it.
std::string withTileTrimSuffix(std::string sub, float trimDB);

}  // namespace zevro
