#include <cstdio>

#include "ZevroMonitorApp/Shell/AppInfo.h"

int main() {
    // The application shell's process entry replaces this once it exists.
    std::printf("%s\n", zevro::appIdentityLine().c_str());
    return 0;
}
