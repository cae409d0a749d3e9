/*
 * Gives the format menu's display title for each tracker family; each title names the devices or
 * addresses that family covers.
 */
#include "ZevroMonitorApp/Remote/HeadTrackerFormat.h"

namespace zevro {

std::string_view title(HeadTrackerFormat format) {
    switch (format) {
        case HeadTrackerFormat::automatic: return "Auto";
        case HeadTrackerFormat::ypr: return "YPR (Audeze / DAR)";
        case HeadTrackerFormat::quaternion: return "Quaternion (Nx / Supperware)";
        case HeadTrackerFormat::sceneRotator: return "IEM SceneRotator";
        case HeadTrackerFormat::genelec: return "Genelec Aural ID";
        case HeadTrackerFormat::supperwareSplit: return "Supperware /yaw /pitch /roll";
    }
    // Reached only for a value outside the enumerators; it gives an empty title.
    return {};
}

}  // namespace zevro
