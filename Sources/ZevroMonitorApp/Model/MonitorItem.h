#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZevroMonitorApp/Model/MonitorRenderer.h"
#include "ZevroMonitorApp/Model/MonitorRole.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"

namespace zevro {

/// One output tile of the main window: a main output, the add tile or a
/// placeholder. Derived from the model, never saved.
struct MonitorItem {
    /// Position in its list, from 0.
    std::int64_t id = 0;
    /// Index in the output bus's full list (all roles) of the first output
    /// with this tile's id; none for add and placeholder tiles.
    std::optional<std::int64_t> globalIndex;
    std::string name;
    std::string layout;
    std::string sub;
    bool isSelected = false;
    double meterLevel = 0;
    bool isAdd = false;
    /// The output bus has a device that is not a safe silent sink.
    bool isPhysical = false;
    std::optional<std::string> monitorID;
    std::optional<Rovoruv> monitor;
    float trimDB = 0;
    bool isMuted = false;
    bool isLocked = false;
    MonitorRole role = MonitorRole::main;
    MonitorRenderer renderer = MonitorRenderer::none;
    std::uint8_t cueFoldMode = 0;
    bool cueFlipLR = false;
    bool peaksOn = true;
    /// Selected, or flagged to play beside the selected output.
    bool isActive = false;
    bool rendererDirect = false;
    /// What this output plays without beside the selected output.
    std::vector<std::string> skippedProcessing;

    /// A tile from its fields (`peaksOn`, `isActive`, `rendererDirect` and
    /// `skippedProcessing` of `fields` are not read). The trim rule of
    /// source tiles; with a record, `renderer`, `cueFoldMode` and `cueFlipLR`
    /// come from it; `isActive` is `isSelected` or the record's flag;
    /// `rendererDirect` false and `skippedProcessing` empty.
    static MonitorItem make(MonitorItem fields, std::optional<bool> peaksOn = std::nullopt);

    /// A placeholder: not the add tile, no output id, no name.
    bool isEmpty() const { return !isAdd && !monitorID && name.empty(); }

    bool operator==(const MonitorItem&) const = default;
};

}  // namespace zevro
