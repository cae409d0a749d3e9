/*
 * Reads the stored tracker-format text and maps it through the enum table; missing or unknown text
 * falls back to automatic.
 */
#include "ZevroMonitorApp/Remote/HeadTrackerFormatPreference.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/EnumTable.h"
#include "ZevroMonitorApp/Model/AppModel.h"

namespace zevro {

HeadTrackerFormat storedHeadTrackerFormat(const AppModel& model) {
    const auto text = model.preferences()->stringValue("headTrackerFormat");
    if (!text) return HeadTrackerFormat::automatic;
    return platform::fromString<HeadTrackerFormat>(*text).value_or(HeadTrackerFormat::automatic);
}

}  // namespace zevro
