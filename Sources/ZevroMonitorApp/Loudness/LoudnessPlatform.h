#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ZevroMonitorApp/Loudness/MeteringTarget.h"
#include "ZevroMonitorApp/Model/Rovoruv.h"
#include "ZevroMonitorApp/Model/Source.h"

namespace zevro {

struct RoutingConfig;

/// A delivery platform: the integrated loudness to reach and the true-peak
/// ceiling to stay under. The metered stream and its platform are resolved
/// here and nowhere else; the preferences come from AppDefaults.
struct LoudnessPlatform {
    std::string name;
    double targetLUFS = 0;
    double maxTruePeakDBTP = 0;

    const std::string& id() const { return name; }
    /// "Apple Music (-16)".
    std::string popupTitle() const;

    /// The thirteen platforms in menu order.
    static std::span<const LoudnessPlatform> allPlatforms();
    /// The row whose name matches exactly (case and spacing included).
    static std::optional<LoudnessPlatform> platformNamed(std::string_view name);
    static const LoudnessPlatform& netflix();

    /// A pin in the preferences wins; otherwise "metering" = "monitor" exactly
    /// gives monitor and anything else source.
    static MeteringTarget meteringTarget();
    /// Writes "metering"; a pin stays in force.
    static void setMeteringTarget(MeteringTarget target);

    static std::optional<Source> pinnedSource(const RoutingConfig& config);
    static std::optional<Rovoruv> pinnedMonitor(const RoutingConfig& config);
    /// The platform of the current target; the Netflix row when the stored name matches none.
    static LoudnessPlatform current(const RoutingConfig& config);

    bool operator==(const LoudnessPlatform&) const = default;
};

}  // namespace zevro
