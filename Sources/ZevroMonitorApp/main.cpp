#include <iostream>
#include <string>
#include <vector>

#include "Platform/Defaults/UserDefaults.h"
#include "ZevroMonitorApp/Look/Widgets/DeskWidgetStyle.h"
#include "ZevroMonitorApp/Shell/AppDefaults.h"
#include "ZevroMonitorApp/Shell/ApplicationServices.h"
#include "ZevroMonitorApp/Shell/ProcessEntry.h"
#include "ZevroMonitorApp/Shell/ShellAlert.h"

int main(int argc, char** argv) {
    using namespace zevro;
    platform::UserDefaults::setApplicationDomainName(std::string(AppDefaults::applicationDomain));
    // Desk kits and render kits draw the widget kit from the first window on.
    DeskWidgetStyle::installIntoWidgetKit();
    // No display host yet: alerts before the first window go to standard error.
    StreamAlert alert(std::cerr);
    ProcessEntry entry(CommandLine(std::vector<std::string>(argv, argv + argc)), std::cout, std::cerr, alert,
                       [](const LaunchRequest& request) { return ApplicationServices::launch(request, std::cout); });
    return entry.run();
}
