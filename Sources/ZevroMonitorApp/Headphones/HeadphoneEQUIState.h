#pragma once

#include <optional>
#include <string>

#include "ZevroCore/DSP/HeadphoneEQConfig.h"
#include "ZevroMonitorApp/Model/HeadphoneEQAvailability.h"
#include "ZevroMonitorApp/Model/HeadphoneEQSettings.h"

namespace zevro {

/// The state of one output's headphone correction as the user sees it.
struct HeadphoneEQUIState {
    /// Whether the engine is meant to apply this output's curve now.
    struct Engagement {
        /// Empty when engaged.
        std::optional<std::string> notEngagedReason;

        static Engagement engaged() { return {}; }
        static Engagement notEngaged(std::string reason) { return {std::move(reason)}; }
        bool isEngaged() const { return !notEngagedReason; }

        bool operator==(const Engagement&) const = default;
    };

    std::string monitorID;
    HeadphoneEQSettings settings;
    HeadphoneEQAvailability availability = HeadphoneEQAvailability::unavailable("No monitor selected");
    HeadphoneEQConfig config;
    double sampleRate = 48000.0;
    HeadphoneEQReject reject = HeadphoneEQReject::none;
    Engagement engagement;
    std::optional<HeadphoneEQStatus> liveStatus;

    /// The status line of the stage.
    std::string label() const;
    /// The settings' summary, "  ·  ", then `label`.
    std::string summaryLine() const;
    /// The curve preview is drawn flat.
    bool previewIsFlat() const;
    bool isActive() const;

    bool operator==(const HeadphoneEQUIState&) const = default;
};

}  // namespace zevro
