/*
 * Joins the app name and version, separated by one space.
 */
#include "ZevroMonitorApp/AppInfo.h"

#include "ZevroMonitorApp/AppVersion.h"

namespace zevro {

std::string appIdentityLine() {
    return std::string(kAppName) + " " + kAppVersion;
}

}  // namespace zevro
