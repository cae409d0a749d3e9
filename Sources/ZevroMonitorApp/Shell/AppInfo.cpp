/*
 * Joins the name and version with one space: name "A" and version "1.0" give "A 1.0".
 */
#include "ZevroMonitorApp/Shell/AppInfo.h"

#include "ZevroMonitorApp/Shell/AppVersion.h"

namespace zevro {

std::string appIdentityLine() {
    return std::string(kAppName) + " " + kAppVersion;
}

}  // namespace zevro
