#pragma once

#include "ZevroMonitorApp/Remote/HeadTrackerFormat.h"

namespace zevro {

class AppModel;

/// The head-tracker message format the user chose, stored under
/// "headTrackerFormat" in the model's preferences store; `automatic` when
/// absent or not one of the format's texts.
HeadTrackerFormat storedHeadTrackerFormat(const AppModel& model);

}  // namespace zevro
