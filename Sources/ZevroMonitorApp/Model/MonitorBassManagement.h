#pragma once

#include <array>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ZevroMonitorApp/Model/BMChannelSetting.h"
#include "ZevroMonitorApp/Model/SubSetting.h"

namespace zevro {

/// Bass management of one output: a crossover per speaker of its layout and
/// four Sub slots.
struct MonitorBassManagement {
    bool enabled = false;
    bool lfeFilterOn = false;
    /// Entry i belongs to speaker i; may be shorter than the layout.
    std::vector<BMChannelSetting> channels;
    std::array<SubSetting, 4> subs{};

    static MonitorBassManagement defaultOff() { return {}; }
    /// What a new output of that layout gets ("2.0" speakers for an unknown name):
    /// LFE speakers low-passed at 120 Hz, 12 dB/oct, and the LFE filter on when
    /// the layout has an LFE speaker.
    static MonitorBassManagement defaultForLayout(std::string_view layoutName);
    /// What a stored output without bass-management settings implied: plain
    /// default settings per speaker (two for an unknown name), LFE filter off.
    static MonitorBassManagement legacyForLayout(std::string_view layoutName);

    bool operator==(const MonitorBassManagement&) const = default;
};

/// Every key is written; every key is optional on reading; "subs" of a length
/// other than four reads as four default Subs.
void to_json(nlohmann::json& j, const MonitorBassManagement& settings);
void from_json(const nlohmann::json& j, MonitorBassManagement& settings);

}  // namespace zevro
